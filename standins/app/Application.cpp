#include "app/Application.h"

#include <optional>

#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Text.h"

namespace vlapp {

using standin::Request;

namespace {

// What the runner makes of kScriptHeader.
constexpr std::u16string_view kScriptKey = u"X Script";

constexpr std::chrono::minutes kLongestHold{10};

void Write(const Answer::File& file) {
  platform::FileStream stream(file.name, platform::FileMode::Create, platform::FileShare::Read);
  stream.WriteBuffer(file.bytes);
  if (file.size) stream.SetSize(*file.size);
}

}  // namespace

Application::Application(const standin::InstanceID& id, bool takesScripts)
    : fAppID(id.appID),
      fTakesScripts(takesScripts),
      fPort(standin::Serve(id.Port(), [this](const std::u16string& name) { Handle(name); })) {}

void Application::Handle(const std::u16string& name) {
  if (standin::AppIDOf(name) != fAppID) return;
  const std::optional<Request> request = Request::Take(name);
  if (!request) return;

  const auto script = fTakesScripts ? request->Value(u"[Extra Headers]", kScriptKey) : std::nullopt;
  if (script) {
    request->RemoveUploads();
    return Follow(*request, platform::Utf8(*script));
  }
  std::optional<Answer> answer;
  try {
    answer = DemoAnswer(*request);
  } catch (const platform::Exception&) {
    // An upload that cannot be read; the reply says so below.
  }
  request->RemoveUploads();
  if (answer) {
    Deliver(request->record, *answer);
  } else {
    Fail(request->record);
  }
}

void Application::Follow(const Request& request, std::string_view scriptText) try {
  const Script script = Script::FromText(scriptText);
  const auto deliverIfFree = [this, record = request.record,
                              answer = ScriptedAnswer(request, script),
                              file = platform::Utf16(script.holdUntilFile)] {
    const bool free = file.empty() || platform::FileExists(file);
    if (free) Deliver(record, answer);
    return free;
  };
  if (script.delayMS == 0 && deliverIfFree()) return;
  fScheduler.After(std::chrono::milliseconds(script.delayMS),
                   [this, deliverIfFree] { fScheduler.Retry(kLongestHold, deliverIfFree, [] {}); });
} catch (const platform::Exception& error) {
  Deliver(request.record, BadScriptAnswer(request, error.what()));
}

void Application::Deliver(const services::TvlipcNewRec& request, const Answer& answer) {
  std::vector<std::u16string> written;
  try {
    for (const Answer::File& file : answer.files) {
      written.push_back(file.name);
      Write(file);
    }
  } catch (const platform::EStreamError&) {
    for (const std::u16string& file : written) platform::RemoveFile(file);
    return Fail(request);
  }
  fReplier.Send(request, answer.blocks, written);
}

void Application::Fail(const services::TvlipcNewRec& request) {
  fReplier.Send(request, standin::ReplyBlock(request, standin::VLRStatus::Error));
}

}  // namespace vlapp
