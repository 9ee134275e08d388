/*
 * Checks the conversions between wide text and UTF-8 in both directions, on well-formed text, on
 * null and empty input, and on ill-formed input, which must be replaced and not dropped.
 * SystemTextToWide is not exercised here.
 */
#include "core/support/utf8.h"

#include <gtest/gtest.h>

namespace updater {

namespace {

struct ConversionCase {
  // Printed when a check fails, to tell the cases apart.
  const char* name;
  std::wstring wide;
  std::string utf8;
};

// Both directions hold for every case.
const ConversionCase kRoundTrips[] = {
    {"ascii path", L"C:\\Apps\\pkg.zip", "C:\\Apps\\pkg.zip"},
    {"two-byte character", L"\u00E9", "\xC3\xA9"},
    {"three-byte character", L"\u65E5\u672C", "\xE6\x97\xA5\xE6\x9C\xAC"},
    // A surrogate pair where wchar_t is 16 bits wide, one unit where it is 32.
    {"four-byte character", L"\U0001F600", "\xF0\x9F\x98\x80"},
    {"mixed", L"caf\u00E9/\U0001F600.txt", "caf\xC3\xA9/\xF0\x9F\x98\x80.txt"},
};

TEST(Utf8Conversion, ConvertsBothWays) {
  for (const ConversionCase& c : kRoundTrips) {
    EXPECT_EQ(WideToUtf8(c.wide.c_str()), c.utf8) << c.name;
    EXPECT_EQ(Utf8ToWide(c.utf8.c_str()), c.wide) << c.name;
    EXPECT_EQ(Utf8ToWide(WideToUtf8(c.wide.c_str()).c_str()), c.wide) << c.name;
  }
}

TEST(Utf8Conversion, NullAndEmptyGiveEmpty) {
  EXPECT_EQ(WideToUtf8(nullptr), "");
  EXPECT_EQ(WideToUtf8(L""), "");
  EXPECT_EQ(Utf8ToWide(nullptr), L"");
  EXPECT_EQ(Utf8ToWide(""), L"");
}

TEST(Utf8Conversion, IllFormedInputBecomesReplacementCharacter) {
  const std::wstring loneSurrogate(1, static_cast<wchar_t>(0xD800));
  EXPECT_EQ(WideToUtf8(loneSurrogate.c_str()), "\xEF\xBF\xBD");
  // The expected literal is split before "b", which would otherwise be read as another digit of
  // the hex escape.
  EXPECT_EQ(WideToUtf8((L"a" + loneSurrogate + L"b").c_str()),
            "a\xEF\xBF\xBD"
            "b");

  // 0x82 can only continue a sequence, and 0xC3 starts one of two bytes, so each gives one U+FFFD.
  struct {
    const char* bytes;
    const wchar_t* wide;
  } const kIllFormed[] = {
      {"\x82", L"\uFFFD"},          // a legacy single-byte name
      {"na\x82me", L"na\uFFFDme"},  // the rest survives
      {"\xC3", L"\uFFFD"},          // cut short
  };
  for (const auto& c : kIllFormed) {
    const std::wstring decoded = Utf8ToWide(c.bytes);
    EXPECT_EQ(decoded, c.wide) << c.bytes;
  }
}

}  // namespace

}  // namespace updater
