// A whole installation: a private configuration, a fresh copy of the built library in the strict
// host, and the neighbours as real processes (target test_site; a test needs FIXED_NAMES).
//
//   test::Site site;
//   site.SetRunner("AdvancedFlags", "hseurl");
//   site.Start();
//   EXPECT_EQ(site.Ask({.target = "?demo:hello"}).status, 200);
//   EXPECT_EQ(site.Ask(test::Scripted({.status = "VLR-12"})).status, 302);
//
// The configuration is that of examples/, but with a time-out that no test reaches. A process has
// one site at a time. A program that is no test sets VELMOR_OBJECT_DIR first.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/Host.h"
#include "support/ExampleConfig.h"
#include "support/Fixtures.h"
#include "support/Neighbours.h"

namespace test {

// A request that the instance answers as `script` says.
vlhost::Request Scripted(const Script& script, std::string target = "?demo:page");

// One thread sets it up; Host, Ask and the functions that only look are then safe on any thread.
class Site {
 public:
  static constexpr int kTimeoutSec = 600;

  // Starts nothing. The copy of the library gets this name and the system's suffix.
  explicit Site(std::u16string_view libraryName = u"vlrunner");

  const ExampleConfig& Config() const { return fConfig; }
  const std::u16string& LibraryFile() const { return fLibraryFile; }

  // Set the value of the first element of that name, and raise when there is none.
  void SetRunner(std::string_view element, std::string_view value) const;
  void SetCentral(std::string_view element, std::string_view value) const;

  // The objects live as long as the site. A new hub kills the one before it.
  Hub& StartHub(HubFaults faults = {});
  Instance& StartInstance(std::u16string_view appID = u"demo");

  // Loads the library, and raises as the host does. The start gate is still shut.
  vlhost::Host& Load(int workers = vlhost::Host::kDefaultWorkers);

  // Asks "?r:vers", which takes RefNo 1. After it, requests may come side by side.
  void OpenGate();

  // A hub, an instance of "demo", Load and OpenGate.
  void Start(int workers = vlhost::Host::kDefaultWorkers);

  // Terminates and unloads the library; the neighbours and the files stay.
  void Unload() { fHost.reset(); }

  // Each only after it has been started.
  vlhost::Host& Host() const { return *fHost; }
  Hub& TheHub() const { return *fHub; }

  vlhost::Outcome Ask(vlhost::Request request) const { return fHost->Ask(std::move(request)); }

  // The shared log, as ReadLogMessages gives it; how many of its messages hold `text`; and whether
  // one does, now or soon.
  std::vector<std::string> Log() const;
  size_t CountLogged(std::string_view text) const;
  bool Logs(std::string_view text) const;

  // The IPC folder with its delimiter, followed by `relative`.
  std::u16string IpcPath(std::u16string_view relative = {}) const;

  // The sorted bare names in the IPC folder, or in a folder below it; none if that is not there.
  // The default pattern leaves out the heartbeat files.
  std::vector<std::u16string> IpcFiles(std::u16string_view folder = {},
                                       std::u16string_view pattern = u"http-*") const;

 private:
  TempFolder fLibraryFolder;
  std::u16string fLibraryFile;
  ExampleConfig fConfig;
  std::unique_ptr<Hub> fHub;
  std::list<Instance> fInstances;
  std::unique_ptr<vlhost::Host> fHost;
};

}  // namespace test
