// An extension that does nothing but have the host transmit a file that is already open. What a
// request costs with it is the host's share. It asks for no server variable, so the host's work for
// those counts as the runner's.
#pragma once

#include <memory>

#include "host/Extension.h"
#include "platform/File.h"

namespace bench {

// The extension answers as demo:hello does, while this object lives. One at a time.
class NullExtension {
 public:
  NullExtension();

  static vlhost::EntryPoints Exports();

 private:
  std::unique_ptr<platform::OutgoingFile> fFile;
};

}  // namespace bench
