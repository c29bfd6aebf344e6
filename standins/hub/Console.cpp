#include "hub/Console.h"

#include <cstdlib>
#include <memory>
#include <utility>

#include "common/Program.h"

namespace vlhub {
namespace {

constexpr std::chrono::seconds kPatience{1};

}  // namespace

Console::Console() {
  fPrinter.After({}, [line = fFirstLine.get_future().share()] { standin::Say(line.get()); });
}

Console::~Console() {
  if (!fOpen) return;
  const auto printed = std::make_shared<std::promise<void>>();
  const std::future<void> done = printed->get_future();
  fPrinter.After({}, [printed] { printed->set_value(); });
  if (done.wait_for(kPatience) == std::future_status::timeout) std::_Exit(EXIT_SUCCESS);
}

void Console::Open(std::u16string firstLine) {
  fOpen = true;
  fFirstLine.set_value(std::move(firstLine));
}

void Console::Say(std::u16string line) {
  fPrinter.After({}, [text = std::move(line)] { standin::Say(text); });
}

}  // namespace vlhub
