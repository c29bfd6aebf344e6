// Shows the runners and the hub that this instance serves.
#pragma once

#include <string>

#include "link/Presence.h"
#include "platform/NamedObjects.h"

namespace vlapp {

// One thread makes, tends and destroys it.
class Heartbeat {
 public:
  explicit Heartbeat(const standin::InstanceID& id);
  ~Heartbeat();

  // Keeps the file fresh, and makes it again when it is gone. A failure waits for the next call.
  void Tend();

 private:
  const std::u16string fFile;
  platform::Mutex fLife;
  platform::Event fArrival = standin::ArrivalEvent();
};

}  // namespace vlapp
