// SOAP and WSDL requests, which name their application in the path and not in the query string.
#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/ucString.h"
#include "Brask/ucSystem.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "vlrun/runUtilForms.h"
#include "vlrun/vlRunner.h"

namespace vlrun {
namespace {

using platform::Concat;

constexpr std::u16string_view kSOAPPage = u"dosoap";
constexpr std::u16string_view kSOAPExtension = u"soap";
constexpr std::u16string_view kDefaultExtension = u"html";

// Far more than any number needs. The session goes into the query string, and so into pages.
constexpr size_t kLongestSOAPID = 64;

struct SOAPPath {
  std::u16string_view appID;
  std::u16string_view extension;
  std::u16string_view rest;
};

// The forms are a/b/AppID/ext/rest, a/b/AppID/ext, AppID/ext/rest, AppID/ext and AppID.
SOAPPath SplitSOAPPath(std::u16string_view path, const AppList& apps) {
  const auto listed = [&apps](std::u16string_view appID, AppIDLocation location) {
    return apps.QuickIsValidAppID(appID, location) != kUnknownAppIDNum;
  };
  SOAPPath parts;
  bool plausible = true;
  if (const brask::Split4 four = brask::SplitString4(path, u"/"); four.found) {
    const brask::Split last = brask::SplitString(four.d, u"/");
    parts = {four.c, last.left, last.right};
    plausible = listed(parts.appID, AppIDLocation::LongSOAPPath);
  } else if (const brask::Split3 three = brask::SplitString3(path, u"/"); three.found) {
    parts = {three.a, three.b, three.c};
  } else {
    const brask::Split two = brask::SplitString(path, u"/");
    parts = {two.left, two.right};
    plausible =
        listed(parts.appID, two.found ? AppIDLocation::ShortSOAPPath : AppIDLocation::BareSOAPPath);
  }
  if (plausible && parts.extension.empty()) parts.extension = kDefaultExtension;
  return parts;
}

// Fills in the job's route when its path is one of a SOAP request.
bool ParseSOAPPath(TvlRunnerJob& job, const AppList& apps) {
  const SOAPPath path = SplitSOAPPath(std::u16string_view(job.fRawPathInfo).substr(1), apps);
  std::u16string_view session = job.fSOAPSession;
  if (path.extension == u"wsdl" || path.extension == kDefaultExtension ||
      path.extension == u"inspection.wsil") {
    job.fSOAPAppProcessID.clear();
    session = u"0";
  } else if (path.extension != kSOAPExtension) {
    return false;
  }

  job.fAppID = path.appID;
  job.fCmd = Concat(path.extension, u'.', path.rest);
  job.fRawQueryString = Concat(path.appID, u':', kSOAPPage, u':', session, u':', job.fCmd);
  if (session.find(u'.') != session.npos) brask::LogWarning(u"Dot in session number");

  services::TvlipcNewRec& request = job.scheduleInput;
  services::SetVLString35(request.WorkPageID, kSOAPPage);
  services::SetVLString10(request.WorkSession, session);
  services::SetVLString30(request.WorkCmd, job.fCmd);
  const auto pid = static_cast<uint32_t>(platform::ParseInt(job.fSOAPAppProcessID).value_or(0));
  if (brask::IsProcessRunning(pid)) request.WorkAskForPID = pid;
  return true;
}

// The text of the next element `name` in the envelope, which then begins after it.
std::u16string TakeSOAPID(std::string_view& envelope, const std::string& name) {
  const std::string opening = "<" + name + R"( xsi:type="xsd:unsignedInt">)";
  const size_t tag = envelope.find(opening);
  if (tag == envelope.npos) return {};
  const size_t begin = tag + opening.size();
  const size_t end = envelope.find("</" + name + ">", begin);
  if (end == envelope.npos) return {};
  const std::string_view id = envelope.substr(begin, end - begin);
  envelope.remove_prefix(end);
  return platform::AnsiToUtf16(id.substr(0, kLongestSOAPID));
}

void ExtractSOAPIDs(TvlRunnerJob& job, std::string_view envelope) {
  job.fSOAPAppProcessID = TakeSOAPID(envelope, "ProcessID");
  job.fSOAPSession = TakeSOAPID(envelope, "SessionID");
}

}  // namespace

bool TVelmorRunner::IsSOAPRequest(TvlRunnerJob& job, RequestBody& body) const {
  if (job.fRawPathInfo.empty()) return false;
  const bool mentionsSOAP = job.fRawPathInfo.find(kSOAPExtension) != std::u16string::npos;
  // An upload is no envelope, and reading it here would take it past its time limit.
  if (mentionsSOAP && !IsMultiPart(job.fContentType)) ExtractSOAPIDs(job, body.Whole());
  return ParseSOAPPath(job, Apps()) || mentionsSOAP;
}

}  // namespace vlrun
