#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "host/Client.h"
#include "host/Ledger.h"
#include "host/Message.h"
#include "platform/Isapi.h"

namespace vlhost {

// One request from the call of HttpExtensionProc to its end: the control block, the callbacks and
// the rules that they enforce. Safe on any thread.
class Exchange : public std::enable_shared_from_this<Exchange> {
 public:
  Exchange(Ledger& ledger, Request request, std::shared_ptr<Client> client);
  ~Exchange();

  void Run(platform::isapi::HttpExtensionProcProc httpExtensionProc);

  // Ends the request, as a breach, if the extension has left it pending.
  void Abandon();

 private:
  using Error = uint32_t;  // what a callback leaves as the system error
  using HseStatus = platform::isapi::HseStatus;
  using Lock = std::unique_lock<std::mutex>;

  static constexpr Error kNoError = 0;

  struct ControlBlock;
  class FileTransmission;
  class BufferTransmission;

  // How far the response has come. One that is Open takes more body.
  enum class Output { None, Open, Complete };

  // Finds the request, and runs `callback` on it under its lock.
  template <auto callback, typename... Arguments>
  static platform::isapi::Bool Dispatch(Ledger::Id id, Arguments... arguments);

  Error GetServerVariable(Lock& lock, const char* name, void* buffer, uint32_t* size);
  Error ReadClient(Lock& lock, void* buffer, uint32_t* size);
  Error WriteClient(Lock& lock, const void* buffer, uint32_t* size, uint32_t flags);
  Error WriteClientAsync(Lock& lock, const void* buffer, uint32_t size);
  Error ServerSupportFunction(Lock& lock, platform::isapi::HseRequest request, void* buffer,
                              uint32_t* size, uint32_t* dataType);

  Error SendHeader(const platform::isapi::HSE_SEND_HEADER_EX_INFO& info);
  Error SendRedirect(const char* url);
  Error SendCustomError(const platform::isapi::HSE_CUSTOM_ERROR_INFO& info);
  Error SetIoCompletion(platform::isapi::IoCompletion routine, void* context);
  Error TransmitFile(Lock& lock, const platform::isapi::HSE_TF_INFO& info);
  Error DoneWithSession(const uint32_t* status);

  void Returned(HseStatus status);
  // Hands `transmission` to the client; the request is busy until `Complete`.
  void StartTransmission(Lock& lock, std::shared_ptr<Transmission> transmission);
  void Complete(platform::isapi::IoCompletion routine, void* context, uint64_t bytes, Error error);

  // These are called under the lock.
  Error Refuse(Fault fault);
  Error PlannedFailure(Callback callback);
  Error AdmitOutput(Callback callback, bool withHead);
  void Begin(Opening opening, Output output);
  void BeginBody();
  void End(HseStatus status);
  void FinishIfOver(Lock& lock);  // may release it
  bool SendsBody() const { return fRequest.method != "HEAD"; }

  Ledger& fLedger;
  const Ledger::Id fId = Ledger::NewId();

  std::mutex fLock;
  Request fRequest;
  const Target fTarget;
  std::unique_ptr<ControlBlock> fBlock;  // freed at the end, so that ASan sees a later use
  std::shared_ptr<Client> fClient;       // until it has the outcome
  Outcome fOutcome;
  Output fOutput = Output::None;
  bool fBusy = false;  // a read, write or transmission is outstanding
  platform::isapi::IoCompletion fIoCompletion = nullptr;  // of asynchronous WriteClient calls
  void* fIoContext = nullptr;
  bool fReturned = false;
  std::optional<HseStatus> fEndStatus;
};

}  // namespace vlhost
