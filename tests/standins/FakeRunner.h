// Does a runner's part towards the hub and the application: writes request files and collects what
// arrives on the answer port.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "services/vlxpUtilsPorts.h"
#include "support/ExampleConfig.h"
#include "support/Neighbours.h"

namespace test {

struct Ask {
  std::u16string appID = u"demo";
  std::u16string page = u"hello";
  std::u16string command;
  uint32_t pid = 0;
  std::u16string sections;
};

Ask Scripted(const Script& script);

class FakeRunner : public testing::Test {
 protected:
  ~FakeRunner() override;

  // Of a request with the next RefNo, which it takes.
  struct RequestFile {
    int32_t refNo;
    std::u16string name;  // below "in"
    std::u16string text;
  };
  RequestFile Prepare(const Ask& ask);

  // Writes the request file, and gives its RefNo.
  int32_t Send(const Ask& ask = {});

  // The next message; empty when none comes. The first call opens the answer port.
  std::string NextMessage();
  static std::string Reply(int32_t refNo, std::string_view status);

  // Sends a request, and expects the next message to be its reply with that status.
  int32_t Expect(std::string_view status, const Ask& ask = {});
  // The process that answers it.
  uint32_t Answerer(const Ask& ask = {});

  std::u16string IPC(std::u16string_view relative = {}) const;
  std::u16string ReplyFile(int32_t refNo, std::u16string_view extension) const;
  std::string Prologue(int32_t refNo) const { return ReadBytes(ReplyFile(refNo, u".prol")); }
  std::string Content(int32_t refNo) const { return ReadBytes(ReplyFile(refNo, u".out")); }
  std::vector<std::u16string> Waiting(std::u16string_view appID = u"demo") const;

  ExampleConfig config;

 private:
  int32_t fRefNo = 0;
  std::mutex fLock;
  std::condition_variable fArrived;
  std::deque<std::string> fMessages;
  std::unique_ptr<services::TACEMEMServerThread> fPort;
};

}  // namespace test
