// The temporary files that hold an entry's data in the target folder until it is whole.
#ifndef CORE_EXTRACTION_PARTIAL_FILE_H_
#define CORE_EXTRACTION_PARTIAL_FILE_H_

#include <cstdint>
#include <string>

namespace updater {

// The name of temporary file number `n`: ".updater-" then 16 hexadecimal digits, ".partial".
std::wstring PartialFileName(std::uint64_t n);

// True for names of that pattern alone.
bool IsPartialFileName(const std::wstring& name);

// Removes the temporary files an interrupted run left directly in `folder`; nothing else.
void RemovePartialFiles(const std::wstring& folder);

}  // namespace updater

#endif  // CORE_EXTRACTION_PARTIAL_FILE_H_
