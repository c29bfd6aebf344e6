#include "link/Port.h"

#include <span>
#include <utility>

#include "platform/Error.h"
#include "platform/Format.h"
#include "services/vlxpUtilsHub.h"

namespace standin {

using services::TACEMEMServerThread;

namespace {

constexpr uint32_t kWaitMS = 100;
constexpr int kMostWaits = 50;

}  // namespace

std::string BlockOf(std::u16string_view text) {
  std::string block(brask::kMessageBlockSize, '\0');
  brask::TbkCustomMemStream stream(std::as_writable_bytes(std::span(block)));
  return stream.WriteUnicodeString320(text) ? block : std::string();
}

std::unique_ptr<TACEMEMServerThread> Serve(int32_t port,
                                           std::function<void(const std::u16string&)> onText) {
  auto server = std::make_unique<TACEMEMServerThread>(
      port, [handle = std::move(onText)](TACEMEMServerThread& self) { handle(self.MailText()); },
      u"");
  server->DoStart();
  if (!server->WaitUntilOpen()) {
    throw platform::Exception(platform::Concat(u"the shared-memory port ", port, u" is taken"));
  }
  return server;
}

PortSender::PortSender(int32_t port) : fConnection(services::PortConnectionName(port)) {
  fConnection.SetTimeout(kWaitMS);
}

bool PortSender::Send(std::string_view bytes, const std::function<bool()>& serverRuns) {
  if (!fConnection.Connect(brask::TEndpointSelection::epClient, kMostWaits * kWaitMS)) return false;
  for (int wait = 0; wait < kMostWaits && fConnection.WaitForConnection(0); ++wait) {
    bytes.remove_prefix(fConnection.Write(bytes.data(), bytes.size()));
    if (bytes.empty() || !serverRuns()) break;
  }
  fConnection.Disconnect();
  return bytes.empty();
}

}  // namespace standin
