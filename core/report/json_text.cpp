/*
 * Builds JSON values as wide text. JsonString goes through its input unit by unit: short escapes
 * first, then control characters, surrogates and values out of range, and what is left is copied
 * unchanged.
 */
#include "core/report/json_text.h"

#include <cstdint>
#include <cwchar>

namespace updater {

namespace {

// The escape takes six characters and a terminator, so the buffer of eight suffices while `unit`
// is at most 0xFFFF, as it is in the calls below.
void AppendEscape(std::uint32_t unit, std::wstring* out) {
  wchar_t escape[8];
  std::swprintf(escape, 8, L"\\u%04x", static_cast<unsigned>(unit));
  out->append(escape);
}

bool IsHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::wstring JsonString(const std::wstring& text) {
  std::wstring out(1, L'"');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint32_t unit = static_cast<std::uint32_t>(text[i]);
    switch (unit) {
      case '"':
        out.append(L"\\\"");
        // Continues the for loop, so the unit skips the tests after the switch and is not appended
        // a second time.
        continue;
      case '\\':
        out.append(L"\\\\");
        continue;
      case '\n':
        out.append(L"\\n");
        continue;
      case '\r':
        out.append(L"\\r");
        continue;
      case '\t':
        out.append(L"\\t");
        continue;
      default:
        break;
    }
    if (unit < 0x20 || unit == 0x7F) {
      AppendEscape(unit, &out);
    } else if (IsHighSurrogate(unit) && i + 1 < text.size() &&
               IsLowSurrogate(static_cast<std::uint32_t>(text[i + 1])) && sizeof(wchar_t) == 2) {
      // A pair in UTF-16 text is one character.
      out.push_back(text[i]);
      // Steps over the low half as well; otherwise the next round would escape it as a lone
      // surrogate.
      out.push_back(text[++i]);
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      AppendEscape(unit, &out);
    } else if (unit > 0x10FFFF) {
      // U+FFFD takes the place of a value that is beyond Unicode and would not fit four hex
      // digits.
      AppendEscape(0xFFFD, &out);
    } else {
      out.push_back(text[i]);
    }
  }
  out.push_back(L'"');
  return out;
}

std::wstring JsonNumber(std::uint64_t value) { return std::to_wstring(value); }

std::wstring JsonBool(bool value) { return value ? L"true" : L"false"; }

std::wstring JsonStringOrNull(const std::wstring& text, bool used) {
  return used ? JsonString(text) : std::wstring(L"null");
}

}  // namespace updater
