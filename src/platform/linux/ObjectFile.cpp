#include "platform/linux/ObjectFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include "platform/File.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/linux/NativePath.h"

namespace platform {
namespace {

// The bytes of the file that stand for its two locks. Whoever joins or leaves holds the gate.
constexpr off_t kGate = 0;
constexpr off_t kHolders = 1;

bool Lock(int fd, off_t byte, short type) {
  flock lock{.l_type = type, .l_whence = SEEK_SET, .l_start = byte, .l_len = 1};
  return Uninterrupted([&] { return fcntl(fd, F_OFD_SETLKW, &lock); }) == 0;
}

bool HasOtherHolders(int fd) {
  flock lock{.l_type = F_WRLCK, .l_whence = SEEK_SET, .l_start = kHolders, .l_len = 1};
  return fcntl(fd, F_OFD_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
}

// Closing is not enough: a child that is just starting would keep the locks alive.
void UnlockAll(int fd) {
  flock lock{.l_type = F_UNLCK, .l_whence = SEEK_SET};
  fcntl(fd, F_OFD_SETLK, &lock);
}

// Anyone may write to /dev/shm, so a folder found there may be somebody else's.
std::string PrivateFolder() {
  std::string folder = "/dev/shm/velmor-" + std::to_string(geteuid());
  mkdir(folder.c_str(), S_IRWXU);
  struct stat status {};
  Checked(lstat(folder.c_str(), &status));
  const bool openToOthers = (status.st_mode & (S_IRWXG | S_IRWXO)) != 0;
  if (!S_ISDIR(status.st_mode) || status.st_uid != geteuid() || openToOthers) {
    throw EOSError(EACCES);
  }
  return folder;
}

std::string ObjectFolder() {
  const std::u16string folder = EnvironmentValue(u"VELMOR_OBJECT_DIR");
  if (folder.empty()) return PrivateFolder();
  if (!FolderExists(folder)) CreateFolders(folder);
  return NativePath(folder);
}

// A name without a prefix is a local one.
std::string FileNameFor(std::u16string_view name) {
  const bool prefixed = name.starts_with(u"Global\\") || name.starts_with(u"Local\\");
  std::string fileName = prefixed ? "" : "Local\\";
  for (const char c : Utf8(name)) {
    switch (c) {
      case '\0': throw EOSError(EINVAL);
      case '%': fileName += "%25"; break;
      case '/': fileName += "%2F"; break;
      default: fileName += c;
    }
  }
  return fileName;
}

}  // namespace

void Unmapper::operator()(std::byte* view) const { munmap(view, size); }

ObjectFile::ObjectFile(std::u16string_view name, std::string_view start, size_t size) {
  if (name.empty()) {
    fFile = Descriptor(Checked(memfd_create("velmor", MFD_CLOEXEC)));
    Fill(start, size);
    return;
  }
  fPath = ObjectFolder() + '/' + FileNameFor(name);
  while (!TryJoin(start, size)) UnlockAll(Fd());
}

ObjectFile::~ObjectFile() {
  const int error = errno;
  Leave();
  errno = error;
}

// False when the file under the name turns out to be that of an object which has ended.
bool ObjectFile::TryJoin(std::string_view start, size_t size) {
  constexpr int kFlags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
  fFile = Descriptor(Checked(open(fPath.c_str(), kFlags, DEFFILEMODE)));
  if (!Lock(Fd(), kGate, F_WRLCK)) throw EOSError(errno);

  struct stat status {};
  Checked(fstat(Fd(), &status));
  if (status.st_nlink == 0) return false;
  fIdentity = status.st_ino;
  fSize = status.st_size;
  if (!HasOtherHolders(Fd())) {
    if (fSize != 0) {
      // Not emptied and used again, because views of it may be left.
      Checked(unlink(fPath.c_str()));
      return false;
    }
    Fill(start, size);
  }
  if (!Lock(Fd(), kHolders, F_RDLCK) || !Lock(Fd(), kGate, F_UNLCK)) throw EOSError(errno);
  return true;
}

void ObjectFile::Fill(std::string_view start, size_t size) {
  Checked(ftruncate(Fd(), static_cast<off_t>(size)));
  Checked(pwrite(Fd(), start.data(), start.size(), 0));
  fSize = size;
  fCreated = true;
}

// Through an opening of its own. A view keeps the locks of its opening alive, and the kernel may
// free the views of a killed process well after it has reported its end.
View ObjectFile::Map(size_t offset, size_t size) const {
  const std::string self = "/proc/self/fd/" + std::to_string(Fd());
  const Descriptor file(open(self.c_str(), O_RDWR | O_CLOEXEC));
  if (!file) return {};
  void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file.Get(),
                    static_cast<off_t>(offset));
  return view == MAP_FAILED ? View() : View(static_cast<std::byte*>(view), Unmapper{size});
}

bool ObjectFile::Leave() {
  const Descriptor file = std::move(fFile);
  if (!file) return false;
  if (fPath.empty()) return true;

  const bool last = Lock(file.Get(), kGate, F_WRLCK) && !HasOtherHolders(file.Get());
  struct stat status {};
  if (last && fstat(file.Get(), &status) == 0 && status.st_nlink != 0) unlink(fPath.c_str());
  UnlockAll(file.Get());
  return last;
}

}  // namespace platform
