// The Windows report folder's decisions, apart from the calls that feed them.
#ifndef UPDATER_REPORT_REPORT_FOLDER_WIN32_H_
#define UPDATER_REPORT_REPORT_FOLDER_WIN32_H_

#include <cstddef>
#include <cstdint>
#include <string>

// Length of the root of a full path, "C:\" or "\\server\share\" (or "\\server\share" at the
// end); 0 for any other form, which the report folder refuses.
std::size_t RootLength(const std::wstring& path);

// True when a folder on the way to the report, with these file attributes, may be gone
// through: a folder that is no reparse point (no symbolic link, no junction, no mount point).
bool MayPassThrough(std::uint32_t attributes);

#endif  // UPDATER_REPORT_REPORT_FOLDER_WIN32_H_
