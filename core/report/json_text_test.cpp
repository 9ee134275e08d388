#include "core/report/json_text.h"

#include <string>

#include <gtest/gtest.h>

#include "core/os/text.h"

namespace updater {

namespace {

std::string JsonUtf8(const std::wstring& text) {
  const std::wstring json = JsonString(text);
  return EncodeUtf8(json.data(), json.size());
}

TEST(JsonStringTest, EscapesQuotesBackslashesAndControlCharacters) {
  EXPECT_EQ(JsonUtf8(L""), "\"\"");
  EXPECT_EQ(JsonUtf8(L"a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(JsonUtf8(L"\t\n\r\x01\x1f\x7f"), "\"\\t\\n\\r\\u0001\\u001f\\u007f\"");
  EXPECT_EQ(JsonUtf8(L"C:\\App\\app.exe"), "\"C:\\\\App\\\\app.exe\"");
}

TEST(JsonStringTest, KeepsCharactersAsUtf8) {
  EXPECT_EQ(JsonUtf8(L"\u00e9\u65e5\u672c\ufffd"),
            "\"\xc3\xa9\xe6\x97\xa5\xe6\x9c\xac\xef\xbf\xbd\"");
  // One character beyond the first plane, as the platform's wide text holds it.
  const std::wstring emoji = DecodeUtf8("\xf0\x9f\x98\x80", 4);
  EXPECT_EQ(JsonUtf8(emoji), "\"\xf0\x9f\x98\x80\"");
}

TEST(JsonStringTest, EscapesUnitsThatAreNoCharacter) {
  // U+DC80.. stand for bytes that were not UTF-8; written raw they would make the document
  // invalid (or, on Linux, turn back into those bytes).
  EXPECT_EQ(JsonUtf8(std::wstring(L"a") + wchar_t(0xDCE9) + L"b"), "\"a\\udce9b\"");
  EXPECT_EQ(JsonUtf8(std::wstring(1, wchar_t(0xD83D))), "\"\\ud83d\"");
  EXPECT_EQ(JsonUtf8(std::wstring(1, wchar_t(0xDE00)) + L"x"), "\"\\ude00x\"");
}

}  // namespace

}  // namespace updater
