/*
 * Reads and writes the text of a release record. Bytes go into Write in pieces, which cuts them
 * into lines; TakeLine checks each line and fills the header, holds a patch line back or hands a
 * file line to the callback. A failure is kept in `failed_` and ends the reading for good. Finish
 * must follow the last byte, since a last line without LF, a missing release and a patch without
 * its file are settled there. File lines reach the callback before the whole record is known to be
 * good.
 */
#include "core/release/release_record.h"

#include <utility>

#include "core/os/files.h"
#include "core/release/release_version.h"

namespace updater {

const wchar_t kReleaseFileName[] = L"updater.release";

namespace {

constexpr char kFirstLineFlat[] = "updater-release 1";
constexpr char kFirstLinePaths[] = "updater-release 2";

// Takes decimal digits only, no sign or space, and leaves `value` untouched on failure. Twenty
// characters are enough for the largest 64-bit number, 18446744073709551615.
bool TakeNumber(const std::string& text, std::uint64_t* value) {
  if (text.empty() || text.size() > 20) return false;
  std::uint64_t number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so that the number cannot wrap. After 1844674407370955161 a digit
    // 5 still fits, as (UINT64_MAX - 5) / 10 is that same number; with 6 the limit is one less and
    // the text is refused.
    if (number > (UINT64_MAX - digit) / 10) return false;
    number = number * 10 + digit;
  }
  *value = number;
  return true;
}

// Upper-case digits are refused, so a digest has one spelling only.
bool IsDigest(const std::string& text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// A name that can only name a file directly in the folder it is read against.
bool IsFlatName(const std::string& name) {
  return name.find('/') == std::string::npos && IsReleasePath(name);
}

}  // namespace

bool IsReleasePath(const std::string& path) {
  if (path.empty() || path.size() > kMaxReleaseLineBytes) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    // An empty part covers a leading '/', a doubled one and one at the end: for "a/" the last
    // round starts at the end of the text and finds nothing there.
    if (part.empty() || part == "." || part == "..") return false;
    // Only the first part can hold a drive, so "C:x.txt" is refused and "x/y:z" is not.
    if (start == 0 && part.size() >= 2 && part[1] == ':') return false;  // a drive
    for (const char c : part) {
      // Without the cast, the bytes of UTF-8 letters would be negative where char is signed, and
      // would pass for control characters.
      if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    }
    if (end == path.size()) return true;
    start = end + 1;
  }
}

bool IsProductName(const std::string& name) {
  if (name.empty()) return false;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

ReleaseRecordParser::ReleaseRecordParser(std::function<bool(const ReleaseFileLine&)> onFile)
    : onFile_(std::move(onFile)) {}

bool ReleaseRecordParser::Write(const char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size && !failed_; ++i) {
    if (bytes[i] != '\n') {
      // A line longer than any record needs is damage, never kept whole.
      if (line_.size() >= kMaxReleaseLineBytes + 1) {
        failed_ = true;
        break;
      }
      line_.push_back(bytes[i]);
      continue;
    }
    // The buffer may hold one byte over the limit to leave room for this CR; TakeLine then
    // measures the line without it.
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    failed_ = !TakeLine(std::move(line_));
    // A moved-from string has no promised content, so it is emptied before the next line gathers
    // in it.
    line_.clear();
  }
  return !failed_;
}

bool ReleaseRecordParser::Finish() {
  if (!failed_ && !line_.empty()) {
    if (line_.back() == '\r') line_.pop_back();
    failed_ = !TakeLine(std::move(line_));
    line_.clear();
  }
  // A patch line names the file line after it: one at the end names nothing.
  return !failed_ && !header_.release.empty() && !pendingPatch_.patched;
}

