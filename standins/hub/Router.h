// Decides what becomes of each request file.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "hub/Alarm.h"
#include "hub/Covers.h"
#include "hub/Inbox.h"
#include "hub/Instances.h"
#include "link/Replier.h"
#include "link/Scheduler.h"

namespace vlhub {

// One thread makes, tends and destroys it; it works on threads of its own.
class Router {
 public:
  // `covers` must outlive it.
  Router(Covers& covers, bool answersCommands);

  // What to wait on for Tend, at most `room` objects and at least 3: an event that its threads set
  // when the watch may be lost or the IPC folder has come or gone, the event of arriving instances,
  // and the instances' life mutexes, which a wait takes when their instance has ended. Valid until
  // the next Tend.
  std::vector<platform::Waitable*> Signals(size_t room);

  // Takes up the watch, at first and after the IPC folder was lost, and finds another instance for
  // the requests of a dead one. `woken` is the one of the Signals that ended the wait, or null.
  void Tend(platform::Waitable* woken);

 private:
  void LookAgainSoon();
  void Notice(const std::u16string& name);
  bool TryRoute(const std::u16string& name);
  void AnswerCommand(const std::u16string& name) const;
  void Refuse(const std::u16string& name, standin::VLRStatus status);

  Covers& fCovers;
  const bool fAnswersCommands;
  standin::Replier fReplier;
  platform::Event fChanged{u"", /*manualReset=*/false, /*initiallySet=*/false};
  Alarm fFolderAlarm;  // for the IPC folder's coming and going
  std::mutex fLock;    // over the next two; one file is routed at a time
  Instances fInstances{fChanged};
  std::set<std::u16string> fPostponed;
  std::vector<platform::Mutex*> fLives;  // those in the last Signals; for the tending thread
  standin::Scheduler fScheduler;
  std::unique_ptr<InboxWatch> fWatch;
};

}  // namespace vlhub
