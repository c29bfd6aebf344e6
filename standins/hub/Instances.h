// The running instances of all applications.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "link/Port.h"
#include "link/Presence.h"
#include "platform/NamedObjects.h"

namespace vlhub {

class Instance {
 public:
  explicit Instance(standin::InstanceID id);

  const standin::InstanceID& ID() const { return fID; }
  bool Runs();

  // Signalled once the instance has ended. A wait that it ends takes it, and must release it.
  platform::Mutex& Life() { return fLife; }

  // Tells it the name of a request. False when it is dead or stuck.
  bool Offer(std::u16string_view name);

 private:
  const standin::InstanceID fID;
  platform::Mutex fLife;
  standin::PortSender fPort;
};

// One thread at a time uses it.
class Instances {
 public:
  // Sets `changed` whenever it finds an instance; `changed` must outlive it.
  explicit Instances(platform::Event& changed) : fChanged(changed) {}

  // Reads the heartbeat files.
  void Discover();

  // Set each time that an instance starts.
  platform::Event& Arrival() { return fArrival; }

  // The life mutexes of the first `count` instances; valid until BuryDead.
  std::vector<platform::Mutex*> Lives(size_t count);

  // The running instance with that process id, or else the one whose turn it is, or else null.
  // Valid until BuryDead.
  Instance* Choose(std::u16string_view appID, uint32_t pid, uint32_t turn);

  // Forgets the dead ones. True when there were some: requests may be waiting for them.
  bool BuryDead();

 private:
  Instance* Find(std::u16string_view appID, uint32_t pid, uint32_t turn);

  platform::Event& fChanged;
  platform::Event fArrival = standin::ArrivalEvent();
  std::vector<std::unique_ptr<Instance>> fInstances;
};

}  // namespace vlhub
