#include "app/Pages.h"

#include <utility>

#include "Brask/ucFile.h"
#include "Brask/ucString.h"
#include "link/Port.h"
#include "link/Replier.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "services/vlutil_QuorlsMap.h"
#include "services/vlxpUtilsFiles.h"

namespace vlapp {

using platform::Concat;
using platform::Utf16;
using platform::Utf8;
using standin::ReplyBlock;
using standin::Request;

namespace {

struct Status {
  int32_t number;
  std::string_view text;
};

constexpr Status kOK{200, "OK"};
constexpr Status kMoved{302, "Moved"};
constexpr Status kBadRequest{400, "Bad Request"};
constexpr Status kNotFound{404, "Not Found"};

constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::string_view kPlainText = "text/plain; charset=utf-8";
constexpr std::string_view kBytes = "application/octet-stream";

constexpr size_t kHelloSize = 1024;

constexpr std::u16string_view kHomePage =
    uR"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Velmor demo</title>
<link rel="icon" href="data:,">
<style>
  body { font: 16px/1.5 system-ui, sans-serif; max-width: 44rem; margin: 2rem auto; padding: 0 1rem }
  h2 { font-size: 1.1rem; margin: 1.5rem 0 .5rem }
  td:first-child { font-family: monospace; width: 14rem }
  label { display: block; margin-bottom: .5rem }
</style>
</head>
<body>
<h1>Velmor demo</h1>
<p>The runner wrote your request to a file, the hub passed it to process {pid}, and the runner sent
you this answer.</p>
<h2>The application</h2>
<table>
<tr><td><a href="?{app}:hello">{app}:hello</a><td>1024 bytes
<tr><td><a href="?{app}:echo">{app}:echo</a><td>the request file as it arrived
<tr><td><a href="?{app}:redirect">{app}:redirect</a><td>a redirect
<tr><td><a href="?{app}:missing">{app}:missing</a><td>a 404 with a body
<tr><td><a href="?{app}:file">{app}:file</a><td>a file that the reply names
<tr><td><a href="?{app}:busy">{app}:busy</a><td>the page for a busy application
<tr><td><a href="?{app}:silent">{app}:silent</a><td>no reply: the time-out page, after some seconds
<tr><td><a href="?stopped">stopped</a><td>an application that does not run
</table>
<h2>The runner and the hub</h2>
<table>
<tr><td><a href="?r:echo">r:echo</a><td>the status page
<tr><td><a href="?r:version">r:version</a><td>the version page
<tr><td><a href="?r:vers">r:vers</a><td>the version alone
<tr><td><a href="?r:pcv">r:pcv</a><td>the build's tag
<tr><td><a href="?r:ipc">r:ipc</a><td>the letter of the link to the hub
<tr><td><a href="?r:refresh">r:refresh</a><td>forgets cached settings
<tr><td><a href="?r:covervlapp:{app}">r:covervlapp:{app}</a><td>covers this application; come back here to undo it
<tr><td><a href="?r:uncovervlapp:{app}">r:uncovervlapp:{app}</a><td>uncovers it
<tr><td><a href="?h:status">h:status</a><td>a command for the hub
</table>
<h2>An upload</h2>
<form method="post" action="?{app}:echo" enctype="multipart/form-data">
<label>A note <input name="note" value="Hello"></label>
<label>A file <input type="file" name="file"></label>
<button>Send, and show what arrived</button>
</form>
</body>
</html>
)";

using Field = std::pair<std::u16string_view, std::u16string>;

std::u16string FilledIn(std::u16string text, std::initializer_list<Field> fields) {
  for (const auto& [name, value] : fields) text = brask::ReplaceAllCI(text, name, value);
  return text;
}

// `firstLines` each end in CR LF.
std::string Prologue(Status status, std::string_view type, int64_t length,
                     std::string_view firstLines = {}) {
  std::string text = "STATUS: " + std::to_string(status.number);
  text.append(" ").append(status.text).append("\r\n").append(firstLines);
  text.append("Content-Type: ").append(type);
  text.append("\r\nContent-Length: ").append(std::to_string(length));
  text.append("\r\nX-Instance: ").append(std::to_string(platform::CurrentProcessId()));
  return text.append("\r\n\r\n");
}

Answer Page(const Request& request, Status status, std::string_view type, std::string content,
            std::string_view firstLines = {}) {
  Answer answer{.blocks = ReplyBlock(request.record, status.number)};
  answer.files.push_back(
      {request.PrologueFile(), Prologue(status, type, std::ssize(content), firstLines)});
  answer.files.push_back({request.ContentFile(), std::move(content)});
  return answer;
}

Answer Home(const Request& request) {
  const std::u16string page =
      FilledIn(std::u16string(kHomePage), {{u"{app}", standin::AppIDOf(request.name)},
                                           {u"{pid}", Concat(platform::CurrentProcessId())}});
  return Page(request, kOK, kHtml, Utf8(page));
}

Answer Hello(const Request& request) {
  std::string text = "Hello from vlapp.";
  text.resize(kHelloSize - 1, ' ');
  return Page(request, kOK, kPlainText, text + '\n');
}

Answer Echo(const Request& request) {
  return Page(request, kOK, kPlainText, Utf8(request.text),
              "X-Request-File: " + Utf8(request.name) + "\r\n");
}

Answer Missing(const Request& request) {
  return Page(request, kNotFound, kPlainText, "There is no such page.\n");
}

Answer Upload(const Request& request) {
  const std::vector<std::u16string> files = request.Uploads();
  const int32_t number = platform::ParseInt(request.Command()).value_or(1);
  if (number < 1 || number > std::ssize(files)) return Missing(request);
  return Page(request, kOK, kBytes, brask::LoadFileBytes(files[number - 1]).value_or(""));
}

Answer Redirect(const Request& request) {
  return Page(request, kMoved, kPlainText, "Moved.\n",
              "Location: ?" + Utf8(standin::AppIDOf(request.name)) + ":hello\r\n");
}

// The runner drops the last character of the SENDFILE line.
Answer NamedFile(const Request& request) {
  const std::u16string file = request.ContentFile() + u".txt";
  Answer answer = Page(request, kOK, kPlainText, "This file was sent by name.\n",
                       "SENDFILE: " + Utf8(file) + ",,delete;\r\n");
  answer.files.back().name = file;
  return answer;
}

std::u16string MessageText(const Request& request, const Script& script, std::string_view message) {
  const services::TvlipcNewRec& record = request.record;
  return FilledIn(Utf16(message),
                  {{u"{reply}", Utf16(Record({}))},
                   {u"{pid}", Concat(static_cast<int32_t>(record.ReplyToRPID))},
                   {u"{key}", Concat(record.RunnerKey)},
                   {u"{ref}", Concat(record.RefNo)},
                   {u"{address}", Concat(static_cast<int64_t>(record.InternalAddress))},
                   {u"{status}", Utf16(script.status)}});
}

Answer::File Go2PIDFile(const Request& request, std::string_view session) {
  const std::u16string folder =
      services::ReadCentralInfoValue(u"Sessions/SessionFolder", services::kValueAttr,
                                     brask::GetTempFolder())
          .value;
  const uint32_t pid = platform::CurrentProcessId();
  return {services::Go2PIDFileName(folder, Utf16(session), standin::AppIDOf(request.name)),
          std::string(reinterpret_cast<const char*>(&pid), sizeof pid)};
}

}  // namespace

