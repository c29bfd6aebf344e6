// What the system tests share: ways to arrange a site, and to read what came of a request.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "system/Site.h"

namespace test {

using vlhost::Await;
using vlhost::Callback;
using vlhost::Delivery;
using vlhost::Outcome;
using vlhost::Request;

// With these, Submit returns when HttpExtensionProc has: the request is then answered, or waits.
inline constexpr int kNoWorkers = 0;

// The situation that a page with status 211 names; for any other response its status, in full.
std::string Verdict(const Outcome& outcome);

// A request that the instance never answers.
Request Unanswered();

bool IsReady(const std::future<Outcome>& outcome);

// Keeps threads, or the instance, waiting until the test lets them go, at the latest by ending.
class Barrier {
 public:
  ~Barrier() { Open(); }

  // For a script's holdUntilFile.
  std::string File() const;

  // For a client's source or sink.
  std::function<void()> Waiter() const;
  bool IsReached() const;

  void Open();

 private:
  TempFolder fFolder;
};

// Writes the cover file of "demo". A hub that runs already does not learn of it.
std::u16string WriteCoverFile(const Site& site, std::string_view since = "29-May-2018 14:30:05");

struct RequestFile {
  std::string folder;  // below "in"
  std::string name;
  std::string bytes;
  std::string text;  // in UTF-8, without the byte-order mark

  // The tokens of the NEW record, from "NEW" on.
  std::vector<std::string> Tokens() const;

  // "folder|page|session|command"
  std::string Route() const;

  // What stands between the [CGI] section and the [System] section.
  std::string Middle() const;
};

// Starts a site with no instance and a hub that leaves every request file where it is.
void StartCollecting(Site& site);

// Asks such a site, and takes the request file away. Empty when none was written.
RequestFile HandOff(const Site& site, Request request);

// The tokens of a text in which each is followed by "^ ".
std::vector<std::string> TokensOf(std::string_view text);

}  // namespace test
