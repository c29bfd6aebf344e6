// Answers the requests that the hub names.
#pragma once

#include <memory>
#include <string>

#include "app/Pages.h"
#include "link/Presence.h"
#include "link/Replier.h"
#include "link/Request.h"
#include "link/Scheduler.h"

namespace vlapp {

// Serves on threads of its own for as long as it lives.
class Application {
 public:
  // Raises when its port is taken.
  Application(const standin::InstanceID& id, bool takesScripts);

 private:
  void Handle(const std::u16string& name);
  void Follow(const standin::Request& request, std::string_view scriptText);
  void Deliver(const services::TvlipcNewRec& request, const Answer& answer);
  // Tells the runner that the request cannot be answered, so that it need not wait.
  void Fail(const services::TvlipcNewRec& request);

  const std::u16string fAppID;
  const bool fTakesScripts;
  standin::Replier fReplier;
  standin::Scheduler fScheduler;
  std::unique_ptr<services::TACEMEMServerThread> fPort;
};

}  // namespace vlapp
