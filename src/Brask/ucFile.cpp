#include "Brask/ucFile.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <utility>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/QM_LoggingBase.h"
#include "Brask/QM_UTF8StringUtils.h"
#include "Brask/ucString.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/Waits.h"

namespace brask {
namespace {

using platform::Concat;
using platform::FileMode;
using platform::FileShare;
using platform::FileStream;
using platform::Format;

constexpr int64_t kLargestFile = INT32_MAX;

std::string_view UTF8Mark(bool withBOM) { return withBOM ? kUTF8BOM : std::string_view(); }

// One call, so that a reader never finds the mark without its text.
void WriteMarked(FileStream& file, std::string_view mark, std::string_view bytes) {
  std::string all;
  all.reserve(mark.size() + bytes.size());
  file.WriteBuffer(all.append(mark).append(bytes));
}

void AppendToFile(std::u16string_view fileName, std::string_view mark, std::string_view bytes) {
  FileStream file(fileName, FileMode::OpenOrCreate, FileShare::Read);
  const bool isEmpty = file.Seek(0, platform::SeekOrigin::End) == 0;
  WriteMarked(file, isEmpty ? mark : std::string_view(), bytes);
}

void ReplaceFile(std::u16string_view fileName, std::string_view mark, std::string_view bytes) {
  auto file = FileStream::TryOpen(fileName, FileMode::CreateNew, FileShare::Read);
  if (!file) {
    platform::RemoveFile(fileName);
    file = std::make_unique<FileStream>(fileName, FileMode::Create, FileShare::Read);
  }
  WriteMarked(*file, mark, bytes);
}

std::string ReadUpTo(FileStream& file, size_t count) {
  std::string bytes(count, '\0');
  bytes.resize(file.Read(bytes.data(), count));
  return bytes;
}

[[noreturn]] void RefuseLargeFile(FileStream& file, int64_t size) {
  const std::u16string text =
      HasUTF8BOM(ReadUpTo(file, kUTF8BOM.size()))
          ? Concat(u"UTF8StringLoadFromFile", u"DataSize ", size - std::ssize(kUTF8BOM))
          : Concat(u"StringLoadFromFile", u"AStream.Size ", size);
  const std::u16string message = Format(u"%s greater than %d", text, kLargestFile);
  LogWarning(message);
  throw platform::EReadError(message);
}

std::optional<std::string> ReadWholeFile(std::u16string_view fileName, FileShare share) {
  const auto file = OpenIfPresent(fileName, share);
  if (!file) return std::nullopt;
  const int64_t size = file->GetSize();
  if (size > kLargestFile) RefuseLargeFile(*file, size);
  std::string bytes(size, '\0');
  file->ReadBuffer(bytes.data(), bytes.size());
  return bytes;
}

// Nothing for a missing file; no bytes for one that cannot be read.
std::optional<std::string> LoadOrLog(std::u16string_view fileName, std::u16string_view routine) {
  try {
    return LoadFileBytes(fileName);
  } catch (const std::exception& error) {
    LogMethodException({}, routine, error);
    return std::string();
  }
}

std::optional<std::string> LoadUTF8Text(std::u16string_view fileName) {
  std::optional<std::string> bytes = LoadOrLog(fileName, u"UTF8StringLoadFromFile");
  if (!bytes) return std::nullopt;
  return UTF8TextOfFileBytes(std::move(*bytes));
}

std::u16string TextAfterUTF16Mark(std::string_view bytes) {
  return platform::Utf16FromBytes(bytes.substr(std::min(bytes.size(), kUTF16LEBOM.size())));
}

struct LastLogError {
  std::mutex lock;
  std::u16string text;
};

LastLogError& TheLastLogError() {
  static LastLogError error;
  return error;
}

void SetLastLogError(std::u16string text) {
  const std::lock_guard guard(TheLastLogError().lock);
  TheLastLogError().text = std::move(text);
}

// Random, so that writers that met do not meet again.
void PauseBriefly() {
  std::minstd_rand random(platform::TickCount() ^ platform::CurrentThreadId());
  platform::SleepFor(std::chrono::milliseconds(random() % 60));
}

}  // namespace

void AppendStringToFileUTF16(std::u16string_view fileName, std::u16string_view s) {
  AppendToFile(fileName, kUTF16LEBOM, platform::BytesOf(s));
}

void AppendStringToFileUTF8(std::u16string_view fileName, std::string_view s, bool withBOM) {
  AppendToFile(fileName, UTF8Mark(withBOM), s);
}

void WriteStringToFileUTF16(std::u16string_view fileName, std::u16string_view s) {
  ReplaceFile(fileName, kUTF16LEBOM, platform::BytesOf(s));
}

void WriteStringToFileUTF8(std::u16string_view fileName, std::string_view s, bool withBOM) {
  ReplaceFile(fileName, UTF8Mark(withBOM), s);
}

void AppendToLog(std::u16string_view fileName, std::u16string_view text) {
  constexpr int kAttempts = 3;
  SetLastLogError({});
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    try {
      LogFileWriteHooks.RunAround([&] {
        const std::u16string time = platform::DateTimeToText(platform::LocalNow());
        AppendStringToFileUTF16(fileName, Concat(time, u' ', text, platform::kCrLf));
      });
      return;
    } catch (const platform::EFileStreamError& error) {
      PauseBriefly();
      SetLastLogError(platform::MessageOf(error));
    } catch (const std::exception& error) {
      SetLastLogError(platform::MessageOf(error));
    }
  }
}

