// Whole text files, plain log files and file names. Safe on any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/File.h"

namespace brask {

// The writers let others only read meanwhile, and write mark and text in one call. They raise
// EFileStreamError when the file cannot be opened, and EWriteError, leaving what was written, when
// it does not take everything.

// The mark is written when the file is new or empty.
void AppendStringToFileUTF16(std::u16string_view fileName, std::u16string_view s);
void AppendStringToFileUTF8(std::u16string_view fileName, std::string_view s, bool withBOM);

// These replace an earlier file.
void WriteStringToFileUTF16(std::u16string_view fileName, std::u16string_view s);
void WriteStringToFileUTF8(std::u16string_view fileName, std::string_view s, bool withBOM);

// Appends a time-stamped UTF-16 line. Never raises: after three attempts the line is lost.
void AppendToLog(std::u16string_view fileName, std::u16string_view text);

// The message of the last failed attempt since AppendToLog was last called, on any thread.
std::u16string AppendToLogLastError();

void LogToTestingLog(std::u16string_view kind, std::u16string_view where, std::u16string_view text);

// The text in a file's bytes: UTF-16LE or UTF-8 after their marks; without a mark UTF-8, in which
// bytes that are not UTF-8 become "?". UTF8TextOfFileBytes does not check bytes after a UTF-8 mark.
std::u16string TextOfFileBytes(std::string_view bytes);
std::string UTF8TextOfFileBytes(std::string bytes);

// Opens a file for reading. Null when it is missing or a folder; raises EFileStreamError when it is
// there but cannot be opened.
std::unique_ptr<platform::FileStream> OpenIfPresent(std::u16string_view fileName,
                                                    platform::FileShare share);

// The loaders open the file once and read it once, letting others only read meanwhile. They count a
// folder as a missing file, and a file of 2 GB or more as unreadable.

// Nothing for a missing file. Raises EStreamError for an unreadable one (EFileStreamError when it
// cannot be opened).
std::optional<std::string> LoadFileBytes(std::u16string_view fileName);

// Empty for a missing file. Raises as LoadFileBytes does.
std::u16string StringLoadFromFile(std::u16string_view fileName);

// Empty, and logged, for a missing or unreadable file.
std::string UTF8StringLoadFromFile(std::u16string_view fileName);

// The default for a missing file; empty, and logged, for an unreadable one.
std::u16string StringLoadFromFileDef(std::u16string_view fileName, std::u16string_view defaultText);
std::string UTF8StringLoadFromFileDef(std::u16string_view fileName, std::string_view defaultText);

// What follows the first two bytes, as UTF-16LE; others may write meanwhile. Empty for a missing
// file; empty, with a line in the testing log, for an unreadable one.
std::u16string UTF16StringLoadFromUTF16File(std::u16string_view fileName);

// Both end in a delimiter. GetTempFolder is the first that is set of TEMP, TMP and the system's.
std::u16string GetWindowsTempPath();
std::u16string GetTempFolder();

// Whether the name starts with a drive or a delimiter.
bool IsAbsolutePath(std::u16string_view name);

// A format with one "%d" for a full file name: "report_x.txt" becomes "report_%dx.txt" and "report"
// becomes "report%d.tmp", both in the temporary folder. A name with a "%" is a format already.
std::u16string MakeNumberedFileTemplate(std::u16string_view nameTemplate);

// The name, by that format, of a number that has no file; it is not reserved. Raises EConvertError
// when the format does not hold exactly one placeholder.
std::u16string UniqueNumberedFileName(std::u16string_view nameTemplate);

}  // namespace brask
