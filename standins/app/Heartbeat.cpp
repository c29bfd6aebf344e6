#include "app/Heartbeat.h"

#include <chrono>

#include "platform/File.h"

namespace vlapp {
namespace {

constexpr std::chrono::seconds kBeat{10};

}  // namespace

Heartbeat::Heartbeat(const standin::InstanceID& id)
    : fFile(id.HeartbeatFile()), fLife(id.MutexName()) {
  fLife.Wait(platform::kWaitForever);
  // That of a dead process with our id would keep us from announcing ourselves.
  platform::RemoveFile(fFile);
  Tend();
}

Heartbeat::~Heartbeat() {
  platform::RemoveFile(fFile);
  fLife.Release();
}

void Heartbeat::Tend() {
  const platform::FileTime now = std::chrono::system_clock::now();
  if (const auto written = platform::FileWriteTime(fFile)) {
    if (std::chrono::abs(now - *written) > kBeat) platform::SetFileWriteTime(fFile, now);
  } else if (platform::FileStream::TryOpen(fFile, platform::FileMode::Create,
                                           platform::FileShare::Read)) {
    fArrival.Set();
  }
}

}  // namespace vlapp
