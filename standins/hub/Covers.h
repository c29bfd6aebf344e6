// Which applications are covered.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Brask/bkShareB.h"
#include "hub/Alarm.h"
#include "platform/NamedObjects.h"

namespace vlhub {

// Follows the buffer "HubAction". The thread that makes it destroys it; the rest is safe on any
// thread.
class Covers {
 public:
  // Starts from the cover files. `onAction` gets each action, on another thread. `filesChanged`
  // is set, from another thread, whenever a cover file may have come or gone; it must outlive this.
  Covers(std::function<void(std::u16string)> onAction, platform::Event& filesChanged);
  ~Covers();

  // `appID` is in lower case. Heeds every action that was stored before the call.
  bool IsCovered(const std::u16string& appID);

  // Ends the covers whose files were there and are gone: their UNCOVER was overwritten.
  void FollowFiles();

 private:
  struct Cover {
    bool Lifted();

    std::u16string file;
    bool fileSeen = false;
  };

  void ReadFiles();
  void Apply(std::string action);

  std::mutex fLock;
  std::map<std::u16string, Cover> fCovers;
  std::string fLastAction;
  std::unique_ptr<brask::TSharedStr> fBuffer;
  std::optional<Alarm> fFilesAlarm;
};

}  // namespace vlhub
