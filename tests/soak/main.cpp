/*
 * Turns the command line into a Plan, runs one soak with it, and gives the result as a line of
 * text and an exit code. main describes the options and hands Run to standin::Main. Run owns the
 * Soak, which is destroyed in the ordinary way only if its run comes to an end without raising.
 */
#include <cstdio>
#include <cstdlib>

#include "common/Program.h"
#include "platform/Error.h"
#include "soak/Soak.h"

namespace {

int Run(const standin::Arguments& arguments) {
  // Unbuffered, because _Exit in the handler below need not flush what the run has printed.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const test::TempFolder objects;
  const test::ScopedEnvironment objectFolder(u"VELMOR_OBJECT_DIR", objects.Path());
  // Built outside the try block: if the constructor raises, there is no finished Soak to protect,
  // and the exception leaves Run normally.
  soak::Soak soak({.connections = arguments.Number(u"connections", 1, 256),
                   .requests = arguments.Number(u"requests", 100, 100'000'000),
                   .rounds = arguments.Number(u"rounds", 1, 1000),
                   .timeoutSec = arguments.Number(u"timeout", 1, 30),
                   .judgesTime = arguments.Has(u"judge-time"),
                   .judgesGrowth = arguments.Has(u"judge-growth"),
                   .judgesHeap = arguments.Has(u"judge-heap"),
                   .smallVolume = arguments.Text(u"small-volume")});
  try {
    const bool passed = soak.Run();
    standin::Say(passed ? u"passed" : u"FAILED");
    return passed ? EXIT_SUCCESS : standin::kExitFailure;
  } catch (const std::exception& error) {
    standin::Complain(platform::MessageOf(error));
    // The runner may be stuck now, so the Soak must not be destroyed. _Exit skips the destructors
    // of all locals, those of objects and objectFolder included.
    std::_Exit(standin::kExitFailure);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // By default 500 requests run before the faults, the first 500 / 20 = 25 of them as the warm-up.
  const standin::Program program{
      u"vlsoak",
      u"Puts the built runner under load, inflicts faults, and checks every answer. Run it "
      u"through\n"
      u"scripts/soak.sh. Without options it is the short form.",
      {{u"connections", u"N", u"how many clients ask at once", u"12"},
       {u"requests", u"N", u"how many requests come before the faults", u"500"},
       {u"rounds", u"N", u"how often each fault is inflicted", u"1"},
       {u"timeout", u"SECONDS", u"the runner's time-out", u"5"},
       {u"judge-time", u"", u"service must be back within 5 seconds of each fault"},
       {u"judge-growth", u"", u"handles, threads and resident memory must not grow"},
       {u"judge-heap", u"", u"the heap must level off, and unloading the runner must leave little"},
       {u"small-volume", u"FOLDER", u"an empty volume for the IPC folder, which will be FILLED"}}};
  return standin::Main(program, argc, argv, Run);
}
