/*
 * Arranges situations for the system tests and reduces responses and request files to short texts
 * that can be compared. HandOff asks a site prepared by StartCollecting, whose hub leaves request
 * files alone, then finds the file, decodes it and removes it. RequestFile picts out its parts on
 * demand. Barrier signals through files, so it can hold threads and other processes alike.
 */
#include "system/Checks.h"

#include <chrono>

#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Text.h"

namespace test {

using platform::Concat;
using platform::Utf8;

std::string Verdict(const Outcome& outcome) {
  const auto situation = outcome.HeaderValue("X-Status-Situation");
  // A 211 response without the header yields "211 System Status" itself.
  return situation && outcome.rawStatus == "211 System Status" ? *situation : outcome.rawStatus;
}

Request Unanswered() { return Scripted({.messages = {}}); }

bool IsReady(const std::future<Outcome>& outcome) {
  return outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

std::string Barrier::File() const { return Utf8(fFolder.Path(u"open")); }

std::function<void()> Barrier::Waiter() const {
  // The path is captured by value, not the barrier, so a waiter may outlive the barrier: a folder
  // that has gone counts as open.
  return [folder = fFolder.Path()] {
    const auto isOpen = [&] {
      return platform::FileExists(folder + u"open") || !platform::FolderExists(folder);
    };
    // The mark would bring back the folder of a barrier that has gone, and so shut it again.
    if (platform::FolderExists(folder)) platform::CreateFolders(folder + u"reached");
    Eventually(isOpen, std::chrono::minutes(2));
  };
}

bool Barrier::IsReached() const { return platform::FolderExists(fFolder.Path(u"reached")); }

void Barrier::Open() { fFolder.Write(u"open", ""); }

std::u16string WriteCoverFile(const Site& site, std::string_view since) {
  return site.Config().WriteData(u"covers\\demo\\VLCoverPageInfo-demo.xml",
                                 "<CoverPageInfo><CoveredOnAt value=\"" + std::string(since) +
                                     R"("/><ExpectedMinutes value="45"/>)"
                                     R"(<Reason value="Stocktaking"/></CoverPageInfo>)");
}

std::vector<std::string> TokensOf(std::string_view text) {
  std::vector<std::string> tokens;
  // "NEW^ a^ ^ " gives "NEW", "a" and an empty token. Text after the last "^ " is dropped.
  for (size_t end = 0; (end = text.find("^ ")) != text.npos; text.remove_prefix(end + 2)) {
    tokens.emplace_back(text.substr(0, end));
  }
  return tokens;
}

std::vector<std::string> RequestFile::Tokens() const {
  // The value of the first key, up to the end of its line.
  const size_t begin = text.find('=') + 1;
  return TokensOf(text.substr(begin, text.find("\r\n", begin) - begin));
}

std::string RequestFile::Route() const {
  if (name.empty()) return {};
  const std::vector<std::string> tokens = Tokens();
  // The expectation does not stop the function; with too few tokens, at() raises instead of
  // reading past the end.
  EXPECT_EQ(tokens.size(), 17) << text;
  return folder + "|" + tokens.at(9) + "|" + tokens.at(10) + "|" + tokens.at(11);
}

std::string RequestFile::Middle() const {
  // From the first blank line to the last "[System]", so posted text that contains the same
  // heading does not cut the result short.
  const size_t begin = text.find("\r\n\r\n") + 4;
  return text.substr(begin, text.rfind("[System]\r\n") - begin);
}

void StartCollecting(Site& site) {
  site.StartHub({.ignoresRequests = true});
  site.Load();
}

RequestFile HandOff(const Site& site, Request request) {
  const std::string verdict = Verdict(site.Ask(std::move(request)));
  RequestFile file;
  platform::CreateFolders(site.IpcPath(u"in"));
  for (const std::u16string& folder : platform::ListFolders(site.IpcPath(u"in"))) {
    for (const std::u16string& name : site.IpcFiles(u"in\\" + folder)) {
      // The name is still empty at the first file; any further file fails the test.
      EXPECT_EQ(file.name, "") << "a second request file";
      const std::u16string path = site.IpcPath(Concat(u"in\\", folder, u'\\', name));
      file = {Utf8(folder), Utf8(name), ReadBytes(path)};
      // Drops the byte-order mark, which is one UTF-16 unit.
      file.text = Utf8(platform::Utf16FromBytes(file.bytes).substr(1));
      // Removed so that the next call finds only its own file.
      platform::RemoveFile(path);
    }
  }
  // The response must agree with the folder: with a file the application is known but not running,
  // without one it is not defined.
  EXPECT_EQ(verdict, file.name.empty() ? "404 AppNotDefined" : "AppNotRunning");
  return file;
}

}  // namespace test
