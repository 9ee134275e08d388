#include "core/release/release_version.h"

#include <cstddef>

namespace updater {

namespace {

// The part of `text` that starts at `*at`, without its leading zeros; moves `*at` past it and
// its dot. Empty (zero) once the text is used up.
std::string NextPart(const std::string& text, std::size_t* at) {
  if (*at >= text.size()) return std::string();
  std::size_t end = text.find('.', *at);
  if (end == std::string::npos) end = text.size();
  std::size_t start = *at;
  while (start < end && text[start] == '0') ++start;
  *at = end + 1;
  return text.substr(start, end - start);
}

}  // namespace

bool IsVersion(const std::string& text) {
  if (text.empty() || text.size() > kMaxVersionLength) return false;
  bool digitBefore = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      digitBefore = true;
    } else if (c == '.' && digitBefore) {
      digitBefore = false;
    } else {
      return false;
    }
  }
  return digitBefore;
}

int CompareVersions(const std::string& a, const std::string& b) {
  std::size_t atA = 0;
  std::size_t atB = 0;
  while (atA < a.size() || atB < b.size()) {
    const std::string partA = NextPart(a, &atA);
    const std::string partB = NextPart(b, &atB);
    // Without leading zeros, the longer number is the greater one.
    if (partA.size() != partB.size()) return partA.size() < partB.size() ? -1 : 1;
    const int order = partA.compare(partB);
    if (order != 0) return order < 0 ? -1 : 1;
  }
  return 0;
}

}  // namespace updater
