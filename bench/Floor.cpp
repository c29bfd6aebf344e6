// The floor: prints the microseconds of CPU time that the bare file calls of one request take.
// It calls the system directly, so that no cost of our own layers can hide in it.
//
//   vlfloor EMPTY_FOLDER
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int kBatches = 200;
constexpr int kBatchSize = 64;

// As for demo:hello.
constexpr size_t kRequestSize = 1100;
constexpr size_t kPrologueSize = 100;
constexpr size_t kContentSize = 1024;

std::array<char, 4096> buffer;

struct Files {
  std::string request;
  std::string prologue;
  std::string content;
};

void Require(bool succeeded, const std::string& name) {
  if (succeeded) return;
  std::perror(name.c_str());
  std::exit(EXIT_FAILURE);
}

void Write(const std::string& name, ssize_t size) {
  const int file = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  Require(write(file, buffer.data(), size) == size && close(file) == 0, name);
}

void Delete(const std::string& name) { Require(unlink(name.c_str()) == 0, name); }

void ReadAndDelete(const std::string& name) {
  const int file = open(name.c_str(), O_RDONLY);
  Require(read(file, buffer.data(), buffer.size()) > 0 && close(file) == 0, name);
  Delete(name);
}

double CpuMicroseconds() {
  timespec time{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
  return static_cast<double>(time.tv_sec) * 1e6 + static_cast<double>(time.tv_nsec) / 1e3;
}

// What the hub and the application do, before and after, is not timed.
double TimeBatch(const std::string& folder, int firstRefNo) {
  const std::string inFolder = folder + "/in";
  const std::string coverFile = folder + "/cover.xml";
  std::vector<Files> batch;
  for (int refNo = firstRefNo; refNo < firstRefNo + kBatchSize; ++refNo) {
    const std::string name = "/http-" + std::to_string(refNo);
    batch.push_back({inFolder + name + ".in", folder + name + ".prol", folder + name + ".out"});
    Write(batch.back().prologue, kPrologueSize);
    Write(batch.back().content, kContentSize);
  }

  const double start = CpuMicroseconds();
  for (const Files& files : batch) {
    Require(access(inFolder.c_str(), F_OK) == 0, inFolder);
    Write(files.request, kRequestSize);
    Require(access(coverFile.c_str(), F_OK) != 0, coverFile);
    ReadAndDelete(files.prologue);
    ReadAndDelete(files.content);
  }
  const double time = CpuMicroseconds() - start;

  for (const Files& files : batch) Delete(files.request);
  return time;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return EXIT_FAILURE;
  const std::string folder = argv[1];
  Require(mkdir((folder + "/in").c_str(), 0777) == 0, folder);
  double time = 0;
  for (int batch = 0; batch < kBatches; ++batch) time += TimeBatch(folder, batch * kBatchSize);
  std::printf("%f\n", time / (kBatches * kBatchSize));
}
