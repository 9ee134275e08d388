// The verify step of an installation: every file its release record (updater.release) lists is
// compared with the folder by size and SHA-256, changing nothing.
#ifndef CHECK_INSTALLED_CHECK_H_
#define CHECK_INSTALLED_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/release/release_decision.h"

namespace updater {

enum class InstalledFinding {
  kMissing,     // nothing (or a folder) where the record lists a file
  kDiffers,     // other bytes than the record's size and SHA-256
  kUnreadable,  // the file is there but cannot be read
};

struct InstalledFile {
  std::wstring name;
  InstalledFinding finding = InstalledFinding::kMissing;
  std::uint64_t expectedSize = 0;
  std::uint64_t size = 0;  // the file's, when it is there
};

struct InstallationReport {
  std::wstring folder;  // full path
  bool folderExists = false;
  ReleaseState release;                 // the folder's record
  std::size_t listed = 0;               // files the record lists
  std::vector<InstalledFile> findings;  // in the record's order: only files missing or differing
};

// Reads the record in `folder` one line at a time and compares each file it lists.
InstallationReport VerifyInstallation(const std::wstring& folder);

// 0 every listed file is intact; 1 some file is missing or differs; 2 no folder, or no record
// that can be read.
int ExitCodeOf(const InstallationReport& report);

std::vector<std::wstring> InstallationAsText(const InstallationReport& report);
std::wstring InstallationAsJson(const InstallationReport& report, const wchar_t* platform);

}  // namespace updater

#endif  // CHECK_INSTALLED_CHECK_H_
