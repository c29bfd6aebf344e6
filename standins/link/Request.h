// Request files, from the side that takes them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/vlxpCommTypes.h"

namespace standin {

// The folder "in", with its delimiter. A request's name is relative to it: "demo\http-....in".
std::u16string InFolder();

// The folder in a request's name, in lower case.
std::u16string AppIDOf(std::u16string_view name);

struct Request {
  // Reads a finished request file and deletes it. Nothing when another was first, or holds the
  // file, or when it is no request.
  static std::optional<Request> Take(std::u16string_view name);

  // The value of the first line with that key in a section, such as "[CGI]". A view of `text`.
  std::optional<std::u16string_view> Value(std::u16string_view section,
                                           std::u16string_view key) const;

  std::u16string_view Page() const { return services::GetVLString35(record.WorkPageID); }
  std::u16string_view Command() const;

  // The temporary files of [Form File] that exist, in order.
  std::vector<std::u16string> Uploads() const;
  void RemoveUploads() const;

  std::u16string PrologueFile() const;
  std::u16string ContentFile() const;

  std::u16string name;
  std::u16string text;  // without its byte-order mark
  services::TvlipcNewRec record;
};

}  // namespace standin
