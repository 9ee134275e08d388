/*
 * Turns wide text into bytes in one pass, whether wchar_t holds UTF-16 units or whole code points.
 * Each step of the loop takes one unit, or two for a surrogate pair, and appends either one
 * encoded code point or one raw byte. Nothing fails: what has no encoding is replaced.
 */
#include "hostkit/utf8_bytes.h"

#include <cstdint>
#include <type_traits>

namespace updater {
namespace {

// Goes through the unsigned type of the same width first: a signed 16-bit wchar_t would otherwise
// carry its sign into the upper bits and miss every range check.
std::uint32_t UnitValue(wchar_t unit) {
  return static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<wchar_t>>(unit));
}

// Expects a value up to 0x10FFFF that is no surrogate; the caller sorts those out. U+65E5 splits
// into 6, 0x17 and 0x25 and gives E6 97 A5.
void AppendCodePoint(std::uint32_t value, std::string* bytes) {
  if (value < 0x80) {
    bytes->push_back(static_cast<char>(value));
  } else if (value < 0x800) {
    bytes->push_back(static_cast<char>(0xC0 | (value >> 6)));
    bytes->push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else if (value < 0x10000) {
    bytes->push_back(static_cast<char>(0xE0 | (value >> 12)));
    bytes->push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    bytes->push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else {
    bytes->push_back(static_cast<char>(0xF0 | (value >> 18)));
    bytes->push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
    bytes->push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    bytes->push_back(static_cast<char>(0x80 | (value & 0x3F)));
  }
}

}  // namespace

std::string WideToUtf8Bytes(const std::wstring& text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint32_t unit = UnitValue(text[i]);
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    if (high && i + 1 < text.size()) {
      const std::uint32_t next = UnitValue(text[i + 1]);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        AppendCodePoint(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00), &bytes);
        ++i;
        continue;
      }
    }
    // Has to follow the pair check: after a high surrogate, a unit in this range is the second
    // half of a pair and no raw byte.
    if (unit >= 0xDC80 && unit <= 0xDCFF) {
      bytes.push_back(static_cast<char>(unit - 0xDC00));
    } else if ((unit >= 0xD800 && unit <= 0xDFFF) || unit > 0x10FFFF) {
      AppendCodePoint(0xFFFD, &bytes);
    } else {
      AppendCodePoint(unit, &bytes);
    }
  }
  return bytes;
}

}  // namespace updater
