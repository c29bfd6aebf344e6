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
  // Reads the heartbeat files.
  void Discover();

  // The running instance with that process id, or else the one whose turn it is, or else null.
  // Valid until BuryDead.
  Instance* Choose(std::u16string_view appID, uint32_t pid, uint32_t turn);

  // Forgets the dead ones. True when there were some: requests may be waiting for them.
  bool BuryDead();

 private:
  platform::Event fArrival = standin::ArrivalEvent();
  std::vector<std::unique_ptr<Instance>> fInstances;
};

}  // namespace vlhub
