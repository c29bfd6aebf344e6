#include "hub/Instances.h"

#include <algorithm>
#include <utility>

#include "platform/File.h"

namespace vlhub {

Instance::Instance(standin::InstanceID id)
    : fID(std::move(id)), fLife(fID.MutexName()), fPort(fID.Port()) {}

bool Instance::Runs() {
  if (!fLife.Wait(0)) return true;
  fLife.Release();
  return false;
}

bool Instance::Offer(std::u16string_view name) {
  return fPort.Send(standin::BlockOf(name), [this] { return Runs(); });
}

void Instances::Discover() {
  for (standin::InstanceID& id : standin::ListInstances()) {
    const auto same = [&](const auto& instance) { return instance->ID() == id; };
    if (std::none_of(fInstances.begin(), fInstances.end(), same)) {
      fInstances.push_back(std::make_unique<Instance>(std::move(id)));
      fChanged.Set();
    }
  }
}

std::vector<platform::Mutex*> Instances::Lives(size_t count) {
  std::vector<platform::Mutex*> lives;
  for (size_t i = 0; i < fInstances.size() && i < count; ++i) {
    lives.push_back(&fInstances[i]->Life());
  }
  return lives;
}

Instance* Instances::Choose(std::u16string_view appID, uint32_t pid, uint32_t turn) {
  if (fArrival.Wait(0)) Discover();
  if (Instance* chosen = Find(appID, pid, turn); chosen && (pid == 0 || chosen->ID().pid == pid)) {
    return chosen;
  }
  // The hub's wait may have taken the arrival of the very instance that is wanted, and not yet
  // read the heartbeat files.
  Discover();
  return Find(appID, pid, turn);
}

Instance* Instances::Find(std::u16string_view appID, uint32_t pid, uint32_t turn) {
  std::vector<Instance*> candidates;
  for (const auto& instance : fInstances) {
    if (instance->ID().appID != appID || !instance->Runs()) continue;
    if (instance->ID().pid == pid) return instance.get();
    candidates.push_back(instance.get());
  }
  return candidates.empty() ? nullptr : candidates[turn % candidates.size()];
}

bool Instances::BuryDead() {
  if (fArrival.Wait(0)) Discover();
  return 0 < std::erase_if(fInstances, [](const auto& instance) {
           if (instance->Runs()) return false;
           // Or the runners would count it for another minute and a half.
           platform::RemoveFile(instance->ID().HeartbeatFile());
           return true;
         });
}

}  // namespace vlhub
