// A reply as a test prescribes it, in the request itself. standins/README.md has the text form.
//
//   Script{.content = "abc"}                                     an ordinary reply
//   Script{.status = "VLR-16"}                                   a status and no files
//   Script{.content = "abc", .messages = {kReply, kReply}}       doubled
//   Script{.content = "abc", .messages = {Record({.key = "9"}), kReply}}   forged, then true
//   Script{.messages = {}}                                       none
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vlapp {

// The request header that carries a script.
inline constexpr char kScriptHeader[] = "X-Script";

// In a message: the request's own REPLY record, with the script's status.
inline constexpr char kReply[] = "{reply}";

// The tokens of a REPLY record. A default stands for the request's own value.
struct RecordTokens {
  std::string pid = "{pid}";
  std::string key = "{key}";
  std::string ref = "{ref}";
  std::string address = "{address}";
  std::string status = "{status}";
};

// A record for a message. Several in one message are joined with +.
std::string Record(const RecordTokens& tokens);

struct Script {
  std::string status = "200";           // any token
  std::optional<std::string> prologue;  // by default the ordinary one, if there is content
  bool noPrologue = false;
  std::optional<std::string> content;
  std::optional<int64_t> size;  // of the content file, which is cut or filled up with zeros
  std::optional<std::string> maitreD;
  std::optional<int64_t> maitreDSize;  // of the MaitreD file, which is cut or filled up with zeros
  std::string go2pidSession;           // is tied to the answering instance
  int32_t delayMS = 0;
  std::string holdUntilFile;  // in UTF-8; nothing is written or sent before that file exists
  int32_t tornBytes = 0;      // so much of a block goes before the messages
  std::vector<std::string> messages = {kReply};  // each at most 159 characters when filled in

  // The header's value.
  std::string ToText() const;
  // Raises for an unknown name and for a number that is out of range.
  static Script FromText(std::string_view text);
};

}  // namespace vlapp
