// A temporary folder that holds hand-built zip archives, for tests that read or extract them.
#ifndef TESTS_TEST_SUPPORT_ARCHIVE_FOLDER_H_
#define TESTS_TEST_SUPPORT_ARCHIVE_FOLDER_H_

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/temp_folder.h"
#include "test_support/zip_builder.h"

namespace updater {

// The folder attribute of a zip entry's external attributes.
constexpr std::uint32_t kFolder = 0x10;

class ArchiveFolder {
 public:
  // Writes an archive of `entries` as `name` in the folder and returns its path.
  std::wstring Write(const std::wstring& name, const std::vector<ZipEntry>& entries) {
    folder_.WriteFile(name, BuildZip(entries));
    return folder_.Child(name);
  }

  TempFolder& folder() { return folder_; }

 private:
  TempFolder folder_;
};

// A test with one such folder, which extraction targets may also be made in.
class ArchiveTest : public ::testing::Test {
 protected:
  std::wstring WriteArchive(const std::wstring& name, const std::vector<ZipEntry>& entries) {
    return archives_.Write(name, entries);
  }

  ArchiveFolder archives_;
  TempFolder& temp_ = archives_.folder();
};

}  // namespace updater

#endif  // TESTS_TEST_SUPPORT_ARCHIVE_FOLDER_H_