std::u16string AppendToLogLastError() {
  const std::lock_guard guard(TheLastLogError().lock);
  return TheLastLogError().text;
}

void LogToTestingLog(std::u16string_view kind, std::u16string_view where,
                     std::u16string_view text) {
  WriteTestingLogLine(kind, where, text);
}

std::u16string TextOfFileBytes(std::string_view bytes) {
  if (HasUTF16LEBOM(bytes)) return TextAfterUTF16Mark(bytes);
  if (HasUTF8BOM(bytes)) return platform::Utf16(bytes.substr(kUTF8BOM.size()));
  return platform::Utf16(bytes, u'?');
}

std::string UTF8TextOfFileBytes(std::string bytes) {
  if (!HasUTF8BOM(bytes)) return platform::Utf8(TextOfFileBytes(bytes));
  bytes.erase(0, kUTF8BOM.size());
  return bytes;
}

std::unique_ptr<FileStream> OpenIfPresent(std::u16string_view fileName, FileShare share) {
  if (auto file = FileStream::TryOpen(fileName, FileMode::Read, share)) return file;
  if (platform::IsNotFoundError(platform::SystemErrorCode()) || !platform::FileExists(fileName)) {
    return nullptr;
  }
  // Raises with the reason, unless that has passed.
  return std::make_unique<FileStream>(fileName, FileMode::Read, share);
}

std::optional<std::string> LoadFileBytes(std::u16string_view fileName) {
  return ReadWholeFile(fileName, FileShare::Read);
}

std::u16string StringLoadFromFile(std::u16string_view fileName) {
  return TextOfFileBytes(LoadFileBytes(fileName).value_or(""));
}

std::string UTF8StringLoadFromFile(std::u16string_view fileName) {
  if (auto text = LoadUTF8Text(fileName)) return std::move(*text);
  LogWarning(Concat(u"File not found: ", fileName));
  return {};
}

std::u16string StringLoadFromFileDef(std::u16string_view fileName,
                                     std::u16string_view defaultText) {
  const std::optional<std::string> bytes = LoadOrLog(fileName, u"StringLoadFromFileDef");
  return bytes ? TextOfFileBytes(*bytes) : std::u16string(defaultText);
}

std::string UTF8StringLoadFromFileDef(std::u16string_view fileName, std::string_view defaultText) {
  if (auto text = LoadUTF8Text(fileName)) return std::move(*text);
  return std::string(defaultText);
}

std::u16string UTF16StringLoadFromUTF16File(std::u16string_view fileName) {
  try {
    return TextAfterUTF16Mark(ReadWholeFile(fileName, FileShare::ReadWrite).value_or(""));
  } catch (const std::exception& error) {
    LogToTestingLog(u"exception", u"UTF16StringLoadFromUTF16File", platform::MessageOf(error));
    return {};
  }
}

}  // namespace brask
