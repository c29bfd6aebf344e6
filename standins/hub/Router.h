// Decides what becomes of each request file.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>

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

  // Takes up the watch, at first and after the IPC folder was lost, and finds another instance for
  // the requests of a dead one.
  void Tend();

 private:
  void Notice(const std::u16string& name);
  bool TryRoute(const std::u16string& name);
  void AnswerCommand(const std::u16string& name) const;
  void Refuse(const std::u16string& name, standin::VLRStatus status);

  Covers& fCovers;
  const bool fAnswersCommands;
  standin::Replier fReplier;
  std::mutex fLock;  // over the next two; one file is routed at a time
  Instances fInstances;
  std::set<std::u16string> fPostponed;
  standin::Scheduler fScheduler;
  std::unique_ptr<InboxWatch> fWatch;
};

}  // namespace vlhub
