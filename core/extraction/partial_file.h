// The temporary files that hold an entry's data in the target folder until it is whole.
#ifndef CORE_EXTRACTION_PARTIAL_FILE_H_
#define CORE_EXTRACTION_PARTIAL_FILE_H_

#include <cstdint>
#include <functional>
#include <string>

#include "os/native_handle.h"

namespace updater {

// The name of temporary file number `n`: ".updater-" then 16 hexadecimal digits, ".partial".
std::wstring PartialFileName(std::uint64_t n);

// True for names of that pattern alone.
bool IsPartialFileName(const std::wstring& name);

// The numbers one user of a folder gives its temporary files: counting up from 0 (the
// extraction) or down from the largest (the signed copy), so that two users never meet.
class PartialFileNumbers {
 public:
  enum class Direction { kUp, kDown };
  explicit PartialFileNumbers(Direction direction)
      : direction_(direction), next_(direction == Direction::kUp ? 0 : UINT64_MAX) {}

  // Creates a temporary file in `folder` through `create` (which makes a file new at a path and
  // keeps the reason when it cannot) under the next number whose name is free, at most
  // `attempts` numbers; a failure with nothing at the name is the system's refusal, the same
  // for every name, and ends the attempts. `*path` names the file made, or is empty.
  NativeHandle Create(const std::wstring& folder, int attempts,
                      const std::function<NativeHandle(const std::wstring&)>& create,
                      std::wstring* path);

 private:
  Direction direction_;
  std::uint64_t next_;
};

// Removes the temporary files an interrupted run left directly in `folder`; nothing else.
void RemovePartialFiles(const std::wstring& folder);

}  // namespace updater

#endif  // CORE_EXTRACTION_PARTIAL_FILE_H_