bool ReleaseRecordParser::TakeLine(std::string line) {
  // A NUL is refused because names are later passed on as C strings, which would end at it.
  if (line.size() > kMaxReleaseLineBytes || line.find('\0') != std::string::npos) return false;
  if (!headerSeen_) {
    headerSeen_ = true;
    // A format this updater does not know is never guessed at: the whole record is unreadable.
    if (line == kFirstLinePaths) {
      header_.format = 2;
      return true;
    }
    return line == kFirstLineFlat;
  }
  if (line.empty() || line[0] == '#') return true;
  const std::size_t space = line.find(' ');
  if (space == std::string::npos) return false;
  const std::string keyword = line.substr(0, space);
  // Only the first space splits the line, so the rest may hold spaces of its own.
  const std::string rest = line.substr(space + 1);
  if (keyword == "release" || keyword == "since") {
    std::string* field = keyword == "release" ? &header_.release : &header_.since;
    // A field already filled means a second line of that kind, and `files_` above zero means that
    // it comes too late.
    if (files_ > 0 || !field->empty() || !IsVersion(rest)) return false;
    *field = rest;
    return true;
  }
  if (keyword == "product") {
    if (files_ > 0 || !header_.product.empty() || !IsProductName(rest)) return false;
    header_.product = rest;
    return true;
  }
  if (keyword == "patch") {
    if (header_.release.empty() || pendingPatch_.patched) return false;
    ReleaseFileLine patch;
    const std::size_t sizeEnd = rest.find(' ');
    if (sizeEnd == std::string::npos || !TakeNumber(rest.substr(0, sizeEnd), &patch.base_size)) {
      return false;
    }
    const std::size_t digestEnd = rest.find(' ', sizeEnd + 1);
    if (digestEnd == std::string::npos) return false;
    patch.base_sha256 = rest.substr(sizeEnd + 1, digestEnd - sizeEnd - 1);
    patch.name = rest.substr(digestEnd + 1);
    // The patch's name is only checked for being there; it must later equal the name of the file
    // line, which is checked in full.
    if (!IsDigest(patch.base_sha256) || patch.name.empty()) return false;
    patch.patched = true;
    pendingPatch_ = std::move(patch);
    return true;
  }
  if (keyword != "file" || header_.release.empty()) return false;
  ReleaseFileLine file;
  const std::size_t sizeEnd = rest.find(' ');
  if (sizeEnd == std::string::npos || !TakeNumber(rest.substr(0, sizeEnd), &file.size)) {
    return false;
  }
  // For "1234 <64 digits> app.dat" the size ends at 4, the digest runs from 5 up to the space at
  // 69, and the name starts at 70 and keeps any spaces.
  const std::size_t digestEnd = rest.find(' ', sizeEnd + 1);
  if (digestEnd == std::string::npos) return false;
  file.sha256 = rest.substr(sizeEnd + 1, digestEnd - sizeEnd - 1);
  file.name = rest.substr(digestEnd + 1);
  const bool nameFits = header_.format >= 2 ? IsReleasePath(file.name) : IsFlatName(file.name);
  if (!IsDigest(file.sha256) || !nameFits) return false;
  if (pendingPatch_.patched) {
    if (pendingPatch_.name != file.name) return false;
    file.patched = true;
    file.base_size = pendingPatch_.base_size;
    file.base_sha256 = pendingPatch_.base_sha256;
    // Clears the `patched` mark too; left set, it would refuse the next patch line and make Finish
    // fail.
    pendingPatch_ = ReleaseFileLine();
  }
  ++files_;
  // False from the callback is treated like a malformed line, so the parser takes nothing after
  // it.
  return !onFile_ || onFile_(file);
}

std::string ReleaseRecordText(const ReleaseHeader& header,
                              const std::vector<ReleaseFileLine>& files) {
  // The first format stays for releases without folders, which updaters that know no other read.
  bool paths = header.format >= 2;
  // All names are looked at first, because the format line that depends on them is the first one
  // written. One "sub/app.exe" is enough for format 2.
  for (const ReleaseFileLine& file : files)
    paths = paths || file.name.find('/') != std::string::npos;
  std::string text =
      std::string(paths ? kFirstLinePaths : kFirstLineFlat) + "\nrelease " + header.release + "\n";
  if (!header.since.empty()) text += "since " + header.since + "\n";
  if (!header.product.empty()) text += "product " + header.product + "\n";
  for (const ReleaseFileLine& file : files) {
    // The patch line goes directly before its file line and repeats the name, as TakeLine expects.
    if (file.patched) {
      text += "patch " + std::to_string(file.base_size) + " " + file.base_sha256 + " " + file.name +
              "\n";
    }
    text += "file " + std::to_string(file.size) + " " + file.sha256 + " " + file.name + "\n";
  }
  return text;
}

// Needs a parser that has read nothing yet. After a false result the callback may already have
// been given file lines, which the caller must discard, as ReadInstalledRelease does.
bool ReadReleaseFile(const std::wstring& path, ReleaseRecordParser* parser) {
  const NativeHandle file = OpenFileForReading(path.c_str());
  if (!file.valid()) return false;
  char buffer[8192];
  for (;;) {
    std::size_t got = 0;
    if (!ReadFromFile(file, buffer, sizeof(buffer), &got)) return false;
    if (got == 0) break;
    if (!parser->Write(buffer, got)) return false;
  }
  return parser->Finish();
}

}  // namespace updater
