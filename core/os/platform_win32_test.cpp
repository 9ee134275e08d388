#include <gtest/gtest.h>

#include <string>

#include "core/os/files.h"
#include "core/os/paths.h"
#include "core/os/text.h"

namespace updater {

namespace {

TEST(UnnamedFile, WindowsMakesNoneAndSaysSo) {
  bool unsupported = false;
  EXPECT_FALSE(CreateUnnamedFile(L"C:\\", &unsupported).valid());
  EXPECT_TRUE(unsupported);
}

TEST(SamePath, NamesAreComparedWithoutRegardToCase) {
  EXPECT_TRUE(SamePath(L"C:\\App\\updater.exe", L"c:\\app\\UPDATER.EXE"));
  EXPECT_TRUE(SamePath(L"C:\\App\\\u00e9t\u00e9.exe", L"C:\\App\\\u00c9T\u00c9.EXE"));
  EXPECT_FALSE(SamePath(L"C:\\App\\updater.exe", L"C:\\App\\updater.exe.old"));
  EXPECT_FALSE(SamePath(L"C:\\App\\stra\u00dfe", L"C:\\App\\STRASSE"));
}

TEST(SystemText, IllFormedBytesDecodeToReplacementCharacters) {
  EXPECT_EQ(DecodeSystemText("caf\xc3\xa9", 5), L"caf\u00e9");
  EXPECT_EQ(DecodeSystemText("caf\xe9", 4), L"caf\ufffd");
}

}  // namespace

namespace {

TEST(NameAllowed, NtfsTakesNamesOf255UnitsWithoutDevicesOrReservedCharacters) {
  EXPECT_TRUE(NameAllowed(L"ok.txt"));
  EXPECT_TRUE(NameAllowed(std::wstring(255, L'\u00e9')));
  EXPECT_FALSE(NameAllowed(std::wstring(256, L'n')));
  for (const wchar_t* name :
       {L"a<b", L"q?.txt", L"pipe|", L"tab\t", L"CON", L"nul.txt", L"Aux .dat", L"app.exe:x",
        L"cache::$INDEX_ALLOCATION", L"app.exe::$DATA", L"X:name.txt", L":"}) {
    EXPECT_FALSE(NameAllowed(name)) << name;
  }
}

}  // namespace

}  // namespace updater
