/*
 * Checks the decoding of packed DOS times and the stamping of real files with them. A small packer
 * builds the values, including impossible ones, and a table runs them through the decoder. The
 * stamping tests compare two stamps with each other instead of with a fixed instant, which keeps
 * them independent of the machine's time zone.
 */
#include "core/support/file_time.h"

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/os/files.h"
#include "core/os/local_time.h"
#include "test_support/temp_folder.h"

namespace updater {

namespace {

// Packs without checking, so month 13, hour 24 or minute 60 still fit their bit fields and reach
// the decoder as they are. An odd second is rounded down to the even one below it.
DosDateTime Dos(int year, int month, int day, int hour, int minute, int second) {
  const unsigned date = static_cast<unsigned>(((year - 1980) << 9) | (month << 5) | day);
  const unsigned time = static_cast<unsigned>((hour << 11) | (minute << 5) | (second / 2));
  return (date << 16) | time;
}

TEST(DecodeDosDateTime, ReadsTheFields) {
  LocalMoment moment{};
  // The high half 0x5A6E splits into 45, 3 and 14, and 1980 + 45 is 2025. The low half 0x53D6
  // splits into 10, 30 and 22, and 22 two-second steps are 44 seconds.
  ASSERT_TRUE(DecodeDosDateTime(0x5A6E53D6u, &moment));
  EXPECT_EQ(moment.year, 2025);
  EXPECT_EQ(moment.month, 3);
  EXPECT_EQ(moment.day, 14);
  EXPECT_EQ(moment.hour, 10);
  EXPECT_EQ(moment.minute, 30);
  EXPECT_EQ(moment.second, 44);
}

TEST(DecodeDosDateTime, RefusesValuesThatNameNoMoment) {
  // Valid rows sit beside the refused ones to pin each limit from both sides, such as 29 February
  // in 2024 against 2023 and 2100.
  struct {
    const char* name;
    DosDateTime value;
    bool valid;
  } const kCases[] = {
      {"all zero", 0, false},
      {"month 0", Dos(2025, 0, 1, 0, 0, 0), false},
      {"month 13", Dos(2025, 13, 1, 0, 0, 0), false},
      {"day 0", Dos(2025, 1, 0, 0, 0, 0), false},
      {"31 April", Dos(2025, 4, 31, 0, 0, 0), false},
      {"29 February, common year", Dos(2023, 2, 29, 0, 0, 0), false},
      {"29 February, leap year", Dos(2024, 2, 29, 0, 0, 0), true},
      {"29 February 2100", Dos(2100, 2, 29, 0, 0, 0), false},
      {"hour 24", Dos(2025, 1, 1, 24, 0, 0), false},
      {"minute 60", Dos(2025, 1, 1, 0, 60, 0), false},
      {"second 60", Dos(2025, 1, 1, 0, 0, 60), false},
      {"last moment", Dos(2107, 12, 31, 23, 59, 58), true},
      {"first moment", Dos(1980, 1, 1, 0, 0, 0), true},
  };
  for (const auto& c : kCases) {
    LocalMoment moment{};
    EXPECT_EQ(DecodeDosDateTime(c.value, &moment), c.valid) << c.name;
  }
}

TEST(SetFileTimeFromDos, StampsTheModificationTime) {
  TempFolder temp;
  temp.WriteFile(L"f", "data");
  ASSERT_TRUE(SetFileTimeFromDos(temp.Child(L"f").c_str(), Dos(2020, 6, 1, 12, 0, 0)));
  // Replaces the 2020 stamp, so `first` below holds the later of the two times.
  ASSERT_TRUE(SetFileTimeFromDos(temp.Child(L"f").c_str(), Dos(2021, 6, 1, 12, 0, 0)));
  // A year apart, whatever the time zone.
  const auto first = std::filesystem::last_write_time(FsPath(temp.Child(L"f")));
  ASSERT_TRUE(SetFileTimeFromDos(temp.Child(L"f").c_str(), Dos(2020, 6, 1, 12, 0, 0)));
  const auto second = std::filesystem::last_write_time(FsPath(temp.Child(L"f")));
  // 29 February 2020 lies before 1 June 2020, so the span is 365 days, or 8760 hours, although
  // 2020 is a leap year.
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::hours>(first - second).count(), 365 * 24);
  EXPECT_EQ(temp.ReadFile(L"f"), "data");
}

TEST(SetFileTimeFromDos, FailsWithoutChangingAnything) {
  TempFolder temp;
  temp.WriteFile(L"f", "data");
  ASSERT_TRUE(SetFileTimeFromDos(temp.Child(L"f").c_str(), Dos(2020, 6, 1, 12, 0, 0)));
  // Taken after a known stamp, so a change made by the refused call below would show.
  const auto before = std::filesystem::last_write_time(FsPath(temp.Child(L"f")));

  // Zero has month 0 and day 0, so decoding fails before the file is reached.
  EXPECT_FALSE(SetFileTimeFromDos(temp.Child(L"f").c_str(), 0));
  EXPECT_EQ(std::filesystem::last_write_time(FsPath(temp.Child(L"f"))), before);

  EXPECT_FALSE(SetFileTimeFromDos(temp.Child(L"missing").c_str(), Dos(2020, 6, 1, 12, 0, 0)));
  // Stamping must not create the file it was asked to stamp.
  EXPECT_FALSE(temp.Exists(L"missing"));
  EXPECT_FALSE(SetFileTimeFromDos(nullptr, Dos(2020, 6, 1, 12, 0, 0)));
}

TEST(SetOpenFileTimeFromDos, TheStampOfAnOpenFileOutlastsItsClose) {
  TempFolder temp;
  const std::wstring path = temp.Child(L"f");
  {
    // The block closes the handle before the time is read back, as closing is the step that could
    // still alter it.
    const NativeHandle file = CreateNewFile(path.c_str());
    ASSERT_TRUE(file.valid());
    ASSERT_TRUE(WriteToFile(file, "data", 4));
    // Stamped after the write, since a later write would set the modification time again.
    ASSERT_TRUE(SetOpenFileTimeFromDos(file, Dos(2021, 6, 1, 12, 0, 0)));
    EXPECT_FALSE(SetOpenFileTimeFromDos(file, 0));  // no such day: nothing changes
  }
  const auto stamped = std::filesystem::last_write_time(FsPath(path));
  ASSERT_TRUE(SetFileTimeFromDos(path.c_str(), Dos(2020, 6, 1, 12, 0, 0)));
  const auto yearBefore = std::filesystem::last_write_time(FsPath(path));
  // `stamped` is the 2021 time and `yearBefore` the 2020 one, so the difference is again 8760
  // hours.
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::hours>(stamped - yearBefore).count(), 365 * 24);
  EXPECT_EQ(temp.ReadFile(L"f"), "data");
}

}  // namespace

}  // namespace updater
