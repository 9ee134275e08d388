// JSON text for the check's document.
#ifndef CHECK_JSON_TEXT_H_
#define CHECK_JSON_TEXT_H_

#include <string>

// `text` as a quoted JSON string. Characters stay as they are where they are valid; quotes,
// backslashes and control characters are escaped, and so is every unit that is no character
// (a lone surrogate, such as the U+DC80..U+DCFF that stand for undecodable bytes) as \uXXXX,
// so that the document is valid UTF-8 whatever the names hold.
std::wstring JsonString(const std::wstring& text);

#endif  // CHECK_JSON_TEXT_H_
