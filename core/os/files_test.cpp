#include "core/os/files.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "test_support/temp_folder.h"

namespace updater {

namespace {

TEST(ReserveFileSpace, AFileGivenRoomReportsOnlyTheBytesWrittenToIt) {
  const TempFolder folder;
  const std::wstring path = folder.Child(L"reserved.bin");
  const std::string data(300000, 'r');
  {
    const NativeHandle file = CreateNewFile(path.c_str());
    ASSERT_TRUE(file.valid());
    // Where the file system cannot set room aside, the file must read the same.
    (void)ReserveFileSpace(file, 4 * 1024 * 1024);
    std::uint64_t size = 1;
    ASSERT_TRUE(SizeOfFile(file, &size));
    EXPECT_EQ(size, 0u);
    ASSERT_TRUE(WriteToFile(file, data.data(), data.size()));
    ASSERT_TRUE(SizeOfFile(file, &size));
    EXPECT_EQ(size, data.size());
  }
  EXPECT_TRUE(folder.ReadFile(L"reserved.bin") == data);
}

}  // namespace

}  // namespace updater
