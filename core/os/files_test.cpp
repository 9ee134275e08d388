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

TEST(ForgetCachedBytes, AFileWhoseCacheIsDroppedStillReadsWhole) {
  const TempFolder folder;
  const std::wstring path = folder.Child(L"read-once.bin");
  std::string data(3 * 65536 + 11, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + (i >> 9));
  folder.WriteFile(L"read-once.bin", data);
  {
    const NativeHandle file = OpenFileForReading(path.c_str());
    ASSERT_TRUE(file.valid());
    // Whether the system takes the advice or not, nothing of the file may change.
    (void)ForgetCachedBytes(file, 0, 65536);
    (void)ForgetCachedBytes(file, 65536, data.size());
    std::string read(data.size() + 1, '\0');
    std::size_t got = 0;
    ASSERT_TRUE(ReadFromFile(file, &read[0], read.size(), &got));
    read.resize(got);
    EXPECT_TRUE(read == data);
  }
  EXPECT_TRUE(folder.ReadFile(L"read-once.bin") == data);
}

}  // namespace

}  // namespace updater
