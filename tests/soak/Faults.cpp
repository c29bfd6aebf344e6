// The faults: how each is inflicted, how we know that it has bitten, and how it is lifted.
#include <algorithm>
#include <thread>
#include <utility>

#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "soak/Soak.h"

namespace soak {
namespace {

using namespace std::chrono_literals;
using platform::Concat;
using platform::FileMode;
using platform::FileShare;
using platform::FileStream;
using vlapp::kReply;
using vlapp::Script;

constexpr int kHeldReplies = 8;

// An instance looks for the file that frees a held reply at least this often.
constexpr auto kHoldCheck = 100ms;

void WaitUntil(std::string_view what, const std::function<bool()>& condition) {
  if (!test::Eventually(condition, 60s)) {
    throw platform::Exception(Concat(u"HANG: waited a minute until ", platform::Utf16(what)));
  }
}

// False while the runner reads the file, or a folder has the name.
bool TryWrite(std::u16string_view name, std::string_view bytes) {
  const auto file = FileStream::TryOpen(name, FileMode::Create, FileShare::ReadWrite);
  if (file) file->WriteBuffer(bytes);
  return file != nullptr;
}

void Touch(std::u16string_view name) { FileStream(name, FileMode::Create, FileShare::ReadWrite); }

void FillVolume(FileStream& filler) {
  const std::string piece(64 * 1024, 'x');
  try {
    for (;;) filler.WriteBuffer(piece);
  } catch (const platform::EStreamError&) {
    // That was the aim.
  }
}

bool HasFiles(const std::u16string& folder, std::u16string_view pattern) {
  return platform::FolderExists(folder) && !platform::ListFiles(folder, pattern).empty();
}

// A record that would show as the busy page, if it were believed.
std::string Lie(vlapp::RecordTokens tokens) {
  tokens.status = "VLR-16";
  return vlapp::Record(tokens);
}

}  // namespace

// The faults that lose requests come last, so that their time-outs pass together with the late
// replies', and each round begins with all its clients.
void Soak::RunRound(int round) {
  ReplyToEarlierLoad();
  Terminate();
  KillHub(/*noticed=*/round % 2 == 0);
  Vanish();
  SendBadReplies();
  for (const std::u16string_view file : {test::kKeyboxFile, test::kNetworkInfoFile,
                                         test::kCentralInfoFile, test::kSystemMessagesFile}) {
    BreakConfiguration(file);
  }
  if (!fPlan.smallVolume.empty()) FillFolder();
  KillInstances();
  RemoveFolder();
  ReplyLate();
}

void Soak::Strike(Fault fault, const Step& inflict, const Step& lift) {
  AwaitLoad();
  RequireNeighbours();
  fJudge.Begin(fault);
  inflict();
  const auto lifted = std::chrono::steady_clock::now();
  lift();
  AwaitService();
  fJudge.End(fault);

  Record& record = fRecords[fault];
  ++record.times;
  record.worstRecovery =
      std::max<Seconds>(record.worstRecovery, std::chrono::steady_clock::now() - lifted);
}

// Twice as many answers as the clients can have under way.
void Soak::AwaitLoad() {
  const uint64_t enough = fJudge.Answers() + 2 * fPlan.connections;
  WaitUntil("the clients get answers", [&] { return fJudge.Answers() >= enough; });
}

// Shows that the fault has bitten. The clients cannot, as they may all be waiting.
void Soak::AwaitVerdict(std::string_view verdict, const Step& beforeEach) {
  const uint64_t before = fJudge.Count(verdict);
  WaitUntil("a request gets " + std::string(verdict), [&] {
    beforeEach();
    Ask(EverydayCall(kEverydayKinds));
    return fJudge.Count(verdict) > before;
  });
}

// Service is back when fresh requests of every kind are served in a row. Until there is a heartbeat
// again, that could be owed to the runner's cached count of instances.
void Soak::AwaitService() {
  WaitUntil("service is back", [this] {
    for (uint64_t turn = 0; turn < kEverydayKinds; ++turn) {
      if (fJudge.Await(Admit([turn] { return EverydayCall(turn); })) != kServed) return false;
    }
    return HasFiles(fIpcFolder, u"heartbeat-*");
  });
}

// For the faults that a request brings on itself, and that excuse nothing.
void Soak::Provoke(Fault fault, const std::vector<std::function<Call()>>& calls) {
  Strike(fault, [&] {
    for (const auto& make : calls) fJudge.Await(Admit(make));
  });
}

void Soak::ProvokeReplies(Fault fault, const std::vector<Script>& scripts) {
  std::vector<std::function<Call()>> calls;
  for (const Script& script : scripts) calls.emplace_back([&] { return ScriptedCall(script); });
  Provoke(fault, calls);
}

std::vector<OpenCall> Soak::HoldReplies(const std::u16string& untilFile,
                                        std::string_view situation) {
  std::vector<OpenCall> held;
  for (int i = 0; i < kHeldReplies; ++i) {
    held.push_back(Admit([&] {
      Call call = ScriptedCall({.holdUntilFile = platform::Utf8(untilFile)});
      call.situation = situation;
      return call;
    }));
  }
  return held;
}

// Unless it is noticed, the runner may find the new hub in place of the old one at once.
void Soak::KillHub(bool noticed) {
  Strike(
      Fault::HubKilled,
      [&] {
        fSite.TheHub().Kill();
        if (!noticed) return;
        AwaitVerdict("HubNotFound");
        AwaitLoad();
      },
      [this] { fSite.StartHub(); });
}

// First one, and the other must carry the load; then that one too.
void Soak::KillInstances() {
  Strike(
      Fault::InstancesKilled,
      [this] {
        fInstances[0]->Kill();
        AwaitService();
        fInstances[1]->Kill();
        AwaitVerdict("AppNotRunning");
      },
      [this] {
        for (auto& instance : fInstances) instance.emplace();
      });
}

// Requests go on arriving during the call, and all clients storm the gate of the new load.
void Soak::Terminate() {
  Strike(
      Fault::Terminated,
      [this] {
        fSite.Host().Terminate();
        fClients.Pause();
        fClients.Drain();
        Unload();
      },
      [this] {
        Load();
        fClients.Start();
      });
}

// Each load counts its requests from 1. The replies to those of one load come while the requests
// with the same numbers wait in the next.
void Soak::ReplyToEarlierLoad() {
  const std::u16string earlierFile = fSite.Config().DataPath(test::UniqueName(u"earlier"));
  const std::u16string laterFile = fSite.Config().DataPath(test::UniqueName(u"later"));
  std::vector<OpenCall> later;
  const auto loadAndHold = [this](const std::u16string& untilFile) {
    Unload();
    Load();
    fSite.OpenGate();
    std::vector<OpenCall> held = HoldReplies(untilFile, {});
    WaitUntil("the requests are taken",
              [&] { return !HasFiles(fIpcFolder + u"\\in\\demo", u"*"); });
    return held;
  };
  Strike(
      Fault::ReplyToEarlierLoad,
      [&] {
        fClients.Pause();
        fClients.Drain();
        fJudge.Begin(Fault::Terminated);
        std::vector<OpenCall> earlier = loadAndHold(earlierFile);
        fSite.Host().Terminate();
        for (OpenCall& open : earlier) {
          Require(fJudge.Await(std::move(open)) == kBusy, "a waiting request gets 500 VLBusy");
        }
        fJudge.End(Fault::Terminated);

        later = loadAndHold(laterFile);
        fClients.Start();
        Touch(earlierFile);
        std::this_thread::sleep_for(2 * kHoldCheck);
      },
      [&] {
        Touch(laterFile);
        for (OpenCall& open : later) fJudge.Await(std::move(open));
      });
}

void Soak::Vanish() {
  Provoke(Fault::VanishedUpload,
          {[] { return VanishingUpload(true); }, [] { return VanishingUpload(false); }});
  Require(!HasFiles(fSite.Config().DataPath(u"uploads"), u'*' + platform::Utf16(kCutUploadName)),
          "an upload that was cut short leaves no file");
  Provoke(Fault::VanishedDownload,
          {[] { return VanishingDownload(true); }, [] { return VanishingDownload(false); }});
}

void Soak::SendBadReplies() {
  ProvokeReplies(Fault::DoubledReply, {{.messages = {kReply, kReply}},
                                       {.messages = {kReply, Lie({})}},
                                       {.messages = {kReply + Lie({})}}});
  ProvokeReplies(Fault::ForgedReply, {{.messages = {Lie({.pid = "1"}), kReply}},
                                      {.messages = {Lie({.key = "9"}), kReply}},
                                      {.messages = {Lie({.ref = "1"}), kReply}},
                                      {.messages = {Lie({.address = "0"}), kReply}},
                                      {.messages = {Lie({.address = "{address}8"}), kReply}},
                                      {.messages = {"REPLY^ {pid}^ {key}^ ", "^ ^ ", kReply}}});
  ProvokeReplies(Fault::TornReply, {{.tornBytes = 1},
                                    {.tornBytes = 2},
                                    {.tornBytes = 41},
                                    {.tornBytes = 160},
                                    {.tornBytes = 319}});
}

// The replies come after the time-out pages, when other requests have the slots.
void Soak::ReplyLate() {
  const std::u16string file = fSite.Config().DataPath(test::UniqueName(u"late"));
  Strike(Fault::LateReply, [&] {
    for (OpenCall& open : HoldReplies(file, "RequestTimeout")) fJudge.Await(std::move(open));
    Touch(file);
    std::this_thread::sleep_for(2 * kHoldCheck);
  });
}

// With the caches emptied, as an administrator would do after an edit, so that the file is read.
void Soak::BreakConfiguration(std::u16string_view file) {
  const std::u16string name = fSite.Config().Path(file);
  const std::string whole = test::ReadBytes(name);
  const auto write = [&](std::string_view bytes) {
    WaitUntil("the file can be written", [&] { return TryWrite(name, bytes); });
  };
  Strike(
      Fault::BrokenConfiguration,
      [&] {
        write(std::string_view(whole).substr(0, whole.size() / 2));
        // The command reads settings; what it cannot read, it takes the default for.
        fJudge.Await(Admit([&] { return RefreshCall(200); }));
        AwaitLoad();
      },
      [&] { write(whole); });
}

// Each request that ends makes room, which the filler takes too.
void Soak::FillFolder() {
  const std::u16string name = fPlan.smallVolume + u"\\filler";
  Strike(
      Fault::FolderFull,
      [&] {
        FileStream filler(name, FileMode::Create, FileShare::ReadWrite);
        AwaitVerdict("HubNotFound", [&] { FillVolume(filler); });
        AwaitLoad();
      },
      [&] { platform::RemoveFile(name); });
}

// It is moved away, since Wine removes no folder that is being watched. The runner would make a new
// one at once, so a file takes its name.
void Soak::RemoveFolder() {
  Strike(
      Fault::FolderGone,
      [this] {
        WaitUntil("the folder is gone", [this] {
          const std::u16string away = test::UniqueName(fIpcFolder);
          platform::RenameFile(fIpcFolder, away);
          const bool blocked = TryWrite(fIpcFolder, {});
          platform::RemoveFolderTree(away);
          return blocked;
        });
        AwaitVerdict("HubNotFound");
      },
      [this] { platform::RemoveFile(fIpcFolder); });
}

}  // namespace soak