Answer DemoAnswer(const Request& request) {
  const std::u16string_view page = request.Page();
  if (page.empty()) return Home(request);
  if (page == u"hello") return Hello(request);
  if (page == u"echo") return Echo(request);
  if (page == u"token") return Page(request, kOK, kPlainText, Utf8(request.Command()));
  if (page == u"upload") return Upload(request);
  if (page == u"redirect") return Redirect(request);
  if (page == u"file") return NamedFile(request);
  if (page == u"busy") return {.blocks = ReplyBlock(request.record, standin::VLRStatus::Busy)};
  if (page == u"silent") return {};
  return Missing(request);
}

Answer ScriptedAnswer(const Request& request, const Script& script) {
  Answer answer;
  if (!script.go2pidSession.empty()) {
    answer.files.push_back(Go2PIDFile(request, script.go2pidSession));
    platform::CreateFolders(platform::FolderOf(answer.files.back().name));
  }
  if (script.maitreD || script.maitreDSize) {
    const std::u16string_view appID =
        platform::WithoutTrailingDelimiter(platform::FolderOf(request.name));
    answer.files.push_back({services::IPCOutFileName(appID, request.record.RefNo),
                            script.maitreD.value_or(""), script.maitreDSize});
  }

  std::optional<std::string> prologue = script.prologue;
  if (script.content || script.size) {
    const std::string content = script.content.value_or("");
    answer.files.push_back({request.ContentFile(), content, script.size});
    if (!prologue) prologue = Prologue(kOK, kPlainText, script.size.value_or(std::ssize(content)));
  }
  if (prologue && !script.noPrologue) answer.files.push_back({request.PrologueFile(), *prologue});

  answer.blocks = ReplyBlock(request.record, kOK.number).substr(0, script.tornBytes);
  for (const std::string& message : script.messages) {
    answer.blocks += standin::BlockOf(MessageText(request, script, message));
  }
  return answer;
}

Answer BadScriptAnswer(const Request& request, std::string_view reason) {
  return Page(request, kBadRequest, kPlainText, "Bad script: " + std::string(reason));
}

}  // namespace vlapp
