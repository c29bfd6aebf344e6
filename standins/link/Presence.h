// How the hub finds an instance of an application, and knows that it still runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/NamedObjects.h"

namespace standin {

struct InstanceID {
  std::u16string appID;  // in lower case
  uint32_t pid = 0;

  std::u16string HeartbeatFile() const;

  // The instance owns this mutex while it serves. Unlike its process id, that cannot pass to
  // another program.
  std::u16string MutexName() const;

  // Where it takes the names of request files.
  int32_t Port() const;

  bool operator==(const InstanceID&) const = default;
};

// Those with a heartbeat file, dead or alive. None while the IPC folder is gone.
std::vector<InstanceID> ListInstances();

// An instance sets it when it has made its heartbeat file; the hub's look resets it.
platform::Event ArrivalEvent();

}  // namespace standin
