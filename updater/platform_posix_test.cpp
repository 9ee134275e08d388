/*
 * Pins down the Linux behaviour of the platform layer: converting system bytes to wide text and
 * back, comparing paths and judging file names. DecodeSystemText and EncodeUtf8 are checked as a
 * pair that loses nothing, because a Linux file name need not be valid UTF-8. The expectations
 * count on a 32-bit wchar_t, where U+1F600 is one unit.
 */
#include <string>

#include <gtest/gtest.h>

#include "updater/platform.h"

namespace {

// A byte b that cannot be decoded becomes the unit 0xDC00 + b, so 0xE9 gives 0xDCE9.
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

// Only 0xDC80 to 0xDCFF turn back into raw bytes; other lone surrogates become U+FFFD, EF BF BD in
// UTF-8.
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
  // Lossy, unlike DecodeSystemText: the byte 0xE9 cannot be recovered from U+FFFD.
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
  // Only 128 characters, but each takes two bytes in UTF-8.
  EXPECT_FALSE(NameAllowed(std::wstring(128, L'\u00e9')));  // 256 bytes
  // The Windows NameAllowed refuses this name and the next.
  EXPECT_TRUE(NameAllowed(L"CON"));
  EXPECT_TRUE(NameAllowed(L"a<b?"));
}

}  // namespace
