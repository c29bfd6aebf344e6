// The runner's binding to IIS: server variables in, responses out.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "vlrun/WorkCount.h"
#include "vlrun/vlRunner.h"

namespace vlrun::isapi {

// The product, its version and the build's tag.
std::u16string ExtensionDescription();

// The sub-errors of the two custom errors with which the runner turns a request away.
enum class Unavailable : uint16_t { Starting = 12, Busy = 13 };

// Sends "500 VLStarting" or "500 VLBusy", and leaves the end of the request to `answer`.
void SendStartingOrBusy(Answer& answer, Unavailable why);

// `prologue` without the first "Content-Length" and the rest of that line.
std::string RemoveContentLength(std::string_view prologue);

class TVelmorRunnerISAPI final : public TVelmorRunner {
 public:
  // Raises when the configuration cannot be found.
  TVelmorRunnerISAPI(std::u16string_view runnerID, int32_t runnerOrdinal);

  // No task may be running. Answers the requests that still wait with "500 VLBusy", and waits for
  // the responses that are being sent.
  ~TVelmorRunnerISAPI() override;

  // The first request completes the runner's set-up, and no other may pass before that. When it
  // fails, the next request to ask takes the set-up over.
  bool IsSetUpComplete() const { return i1Complete; }
  bool TakeOverSetUp() { return fSetUpVacant.exchange(false); }

  // Brings the runner up to date, and completes the set-up for the request in charge of that. False
  // after a failure, which is logged.
  bool Task_HttpExtension_04_Update(bool inChargeOfSetUp);

 private:
  // --- isapiIntfVars.cpp ---
  void SaveVars(TvlRunnerJob& job, RequestBody& body) override;
  void RouteByQueryString(TvlRunnerJob& job);
  std::u16string GetServerVar(const TvlRunnerJob& job, const char* name) override;
  std::u16string CGISection(const TvlRunnerJob& job) override;
  void AppendAuthentication(std::u16string& text, const TvlRunnerJob& job);
  std::u16string ExpandVars(TvlRunnerJob& job, RequestBody& body, size_t room) override;
  std::u16string ExtraHeadersSection(const TvlRunnerJob& job) override;
  std::u16string SystemSection(const TvlRunnerJob& job) override;

  // --- isapiIntfWriteBack.cpp ---
  void WriteBack(Answer& answer, std::string_view status, std::string_view headers,
                 std::string_view content) override;
  void WriteBackPieces(Answer& answer, std::string_view status, std::string_view headers,
                       std::unique_ptr<PiecedContent> content) override;
  bool WriteBackFile(Answer& answer, const FileResponse& response) override;
  void Redirect(Answer& answer, std::string_view url) override;
  void SendCustomError(Answer& answer, int32_t code, uint16_t subError,
                       std::u16string_view text) override;
  void SendCustomErrorSubstatus(Answer& answer, std::string_view status,
                                std::string_view subErrorText) override;

  const std::u16string fDescription = ExtensionDescription();
  const bool UseServerRedirect;
  std::atomic<bool> i1Complete = false;
  std::atomic<bool> fSetUpVacant = false;
  WorkCount fTransmissions;  // of files and of written bodies
};

}  // namespace vlrun::isapi
