#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <future>
#include <thread>

#include "platform/LineBuffer.h"
#include "platform/Programs.h"
#include "platform/Text.h"
#include "platform/linux/Descriptor.h"
#include "platform/linux/NativePath.h"

namespace platform {
namespace {

constexpr int kSignalExitBase = 128;  // as shells report it

struct Channel {
  Descriptor reader;
  Descriptor writer;
};

Channel MakePipe() {
  std::array<int, 2> ends{};
  Checked(pipe2(ends.data(), O_CLOEXEC));
  return {Descriptor(ends[0]), Descriptor(ends[1])};
}

// Unlike a pipe, a socket can be written without a SIGPIPE when its reader is gone.
Channel MakeSocketPair() {
  std::array<int, 2> ends{};
  Checked(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()));
  return {Descriptor(ends[0]), Descriptor(ends[1])};
}

// All that the child needs, made beforehand: between fork and exec it may not allocate.
struct Launch {
  std::vector<char*> argv;
  pid_t parent = getpid();
  Channel input = MakeSocketPair();
  Channel output = MakePipe();
  Channel failure = MakePipe();  // carries errno, or is closed by the exec

  void ReportFailure() const {
    const int error = errno;
    [[maybe_unused]] const auto written = write(failure.writer.Get(), &error, sizeof error);
  }

  [[noreturn]] void BecomeProgram() const {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    dup2(input.reader.Get(), STDIN_FILENO);
    dup2(output.writer.Get(), STDOUT_FILENO);
    close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
    if (getppid() == parent) execvp(argv[0], argv.data());
    ReportFailure();
    _exit(EXIT_FAILURE);
  }
};

// The kernel kills the child when the thread that forked it ends, so it gets a thread that lives
// exactly as long as it does. The child is left uncollected, which keeps its id from being reused.
void StartAndOutlive(const Launch& launch, std::promise<pid_t> started) {
  const pid_t pid = fork();
  if (pid == 0) launch.BecomeProgram();
  if (pid < 0) launch.ReportFailure();
  started.set_value(pid);
  siginfo_t info{};
  if (pid > 0) Uninterrupted([&] { return waitid(P_PID, pid, &info, WEXITED | WNOWAIT); });
}

size_t ReadSome(const Descriptor& from, void* buffer, size_t size) {
  return std::max<ssize_t>(0, Uninterrupted([&] { return read(from.Get(), buffer, size); }));
}

}  // namespace

struct ChildProcess::State {
  ~State() { Kill(); }

  void Kill() {
    if (pid > 0 && keeper.joinable()) kill(pid, SIGKILL);
    Collect();
  }

  void Collect() {
    if (!keeper.joinable()) return;
    keeper.join();
    int status = 0;
    if (pid > 0) Uninterrupted([&] { return waitpid(pid, &status, 0); });
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : kSignalExitBase + WTERMSIG(status);
  }

  pid_t pid = -1;
  std::thread keeper;  // joinable until the child is collected
  int exitCode = 0;
  Descriptor input;
  Descriptor output;
  LineBuffer lines{[this](std::span<char> to) { return ReadSome(output, to.data(), to.size()); }};
};

ChildProcess::ChildProcess(std::u16string_view program,
                           const std::vector<std::u16string>& arguments)
    : fState(std::make_unique<State>()) {
  std::vector<std::string> words{NativePath(program)};
  for (const std::u16string& argument : arguments) words.push_back(Utf8(argument));
  Launch launch;
  for (std::string& word : words) launch.argv.push_back(word.data());
  launch.argv.push_back(nullptr);

  std::promise<pid_t> started;
  std::future<pid_t> pid = started.get_future();
  fState->keeper = std::thread(StartAndOutlive, std::cref(launch), std::move(started));
  fState->pid = pid.get();
  fState->input = std::move(launch.input.writer);
  fState->output = std::move(launch.output.reader);

  launch.failure.writer = {};
  int error = 0;
  if (ReadSome(launch.failure.reader, &error, sizeof error) != 0) throw EOSError(error);
}

ChildProcess::~ChildProcess() = default;

uint32_t ChildProcess::Pid() const { return fState->pid; }

std::optional<std::string> ChildProcess::ReadLine() { return fState->lines.ReadLine(); }

void ChildProcess::WriteLine(std::string_view line) {
  const std::string whole = std::string(line) + '\n';
  for (std::string_view rest = whole; !rest.empty();) {
    const ssize_t sent = Uninterrupted(
        [&] { return send(fState->input.Get(), rest.data(), rest.size(), MSG_NOSIGNAL); });
    if (sent < 0) return;
    rest.remove_prefix(sent);
  }
}

int ChildProcess::Wait() {
  fState->input = {};
  fState->lines.ReadToEnd();
  fState->Collect();
  return fState->exitCode;
}

void ChildProcess::Kill() { fState->Kill(); }

}  // namespace platform
