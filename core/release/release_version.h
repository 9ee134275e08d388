// Release versions: dotted numbers ("2.10", "1.0.3"), compared part by part as numbers.
#ifndef CORE_RELEASE_RELEASE_VERSION_H_
#define CORE_RELEASE_RELEASE_VERSION_H_

#include <string>

namespace updater {

// Longest version text accepted, in characters.
constexpr std::size_t kMaxVersionLength = 64;

// True when `text` is one or more parts of decimal digits joined by single dots, nothing else,
// and at most kMaxVersionLength characters.
bool IsVersion(const std::string& text);

// -1, 0 or 1 as `a` comes before, equals or comes after `b`; a missing part counts as zero
// (2.0 equals 2.0.0), and parts compare as numbers of any length (2.10 after 2.9). Both must
// be versions.
int CompareVersions(const std::string& a, const std::string& b);

}  // namespace updater

#endif  // CORE_RELEASE_RELEASE_VERSION_H_
