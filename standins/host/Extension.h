// An ISAPI extension, run as IIS runs it and held to its contract. It has no threads of its own:
// Host adds them for tests, and HttpServer for vlhost.
#pragma once

#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "host/Client.h"
#include "host/Outcome.h"
#include "host/Request.h"
#include "platform/Isapi.h"
#include "platform/Programs.h"

namespace vlhost {

class Ledger;

struct EntryPoints {
  platform::isapi::GetExtensionVersionProc getExtensionVersion = nullptr;
  platform::isapi::HttpExtensionProcProc httpExtensionProc = nullptr;
  platform::isapi::TerminateExtensionProc terminateExtension = nullptr;
};

// Safe on any thread.
class Extension {
 public:
  // Both call GetExtensionVersion. They raise platform::Exception, with the reason, when that
  // returns FALSE, or when the library or one of its exports is missing.
  explicit Extension(std::u16string_view libraryFile, BreachObserver observer = {});
  explicit Extension(const EntryPoints& entryPoints, BreachObserver observer = {});

  // Terminates the extension and unloads it; no other thread may still be in it. So that no breach
  // can be overlooked, it prints those that nobody has taken and ABORTS the process.
  ~Extension();

  const platform::isapi::HSE_VERSION_INFO& Version() const { return fVersion; }
  const EntryPoints& Exports() const { return fExports; }

  // Calls HttpExtensionProc on this thread, also after Terminate. `request.body` is what was
  // preloaded, and the rest comes from `client`, which is kept until the request has ended.
  void Serve(Request request, std::shared_ptr<Client> client);

  // Calls TerminateExtension, whatever requests are running, and gives its result. Requests that
  // it leaves pending are then ended, as breaches. A further call does only that, and gives true.
  bool Terminate();

  // The breaches since the last call; of very many, the first thousand.
  std::vector<Breach> TakeBreaches();

 private:
  void Start();

  std::unique_ptr<Ledger> fLedger;  // outlives the library, whose unloading may still call back
  std::unique_ptr<platform::Library> fLibrary;
  EntryPoints fExports;
  platform::isapi::HSE_VERSION_INFO fVersion{};
  std::mutex fTerminationLock;
  bool fTerminated = false;
};

}  // namespace vlhost
