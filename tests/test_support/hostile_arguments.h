// Arguments that a hand-built command line splits, merges or alters.
#ifndef TESTS_TEST_SUPPORT_HOSTILE_ARGUMENTS_H_
#define TESTS_TEST_SUPPORT_HOSTILE_ARGUMENTS_H_

#include <string>
#include <vector>

namespace updater {

// Gives a fixed list of arguments that test quoting: empty text, blanks and tabs, quotes,
// backslashes before a quote or at the end, shell characters, a line break and characters outside
// ASCII. As C++ literals they carry escapes, so `a\\\"b` is four characters: a, backslash, quote,
// b.
inline std::vector<std::wstring> HostileArguments() {
  return {L"",
          L"plain",
          L" ",
          L"two words",
          L"tab\there",
          L"\t",
          L"  padded  ",
          L"\"",
          L"\"\"",
          L"say \"hi\"",
          L"\"quoted\"",
          L"C:\\Program Files\\App\\",
          L"C:\\App\\",
          L"\\",
          L"\\\\",
          L"\\\\\\",
          L"back\\\\\\\"quote",
          L"a\\\"b",
          L"a\\\\\"b c",
          L"\\\\server\\share\\",
          L"ends with space\\\\ ",
          L"%PATH%",
          L"^&|<>",
          L"x&y z",
          L"line\nbreak",
          L"Gr\u00fc\u00dfe \u65e5\u672c \U0001F600"};
}

}  // namespace updater

#endif  // TESTS_TEST_SUPPORT_HOSTILE_ARGUMENTS_H_
