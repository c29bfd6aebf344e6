// What the stand-ins, the tests and the benchmarks need of the system. The runner calls none of it,
// so none of it is linked into the DLL.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// ".exe" and ".dll" on Windows; nothing and ".so" on Linux.
extern const std::u16string_view kProgramSuffix;
extern const std::u16string_view kLibrarySuffix;

// The arguments of main, without the program's name.
std::vector<std::u16string> ProgramArguments(int argc, char** argv);

// The full form of a name that may be relative to the current folder.
std::u16string FullPathOf(std::u16string_view name);

// A library loaded by file name, and unloaded with this object.
class Library {
 public:
  // Raises Exception with the name and the reason.
  explicit Library(std::u16string_view fileName);
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library();

  // Null when the library has no such export.
  template <typename Function>
  Function Export(const char* name) const {
    return reinterpret_cast<Function>(FindExport(name));
  }

 private:
  void* FindExport(const char* name) const;

  void* fHandle;
};

// A program that we started. It shares our environment and error output, and does not outlive this
// object or this process. One thread at a time may use it.
class ChildProcess {
 public:
  // Raises EOSError.
  ChildProcess(std::u16string_view program, const std::vector<std::u16string>& arguments);
  ~ChildProcess();

  uint32_t Pid() const;

  // The next line of its standard output, without the line end. Nothing once that is closed.
  std::optional<std::string> ReadLine();

  // Writes a line to its standard input.
  void WriteLine(std::string_view line);

  // Closes its standard input, waits for its end and gives its exit code. Unread lines stay
  // readable.
  int Wait();

  // Ends it without warning, and waits until it is gone.
  void Kill();

 private:
  struct State;
  std::unique_ptr<State> fState;
};

// Tells when files appear in a folder, or in the folders directly below it; and, when asked, also
// when they are removed or moved away.
class FolderWatcher {
 public:
  enum class Reports { Arrivals, AlsoRemovals };

  // Raises EOSError.
  explicit FolderWatcher(std::u16string_view folder, Reports reports = Reports::Arrivals);
  ~FolderWatcher();

  // Blocks until something was created, written or moved there (or removed or moved away, if
  // asked) since the last call, and gives the names relative to the folder ("sub\name"). The list
  // is empty when the system has lost track or a sub-folder is new, so that the caller must look at
  // everything. Nothing after Cancel, or once the folder itself is gone.
  //
  // Linux reports a file when its writer has closed it. Windows may report it several times, and
  // while the writer still holds it; no report of the closing need follow.
  std::optional<std::vector<std::u16string>> Wait();

  // Safe on any thread.
  void Cancel();

 private:
  struct State;
  std::unique_ptr<State> fState;
};

struct ResourceUsage {
  std::chrono::nanoseconds cpuTime{};  // of all threads
  uint64_t residentBytes = 0;
  uint64_t peakResidentBytes = 0;
  // What the heap has handed out and not taken back, touched or not, and the most of it since the
  // last call of CountHeapOf; what CountHeapOf says is counted. Signed, since a block that was
  // taken before the counting began may be given back after it.
  int64_t heapBytes = 0;
  int64_t peakHeapBytes = 0;
  uint32_t handles = 0;  // Wine does not count them
  uint32_t threads = 0;
};

// Of this process.
ResourceUsage CurrentResourceUsage();

// Makes ResourceUsage count the heap that the loaded module `moduleName` (a file name, with or
// without its folder) takes memory from, and starts its peak again at what the heap holds now.
//
// On Windows it counts what the module takes from the C runtime's heap, through the malloc, calloc,
// realloc, free and _strdup that it imports, and what it commits through VirtualAlloc and
// VirtualFree, from the first call for that module on, and stays until the module is unloaded; what
// other modules take is not counted. On Linux it counts what the global operator new hands out in
// the whole process, the module's or not, and what this layer commits beside it, such as a
// ReservedBuffer's pages, from the start of the program; only a program that links
// platform_heap_count counts it, and elsewhere both are 0.
//
// On Windows it raises Exception when the module is not loaded, or imports none of those
// functions. Safe on any thread; a block taken while the counting begins may escape it.
void CountHeapOf(std::u16string_view moduleName);

}  // namespace platform
