/*
 * Starts a program with pipes as its standard input and output, and exchanges lines with it. The
 * child is created suspended, put into a job that kills its processes when closed, and only then
 * resumed. The State owns the job, the process and this side's pipe ends, and kills a child that
 * is still running when it is destroyed.
 */
#include <algorithm>
#include <array>

#include "platform/LineBuffer.h"
#include "platform/Programs.h"
#include "platform/win32/Handle.h"
#include "platform/win32/Wide.h"

namespace platform {
namespace {

constexpr UINT kKilledExitCode = 137;  // as on Linux

struct Pipe {
  OwnedHandle reader;
  OwnedHandle writer;
};

Pipe MakePipe() {
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  // Without security attributes neither end is inheritable; the child gets copies that are.
  Check(CreatePipe(&reader, &writer, nullptr, 0));
  return {OwnedHandle(reader), OwnedHandle(writer)};
}

// Null when `handle` is none, as the error output of a service is.
OwnedHandle InheritableCopy(HANDLE handle) {
  HANDLE copy = nullptr;
  DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                  DUPLICATE_SAME_ACCESS);
  return OwnedHandle(copy);
}

// Its processes die when its handle is closed, which the end of this process does too.
OwnedHandle MakeJob() {
  OwnedHandle job = Own(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  Check(SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                sizeof limits));
  return job;
}

// Backslashes are literal except in front of a quote, where they are doubled.
std::u16string Quoted(std::u16string_view argument) {
  std::u16string quoted = u"\"";
  size_t backslashes = 0;
  for (const char16_t c : argument) {
    // For a\"b, one backslash is pending at the quote, so two more are added: the result is
    // "a\\\"b", which the child reads as a\"b again.
    if (c == u'"') quoted.append(backslashes + 1, u'\\');
    backslashes = c == u'\\' ? backslashes + 1 : 0;
    quoted += c;
  }
  return quoted.append(backslashes, u'\\') + u'"';
}

std::wstring CommandLine(std::u16string_view program,
                         const std::vector<std::u16string>& arguments) {
  std::u16string line = Quoted(program);
  // Done before the arguments are added, so slashes in those stay as they are.
  std::replace(line.begin(), line.end(), u'/', u'\\');
  for (const std::u16string& argument : arguments) line += u' ' + Quoted(argument);
  return Wide(line);
}

// The child inherits its standard handles and no others. Those of named objects are inheritable
// too, and would keep the objects alive.
PROCESS_INFORMATION StartSuspended(std::wstring commandLine, HANDLE input, HANDLE output) {
  const std::array owned{InheritableCopy(input), InheritableCopy(output),
                         InheritableCopy(GetStdHandle(STD_ERROR_HANDLE))};
  std::array handles{owned[0].get(), owned[1].get(), owned[2].get()};
  const size_t handleCount = handles.back() != nullptr ? handles.size() : handles.size() - 1;

  SIZE_T size = 0;
  // This call fails by design and just reports the size needed, so its result is not checked.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<std::byte> storage(size);
  auto* const list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  Check(InitializeProcThreadAttributeList(list, 1, 0, &size));
  // Declared after `storage` and `handles`, so the list is deleted while both still exist. The
  // list keeps a pointer to the handles and does not copy them.
  const std::unique_ptr<_PROC_THREAD_ATTRIBUTE_LIST, decltype(&DeleteProcThreadAttributeList)>
      listOwner(list, &DeleteProcThreadAttributeList);
  Check(UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                  handleCount * sizeof(HANDLE), nullptr, nullptr));

  STARTUPINFOEXW startup{.StartupInfo = {.cb = sizeof startup,
                                         .dwFlags = STARTF_USESTDHANDLES,
                                         .hStdInput = handles[0],
                                         .hStdOutput = handles[1],
                                         .hStdError = handles[2]},
                         .lpAttributeList = list};
  PROCESS_INFORMATION started{};
  // CreateProcessW may write into the command line, so it gets this function's own string.
  Check(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, /*bInheritHandles=*/TRUE,
                       CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                       &startup.StartupInfo, &started));
  return started;
}

}  // namespace

struct ChildProcess::State {
  ~State() {
    // Null when starting the child failed.
    if (process) Kill();
  }

  void Kill() const {
    TerminateProcess(process.get(), kKilledExitCode);
    // TerminateProcess returns before the process has ended. For one that ended earlier, both
    // calls return at once.
    WaitForSingleObject(process.get(), INFINITE);
  }

  OwnedHandle job = MakeJob();
  OwnedHandle process;
  uint32_t pid = 0;
  OwnedHandle input;
  OwnedHandle output;
  // A read that succeeds with 0 bytes comes from an empty write and is not the end, so it is
  // repeated. ReadFile fails once the writing ends are closed, and 0 then reports the end.
  LineBuffer lines{[this](std::span<char> to) -> size_t {
    DWORD count = 0;
    while (count == 0 && ReadFile(output.get(), to.data(), to.size(), &count, nullptr)) continue;
    return count;
  }};
};

ChildProcess::ChildProcess(std::u16string_view program,
                           const std::vector<std::u16string>& arguments)
    : fState(std::make_unique<State>()) {
  // The child's ends close when this constructor is left. If the writer stayed open here, reading
  // the output would never come to an end.
  Pipe input = MakePipe();
  Pipe output = MakePipe();
  const PROCESS_INFORMATION started =
      StartSuspended(CommandLine(program, arguments), input.reader.get(), output.writer.get());
  const OwnedHandle thread(started.hThread);
  // Stored before the next check, so that a failure there destroys the State and with it the
  // suspended child.
  fState->process.reset(started.hProcess);
  fState->pid = started.dwProcessId;
  fState->input = std::move(input.writer);
  fState->output = std::move(output.reader);
  // Had the child run before this, processes it started could be outside the job.
  Check(AssignProcessToJobObject(fState->job.get(), started.hProcess));
  ResumeThread(thread.get());
}

ChildProcess::~ChildProcess() = default;

uint32_t ChildProcess::Pid() const { return fState->pid; }

std::optional<std::string> ChildProcess::ReadLine() { return fState->lines.ReadLine(); }

void ChildProcess::WriteLine(std::string_view line) {
  const std::string whole = std::string(line) + '\n';
  DWORD written = 0;
  WriteFile(fState->input.get(), whole.data(), whole.size(), &written, nullptr);
}

int ChildProcess::Wait() {
  // Closing the input tells the child that no more lines will come. The output is read to its end
  // before the wait, because a child blocked on a full pipe would never exit.
  fState->input.reset();
  fState->lines.ReadToEnd();
  WaitForSingleObject(fState->process.get(), INFINITE);
  DWORD exitCode = 0;
  Check(GetExitCodeProcess(fState->process.get(), &exitCode));
  return static_cast<int>(exitCode);
}

void ChildProcess::Kill() { fState->Kill(); }

}  // namespace platform
