#include "link/Request.h"

#include <algorithm>

#include "Brask/ucFile.h"
#include "Brask/ucString.h"
#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "services/vlxpGlobal.h"
#include "services/vlxpUtilsFiles.h"

namespace standin {
namespace {

constexpr size_t kNotFound = std::u16string_view::npos;

// The lines between a section's header and the next one.
std::vector<std::u16string_view> LinesOf(std::u16string_view text, std::u16string_view section) {
  std::vector<std::u16string_view> lines;
  for (bool inside = false; !text.empty();) {
    const std::u16string_view line = text.substr(0, text.find(platform::kCrLf));
    text.remove_prefix(std::min(text.size(), line.size() + platform::kCrLf.size()));
    if (!inside) {
      inside = line == section;
    } else if (line.starts_with(u'[')) {
      break;
    } else {
      lines.push_back(line);
    }
  }
  return lines;
}

// An entry is "field=[file] size type [client's name]", and the folder's name may hold "] " too.
std::optional<std::u16string_view> FileOfEntry(std::u16string_view entry) {
  const std::u16string_view rest = brask::SplitString(entry, u"=[").right;
  for (size_t end = rest.find(u"] "); end != kNotFound; end = rest.find(u"] ", end + 1)) {
    if (platform::FileExists(rest.substr(0, end))) return rest.substr(0, end);
  }
  return std::nullopt;
}

std::u16string ReplyFileBase(const services::TvlipcNewRec& record) {
  return services::IPCFileBaseName(record.ReplyToRPID, record.RunnerKey, record.RunnerSlot,
                                   record.RefNo);
}

}  // namespace

std::u16string InFolder() { return services::GetIPCFolder() + u"in\\"; }

std::u16string AppIDOf(std::u16string_view name) {
  return platform::LowerCase(platform::WithoutTrailingDelimiter(platform::FolderOf(name)));
}

std::optional<Request> Request::Take(std::u16string_view name) try {
  const std::u16string file = InFolder().append(name);
  const std::optional<std::string> bytes = brask::LoadFileBytes(file);
  if (!bytes || !platform::RemoveFile(file)) return std::nullopt;

  Request request{.name = std::u16string(name), .text = brask::TextOfFileBytes(*bytes)};
  const auto input = request.Value(u"[Velmor]", u"Input");
  if (!input || !request.record.SIFromString(*input)) return std::nullopt;
  return request;
} catch (const platform::EStreamError&) {
  return std::nullopt;
}

std::optional<std::u16string_view> Request::Value(std::u16string_view section,
                                                  std::u16string_view key) const {
  for (const std::u16string_view line : LinesOf(text, section)) {
    if (line.starts_with(key) && line.substr(key.size()).starts_with(u'=')) {
      return line.substr(key.size() + 1);
    }
  }
  return std::nullopt;
}

std::u16string_view Request::Command() const {
  return Value(u"[VLCommand]", u"VLCommand").value_or(services::GetVLString30(record.WorkCmd));
}

std::vector<std::u16string> Request::Uploads() const {
  std::vector<std::u16string> files;
  for (const std::u16string_view entry : LinesOf(text, u"[Form File]")) {
    if (const auto file = FileOfEntry(entry)) files.emplace_back(*file);
  }
  return files;
}

void Request::RemoveUploads() const {
  for (const std::u16string& file : Uploads()) platform::RemoveFile(file);
}

std::u16string Request::PrologueFile() const {
  return ReplyFileBase(record).append(services::kPrologueExtension);
}

std::u16string Request::ContentFile() const {
  return ReplyFileBase(record).append(services::kContentExtension);
}

}  // namespace standin
