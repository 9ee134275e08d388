#include "hostkit/utf8_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace updater {
namespace {

TEST(Utf8Bytes, EncodesTextAsUtf8AndEscapedBytesAsThemselves) {
  const struct {
    std::wstring text;
    std::string bytes;
  } cases[] = {
      {L"", ""},
      {L"/opt/app/update.zip", "/opt/app/update.zip"},
      {L"Gr\u00fc\u00dfe", u8"Gr\u00fc\u00dfe"},
      {L"\u65e5", "\xe6\x97\xa5"},
      {L"\U0001F600", "\xf0\x9f\x98\x80"},
      // Bytes of ill-formed UTF-8, as the updater decodes them, become those bytes again.
      {L"a\xDC80z", "a\x80z"},
      {L"\xDCFF\xDCC3(", "\xff\xc3("},
      {L"latin1 caf\xDCE9", "latin1 caf\xe9"},
      // Next to the escaped range: ordinary surrogates, unpaired, are replaced.
      {L"\xDC7F", "\xef\xbf\xbd"},
      {L"\xDD00", "\xef\xbf\xbd"},
      {L"\xD800x", "\xef\xbf\xbdx"},
      {L"\xD800", "\xef\xbf\xbd"},
      {L"\xDFFF", "\xef\xbf\xbd"},
      {L"\xFFFF", "\xef\xbf\xbf"},
  };
  for (const auto& c : cases) EXPECT_EQ(WideToUtf8Bytes(c.text), c.bytes);
}

TEST(Utf8Bytes, JoinsASurrogatePairIntoOneCodePoint) {
  EXPECT_EQ(WideToUtf8Bytes(std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}), "\xf0\x9f\x98\x80");
}

}  // namespace
}  // namespace updater
