/*
 * Plays a runner without its DLL: it writes request files for the hub and the application, and
 * queues the messages that come back. Prepare gives each request its number and text, Send writes
 * it, and NextMessage hands out the answers in order of arrival. The port's callback and the test
 * share the queue under fLock. Reply and ReplyFile build the texts and names that an answer must
 * match, from the same process id, key and slot as the request.
 */
#include "standins/FakeRunner.h"

#include "Brask/ucFile.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "services/Services.h"

namespace test {

using platform::Concat;
using platform::CurrentProcessId;

namespace {

// Where the hub and the applications answer a runner in slot 2.
constexpr int32_t kAnswerPort = 7300;

}  // namespace

Ask Scripted(const Script& script) {
  return {.sections =
              Concat(u"[Extra Headers]\r\nX Script=", platform::Utf16(script.ToText()), u"\r\n")};
}

FakeRunner::~FakeRunner() {
  // Reset by hand, because the members are destroyed only after this body, and the port has to go
  // before the services are finalized.
  fPort.reset();
  services::FinalizeServices();
}

// The runner has slot 2 and the key 77, and every job the address 123456789012.
FakeRunner::RequestFile FakeRunner::Prepare(const Ask& ask) {
  // A request that is prepared but not written uses up its number, too.
  ++fRefNo;
  platform::CreateFolders(IPC(u"in\\" + ask.appID));
  // Request 3 to demo is named demo\http-2018-05-29-143005-2-3.in, and with pid 812 it ends in
  // -3PID812.in.pid. The [System] section follows ask.sections directly, so these must end with a
  // line break.
  return {.refNo = fRefNo,
          .name = Concat(ask.appID, u"\\http-2018-05-29-143005-2-", fRefNo,
                         ask.pid == 0 ? u".in" : Concat(u"PID", ask.pid, u".in.pid")),
          .text = Concat(u"[Velmor]\r\nInput=NEW^ 1^ 5^ ", CurrentProcessId(), u"^ 2^ 77^ ", fRefNo,
                         u"^ 123456789012^ W^ ", ask.page, u"^ ^ ", ask.command,
                         u"^ No^ 0^ 0^ Yes^ ^ \r\n[CGI]\r\nRequest Method=GET\r\n\r\n",
                         ask.sections, u"[System]\r\nTimeout=5\r\n")};
}

int32_t FakeRunner::Send(const Ask& ask) {
  const RequestFile file = Prepare(ask);
  brask::WriteStringToFileUTF16(IPC(u"in\\" + file.name), file.text);
  return file.refNo;
}

std::string FakeRunner::NextMessage() {
  if (!fPort) {
    const auto collect = [this](services::TACEMEMServerThread& port) {
      const std::lock_guard guard(fLock);
      fMessages.push_back(platform::Utf8(port.MailText()));
      fArrived.notify_one();
    };
    fPort = std::make_unique<services::TACEMEMServerThread>(kAnswerPort, collect, u"");
    fPort->DoStart();
  }
  std::unique_lock guard(fLock);
  // The condition is checked before waiting, so a message that came earlier is not missed.
  if (!fArrived.wait_for(guard, std::chrono::seconds(30), [&] { return !fMessages.empty(); })) {
    return {};
  }
  std::string message = std::move(fMessages.front());
  fMessages.pop_front();
  return message;
}

std::string FakeRunner::Reply(int32_t refNo, std::string_view status) {
  // For process 812, request 3 and status 200 this starts with REPLY^ 812^ 77^ 3^ 123456789012^
  // 200^.
  return platform::Utf8(Concat(u"REPLY^ ", CurrentProcessId(), u"^ 77^ ", refNo,
                               u"^ 123456789012^ ", platform::Utf16(status), u"^ ^ "));
}

int32_t FakeRunner::Expect(std::string_view status, const Ask& ask) {
  const int32_t refNo = Send(ask);
  // Takes one message, whether it matches or not, and a mismatch does not end the test.
  EXPECT_EQ(NextMessage(), Reply(refNo, status));
  return refNo;
}

uint32_t FakeRunner::Answerer(const Ask& ask) {
  constexpr std::string_view kHeader = "X-Instance: ";
  const std::string prologue = Prologue(Expect("200", ask));
  // stoul stops at the line break after the digits.
  return std::stoul(prologue.substr(prologue.find(kHeader) + kHeader.size()));
}

std::u16string FakeRunner::IPC(std::u16string_view relative) const {
  return config.DataPath(Concat(u"vlIPC\\", relative));
}

std::u16string FakeRunner::ReplyFile(int32_t refNo, std::u16string_view extension) const {
  return IPC(Concat(u"http-", CurrentProcessId(), u"-77-2-", refNo, extension));
}

std::vector<std::u16string> FakeRunner::Waiting(std::u16string_view appID) const {
  return platform::ListFiles(IPC(Concat(u"in\\", appID)), u"*");
}

}  // namespace test
