// The hub's output, which nobody need read.
#pragma once

#include <future>
#include <string>

#include "link/Scheduler.h"

namespace vlhub {

// Prints from a thread of its own. Safe on any thread.
class Console {
 public:
  Console();
  // Ends the process when the output is stuck.
  ~Console();

  // Lines that come before this first one wait for it. For the thread that owns the console.
  void Open(std::u16string firstLine);
  void Say(std::u16string line);

 private:
  standin::Scheduler fPrinter;
  std::promise<std::u16string> fFirstLine;
  bool fOpen = false;
};

}  // namespace vlhub
