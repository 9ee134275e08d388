#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/os/files.h"
#include "core/os/paths.h"
#include "core/os/text.h"
#include "test_support/temp_folder.h"

namespace updater {

namespace {

TEST(SystemText, IllFormedBytesSurviveTheRoundTripAsEscapedUnits) {
  struct Case {
    std::string bytes;
    std::wstring text;
  };
  const Case cases[] = {
      {"caf\xc3\xa9", L"caf\u00e9"},                      // well-formed: decoded as usual
      {"caf\xe9", L"caf\xdce9"},                          // Latin-1
      {"a\xc3", L"a\xdcc3"},                              // cut short at the end
      {"\xc0\xaf", L"\xdcc0\xdcaf"},                      // overlong "/"
      {"\xed\xa0\x80", L"\xdced\xdca0\xdc80"},            // an encoded surrogate
      {"\xf4\x90\x80\x80", L"\xdcf4\xdc90\xdc80\xdc80"},  // beyond U+10FFFF
      {"\xff/\xe2\x82\xac", L"\xdcff/\u20ac"},            // good text after a bad byte
  };
  for (const Case& c : cases) {
    const std::wstring text = DecodeSystemText(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(text, c.text) << c.bytes;
    EXPECT_EQ(EncodeUtf8(text.data(), text.size()), c.bytes) << c.bytes;
  }
}

TEST(SystemText, UnitsBesideTheEscapedBytesAreEncodedAsText) {
  const struct {
    std::wstring text;
    std::string bytes;
  } cases[] = {
      {L"a\xDC80z", "a\x80z"},
      {L"\xDCFF", "\xff"},
      // Ordinary surrogates next to the escaped range, and beyond it, are no code points.
      {L"\xDC7F", "\xef\xbf\xbd"},
      {L"\xDD00", "\xef\xbf\xbd"},
      {L"\xD800x", "\xef\xbf\xbdx"},
      {L"\xDFFF", "\xef\xbf\xbd"},
      {L"\xFFFF", "\xef\xbf\xbf"},
      {L"\U0001F600", "\xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeUtf8(c.text.data(), c.text.size()), c.bytes);
}

TEST(SystemText, EntryNamesStillDecodeIllFormedBytesToReplacementCharacters) {
  EXPECT_EQ(DecodeUtf8("caf\xe9", 4), L"caf\ufffd");
}

}  // namespace

namespace {

TEST(SamePath, NamesDifferingOnlyInCaseAreDifferentFiles) {
  EXPECT_TRUE(SamePath(L"/opt/app/updater", L"/opt/app/updater"));
  EXPECT_FALSE(SamePath(L"/opt/app/updater", L"/opt/app/Updater"));
}

}  // namespace

namespace {

TEST(NameAllowed, LinuxTakesNamesOf255BytesWhateverTheyHold) {
  EXPECT_TRUE(NameAllowed(std::wstring(255, L'n')));
  EXPECT_FALSE(NameAllowed(std::wstring(256, L'n')));
  EXPECT_FALSE(NameAllowed(std::wstring(128, L'\u00e9')));  // 256 bytes
  EXPECT_TRUE(NameAllowed(L"CON"));
  EXPECT_TRUE(NameAllowed(L"a<b?"));
}

mode_t ModeOf(const std::wstring& path) {
  struct stat info;
  return stat(EncodeUtf8(path.data(), path.size()).c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(CopyPermissions, ACopyIsItsOwnersAloneUntilItTakesTheReplacedFilesBits) {
  TempFolder folder;
  folder.WriteFile(L"program", "old");
  ASSERT_EQ(
      chmod(EncodeUtf8(folder.Child(L"program").data(), folder.Child(L"program").size()).c_str(),
            04755),
      0);
  const mode_t old = umask(0);
  NativeHandle copy = CreateNewFileForCopy(folder.Child(L"copy").c_str());
  NativeHandle fresh = CreateNewFileForCopy(folder.Child(L"fresh").c_str());
  umask(old);
  ASSERT_TRUE(copy.valid() && fresh.valid());
  EXPECT_EQ(ModeOf(folder.Child(L"copy")), 0600u);

  // The replaced program's bits, without setuid; a file that replaces nothing gets the usual.
  ASSERT_TRUE(TakePermissionsOf(folder.Child(L"program").c_str(), copy));
  EXPECT_EQ(ModeOf(folder.Child(L"copy")), 0755u);
  ASSERT_TRUE(TakePermissionsOf(folder.Child(L"missing").c_str(), fresh));
  EXPECT_EQ(ModeOf(folder.Child(L"fresh")), 0644u);
}

TEST(UnnamedFile, AppearsWholeOnlyWhenNamedAndNeverOverAnotherFile) {
  TempFolder folder;
  folder.WriteFile(L"taken", "someone's");
  bool unsupported = true;
  const mode_t old = umask(077);
  NativeHandle file = CreateUnnamedFile(folder.path().c_str(), &unsupported);
  NativeHandle dropped = CreateUnnamedFile(folder.path().c_str(), &unsupported);
  umask(old);
  ASSERT_TRUE(file.valid() && dropped.valid());
  EXPECT_FALSE(unsupported);
  ASSERT_TRUE(WriteToFile(file, "whole", 5));
  ASSERT_TRUE(WriteToFile(dropped, "part", 4));
  EXPECT_EQ(NamesIn(folder.path()), std::vector<std::wstring>{L"taken"});

  EXPECT_FALSE(NameUnnamedFile(file, folder.Child(L"taken").c_str()));
  EXPECT_EQ(folder.ReadFile(L"taken"), "someone's");
  EXPECT_FALSE(NameUnnamedFile(file, folder.Child(L"missing/name").c_str()));
  ASSERT_TRUE(WriteFileMode(file, 0644));
  ASSERT_TRUE(NameUnnamedFile(file, folder.Child(L"new").c_str()));
  file.reset();
  dropped.reset();  // closed unnamed: nothing of it stays
  EXPECT_EQ(NamesIn(folder.path()), (std::vector<std::wstring>{L"new", L"taken"}));
  EXPECT_EQ(folder.ReadFile(L"new"), "whole");
  EXPECT_EQ(ModeOf(folder.Child(L"new")), 0644u);
}

TEST(UnnamedFile, AFolderThatCannotHoldOneIsAFailureNotAnUnsupportedSystem) {
  TempFolder folder;
  bool unsupported = true;
  EXPECT_FALSE(CreateUnnamedFile(folder.Child(L"missing").c_str(), &unsupported).valid());
  EXPECT_FALSE(unsupported);
}

TEST(OpenFileForReading, APipeInAFilesPlaceIsRefusedWithoutWaiting) {
  TempFolder folder;
  const std::wstring pipe = folder.Child(L"pipe");
  ASSERT_EQ(mkfifo(EncodeUtf8(pipe.data(), pipe.size()).c_str(), 0600), 0);
  EXPECT_FALSE(OpenFileForReading(pipe.c_str()).valid());
  EXPECT_FALSE(OpenFileForReading(folder.path().c_str()).valid());
  EXPECT_FALSE(OpenFileForReading(L"/dev/null").valid());
}

}  // namespace

}  // namespace updater
