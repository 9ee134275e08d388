#include "core/extraction/file_mode.h"

#include <gtest/gtest.h>

namespace updater {

namespace {

struct EntryModeCase {
  std::uint32_t versionMadeBy;
  std::uint32_t externalAttributes;
  bool present;
  std::uint32_t bits;
};

TEST(EntryUnixMode, OnlyAFileMadeByUnixCarriesOne) {
  const EntryModeCase cases[] = {
      {0x031E, 0100755u << 16, true, 0755},         // Info-ZIP on Linux
      {0x0314, 0104755u << 16, true, 04755},        // setuid is read, never given
      {0x0314, 0000700u << 16, true, 0700},         // no type: still a mode
      {0x0014, 0100755u << 16, false, 0},           // made by MS-DOS: DOS attributes
      {0x0B14, 0100755u << 16, false, 0},           // made by NTFS
      {0x0314, 0x20, false, 0},                     // Unix, but only the archive bit
      {0x0314, 0120777u << 16, false, 0},           // a link's mode
      {0x0314, (0040755u << 16) | 0x10, false, 0},  // a folder's
  };
  for (const EntryModeCase& c : cases) {
    const UnixMode mode = EntryUnixMode(c.versionMadeBy, c.externalAttributes);
    EXPECT_EQ(mode.present, c.present)
        << std::hex << c.versionMadeBy << " " << c.externalAttributes;
    EXPECT_EQ(mode.bits, c.bits) << std::hex << c.versionMadeBy << " " << c.externalAttributes;
  }
}

struct ModeCase {
  std::uint32_t base;
  std::uint32_t entry;
  std::uint32_t result;
};

TEST(ModeFromEntry, GivesTheEntrysExecuteBitsToWhoeverMayReadAndNothingDangerous) {
  const ModeCase cases[] = {
      {0644, 0755, 0755},   // a new program
      {0644, 0644, 0644},   // a new data file
      {0755, 0644, 0644},   // a program that stops being one
      {0600, 0755, 0700},   // a strict umask keeps the file private
      {0640, 0711, 0750},   // execute only for classes that may read
      {0644, 06755, 0755},  // never setuid or setgid
      {0644, 01755, 0755},  // never sticky
      {0666, 0777, 0755},   // never write for group or others, even from the base
      {04775, 0755, 0755},  // a replaced file's setuid and group write go
      {0444, 0755, 0555},   // a read-only file stays read-only
  };
  for (const ModeCase& c : cases) {
    EXPECT_EQ(ModeFromEntry(c.base, c.entry), c.result) << std::oct << c.base << " " << c.entry;
  }
}

TEST(ModeAfterEntry, AnEntryWithoutAModeLeavesTheBaseAndNoBaseGivesNoMode) {
  const UnixMode replaced{true, 0750};
  EXPECT_EQ(ModeAfterEntry(replaced, UnixMode()).bits, 0750u);
  EXPECT_EQ(ModeAfterEntry(replaced, UnixMode{true, 0644}).bits, 0640u);
  EXPECT_FALSE(ModeAfterEntry(UnixMode(), UnixMode{true, 0755}).present);  // Windows
}

TEST(ModeText, IsFourOctalDigits) {
  EXPECT_EQ(ModeText(0755), L"0755");
  EXPECT_EQ(ModeText(04700), L"4700");
  EXPECT_EQ(ModeText(0), L"0000");
}

}  // namespace

}  // namespace updater
