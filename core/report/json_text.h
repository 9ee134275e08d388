// JSON text for the reports: the check's document and the updater's own.
#ifndef CORE_REPORT_JSON_TEXT_H_
#define CORE_REPORT_JSON_TEXT_H_

#include <cstdint>
#include <string>

namespace updater {

// `text` as a quoted JSON string. Characters stay as they are where they are valid; quotes,
// backslashes and control characters are escaped, and so is every unit that is no character
// (a lone surrogate, such as the U+DC80..U+DCFF that stand for undecodable bytes) as \uXXXX,
// so that the document is valid UTF-8 whatever the names hold.
std::wstring JsonString(const std::wstring& text);

// `text` as JsonString gives it when `used`, else null.
std::wstring JsonStringOrNull(const std::wstring& text, bool used);

// A number, and true or false, as JSON.
std::wstring JsonNumber(std::uint64_t value);
std::wstring JsonBool(bool value);

}  // namespace updater

#endif  // CORE_REPORT_JSON_TEXT_H_
