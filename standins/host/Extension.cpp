/*
 * Starts an ISAPI extension, hands it requests and terminates it. Both constructors end in Start,
 * so an object exists only once GetExtensionVersion has accepted. Serve wraps each request in an
 * Exchange that shares the ledger, and Terminate asks that same ledger which exchanges are still
 * open.
 */
#include "host/Extension.h"

#include <utility>

#include "host/Exchange.h"
#include "host/Ledger.h"
#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace vlhost {
namespace {

namespace isapi = platform::isapi;

// HSE_TERM_MUST_UNLOAD: the extension cannot refuse.
constexpr uint32_t kMustUnload = 2;

// Throws instead of giving null, so that entry points taken from a library can be called without a
// check.
template <typename Function>
Function RequireExport(const platform::Library& library, std::u16string_view file,
                       const char* name) {
  if (const auto function = library.Export<Function>(name)) return function;
  throw platform::Exception(platform::Concat(file, u" does not export ", platform::Utf16(name)));
}

// Why the runner, the extension that matters here, most likely refused: it finds its configuration
// through this variable.
std::u16string RefusalReason() {
  const std::u16string folder = platform::EnvironmentValue(u"QuorlsMap");
  if (folder.empty()) return u"no configuration: the variable QuorlsMap is not set";
  if (!platform::FolderExists(folder)) {
    return platform::Concat(u"no configuration: the variable QuorlsMap names \"", folder,
                            u"\", which does not exist");
  }
  return u"its log tells why";
}

}  // namespace

// The exports are read from *fLibrary, so the header must declare fExports after fLibrary: members
// are initialized in the order of declaration.
Extension::Extension(std::u16string_view libraryFile, BreachObserver observer)
    : fLedger(std::make_unique<Ledger>(std::move(observer))),
      fLibrary(std::make_unique<platform::Library>(libraryFile)),
      fExports{
          RequireExport<isapi::GetExtensionVersionProc>(*fLibrary, libraryFile,
                                                        "GetExtensionVersion"),
          RequireExport<isapi::HttpExtensionProcProc>(*fLibrary, libraryFile, "HttpExtensionProc"),
          RequireExport<isapi::TerminateExtensionProc>(*fLibrary, libraryFile,
                                                       "TerminateExtension")} {
  Start();
}

Extension::Extension(const EntryPoints& entryPoints, BreachObserver observer)
    : fLedger(std::make_unique<Ledger>(std::move(observer))), fExports(entryPoints) {
  Start();
}

Extension::~Extension() { Terminate(); }

void Extension::Start() {
  // A throw from here leaves a constructor, so ~Extension does not run and TerminateExtension is
  // not called on an extension that refused.
  if (fExports.getExtensionVersion(&fVersion) == isapi::kFalse) {
    throw platform::Exception(platform::Concat(
        u"The extension did not start, as GetExtensionVersion returned FALSE: ", RefusalReason()));
  }
}

void Extension::Serve(Request request, std::shared_ptr<Client> client) {
  std::make_shared<Exchange>(*fLedger, std::move(request), std::move(client))
      ->Run(fExports.httpExtensionProc);
}

bool Extension::Terminate() {
  bool result = true;
  {
    // The lock is held through the call, so a second thread in here waits until TerminateExtension
    // has returned before it abandons what is left; the flag keeps it from calling again.
    const std::lock_guard hold(fTerminationLock);
    if (!std::exchange(fTerminated, true)) {
      result = fExports.terminateExtension(kMustUnload) != isapi::kFalse;
    }
  }
  for (const auto& exchange : fLedger->OpenExchanges()) exchange->Abandon();
  return result;
}

std::vector<Breach> Extension::TakeBreaches() { return fLedger->TakeBreaches(); }

}  // namespace vlhost
