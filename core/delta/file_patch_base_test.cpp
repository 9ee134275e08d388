/*
 * Checks FilePatchBase against real files in a temporary folder: reads in and out of order must
 * match the bytes written, and out-of-range reads must fail.
 */
#include "core/delta/file_patch_base.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support/temp_folder.h"

namespace updater {

namespace {

TEST(FilePatchBase, ReadsTheFileWhereverThePatchSeeks) {
  TempFolder folder;
  std::string bytes;
  // The pattern repeats only every 251 bytes, so a read from a slightly wrong offset shows
  // different bytes.
  for (int i = 0; i < 5000; ++i) bytes.push_back(static_cast<char>(i * 7 % 251));
  folder.WriteFile(L"base", bytes);
  FilePatchBase base(folder.Child(L"base"));
  ASSERT_TRUE(base.valid());
  EXPECT_EQ(base.Size(), bytes.size());
  // Forwards in order, then back, then forwards past a gap, then the very end.
  const std::pair<std::size_t, std::size_t> kReads[] = {{0, 100},     {100, 900}, {10, 20},
                                                        {3000, 1000}, {4999, 1},  {5000, 0}};
  for (const auto& read : kReads) {
    std::string got(read.second, '\0');
    ASSERT_TRUE(base.ReadAt(read.first, reinterpret_cast<unsigned char*>(&got[0]), got.size()))
        << read.first;
    EXPECT_EQ(got, bytes.substr(read.first, read.second)) << read.first;
  }
}

TEST(FilePatchBase, RefusesReadsPastItsEndAndAFileThatIsNotThere) {
  TempFolder folder;
  folder.WriteFile(L"base", std::string(10, 'x'));
  FilePatchBase base(folder.Child(L"base"));
  unsigned char data[16];
  EXPECT_FALSE(base.ReadAt(5, data, 6));
  // Offset 11 is past the 10 bytes, so even an empty read fails.
  EXPECT_FALSE(base.ReadAt(11, data, 0));
  EXPECT_TRUE(base.ReadAt(5, data, 5));
  FilePatchBase missing(folder.Child(L"missing"));
  EXPECT_FALSE(missing.valid());
  // Only valid_ refuses this one: offset 0 and size 0 pass the range checks.
  EXPECT_FALSE(missing.ReadAt(0, data, 0));
}

}  // namespace

}  // namespace updater
