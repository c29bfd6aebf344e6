// Surroundings for a test, each undone by its destructor.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Log.h"

namespace test {

// A new, empty folder.
class TempFolder {
 public:
  TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();

  // The folder with its delimiter, followed by `relative`.
  std::u16string Path(std::u16string_view relative = {}) const;

  // Writes a file, creating its folders, and returns its full name.
  std::u16string Write(std::u16string_view relative, std::string_view bytes) const;

 private:
  std::u16string fPath;
};

// Raises when the file cannot be read.
std::string ReadBytes(std::u16string_view fileName);

// Sets an environment variable; an empty value removes it.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::u16string_view name, std::u16string_view value);
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment();

 private:
  std::u16string fName;
  std::u16string fFormerValue;
};

// The messages in the log files of a folder, oldest first, each as "kind text" in UTF-8 without its
// time, process and thread: "WARNING File not found: x".
std::vector<std::string> ReadLogMessages(std::u16string_view folder);

// Collects what this program logs.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();

  // As ReadLogMessages gives them.
  std::vector<std::string> Messages() const;

 private:
  TempFolder fFolder;
  platform::LogFileDestination fFormerDestination;
};

// Whether `condition` came true. The limit only ends a failing test; it measures nothing.
bool Eventually(const std::function<bool()>& condition,
                std::chrono::seconds limit = std::chrono::seconds(30));

// A name for a kernel object that no other test uses.
std::u16string UniqueName(std::u16string_view stem);

}  // namespace test
