// The file behind a named object: it gives the object its name, its memory and its lifetime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/linux/Descriptor.h"

namespace platform {

struct Unmapper {
  size_t size = 0;
  void operator()(std::byte* view) const;
};
using View = std::unique_ptr<std::byte, Unmapper>;

// Each holder keeps a shared lock on the file, which the kernel drops when a process dies. The last
// holder to leave removes the file; one that is found without holders is replaced.
class ObjectFile {
 public:
  // Opens the object, or creates it with `size` bytes that begin with `start` and go on with zeros.
  // An empty name makes a file that nobody else can open. Raises EOSError.
  ObjectFile(std::u16string_view name, std::string_view start, size_t size);
  ObjectFile(const ObjectFile&) = delete;
  ObjectFile& operator=(const ObjectFile&) = delete;
  ~ObjectFile();

  bool Created() const { return fCreated; }
  int Fd() const { return fFile.Get(); }
  size_t Size() const { return fSize; }

  // The same for all holders of one object.
  uint64_t Identity() const { return fIdentity; }

  // Null on failure, with the reason in errno.
  View Map(size_t offset, size_t size) const;

  // Gives the object up before this ObjectFile is destroyed; views stay usable. True when that was
  // the end of the object.
  bool Leave();

 private:
  bool TryJoin(std::string_view start, size_t size);
  void Fill(std::string_view start, size_t size);

  std::string fPath;  // empty for a private object
  Descriptor fFile;
  size_t fSize = 0;
  uint64_t fIdentity = 0;
  bool fCreated = false;
};

}  // namespace platform
