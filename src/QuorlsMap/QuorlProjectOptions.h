// What a design tool tells a map about the project that the map is placed in. A running program
// has no use for any of this.
#pragma once

#include <string>
#include <string_view>

namespace quorl {

// Something that has a place in a project. Its name, which is empty at run time, shows in errors.
class TComponent {
 public:
  // The owner must outlive this object, and does not free it.
  explicit TComponent(const TComponent* owner = nullptr) : fOwner(owner) {}
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const TComponent* Owner() const { return fOwner; }
  const std::u16string& Name() const { return fName; }
  void SetName(std::u16string_view name) { fName = name; }

 private:
  const TComponent* fOwner;
  std::u16string fName;
};

// The last of the chain of owners that begins with `component` itself; null for null.
inline const TComponent* GetTopOwner(const TComponent* component) {
  while (component && component->Owner()) component = component->Owner();
  return component;
}

class IQuorlProjectOptions {
 public:
  virtual ~IQuorlProjectOptions() = default;

  // About the project that holds `topOwner`: the full name of the file that it builds, and whether
  // that file is a library.
  virtual std::u16string TargetFileName(const TComponent& topOwner) const = 0;
  virtual bool BuildsLibrary(const TComponent& topOwner) const = 0;
};

}  // namespace quorl
