// The release record, updater.release: a small UTF-8 text file that names the release a package
// makes (or an installation holds), the release it must be applied over, and every file of the
// release with its size and SHA-256. It is written by updater-pack and read as a stream, one line
// at a time, so that a record of any length is read in bounded memory.
//
//   updater-release 1
//   release 2.1
//   since 2.0
//   product MyApp
//   file 1234 <64 lower-case hex digits of SHA-256> app.dat
//   patch 1200 <SHA-256 of the installed file the entry's patch is made against> app.dat
//   file 1234 <SHA-256 of the result> app.dat
//
// Lines end with LF (a CR before it is ignored); empty lines and lines starting with '#' are
// ignored. "release" comes once, "since" and "product" at most once, all before the first "file"
// line; a product is any text without control characters. A file name is the rest of its line.
// In format 1 it is a name directly in the folder, never "." or "..", no separator; format 2
// ("updater-release 2") names a path below the folder, its parts joined by '/' (see
// IsReleasePath). A "patch" line says that the "file" line right after it, of the same name, is
// shipped as a patch against an installed file of that size and SHA-256. Each line starts with its
// kind; a record of a format or a line kind this updater does not know cannot be read, so nothing
// of it is applied.
#ifndef CORE_RELEASE_RELEASE_RECORD_H_
#define CORE_RELEASE_RELEASE_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/archive/entry_data_sink.h"

namespace updater {

// The record's name, in the updater's folder and in a package.
extern const wchar_t kReleaseFileName[];

// Longest line accepted, in bytes, line end excluded.
constexpr std::size_t kMaxReleaseLineBytes = 4096;

// One "file" line.
struct ReleaseFileLine {
  std::string name;  // UTF-8, as the record spells it
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits
  // Set by a "patch" line before it: the entry is a patch against a base of this size and hash.
  bool patched = false;
  std::uint64_t base_size = 0;
  std::string base_sha256;  // 64 lower-case hexadecimal digits
};

// What the record says of the release as a whole.
struct ReleaseHeader {
  int format = 1;  // 2 once any name holds a folder
  std::string release;
  std::string since;    // empty when the record needs no release
  std::string product;  // UTF-8; empty when the record names no product
};

// Reads a record as it arrives, in pieces of any size. Each "file" line is handed to `onFile`
// (which may be empty) as soon as it is read; returning false from it stops the reading as a
// failure. Nothing but the header and the current line is kept.
class ReleaseRecordParser final : public EntryDataSink {
 public:
  explicit ReleaseRecordParser(std::function<bool(const ReleaseFileLine&)> onFile = {});

  bool Open() override { return true; }
  // False once the record is malformed (and for everything after that).
  bool Write(const char* bytes, std::size_t size) override;
  // True when the whole record, now ended, is well-formed and names its release.
  bool Finish();

  const ReleaseHeader& header() const { return header_; }
  std::size_t files() const { return files_; }

 private:
  bool TakeLine(std::string line);

  std::function<bool(const ReleaseFileLine&)> onFile_;
  ReleaseHeader header_;
  std::string line_;
  std::size_t files_ = 0;
  ReleaseFileLine pendingPatch_;  // a "patch" line waiting for its "file" line
  bool headerSeen_ = false;
  bool failed_ = false;
};

// True for a path the record may name: parts joined by '/', none empty, "." or "..", no drive at
// its start, no '\\' and no control character. What the platform's file system makes of each
// part is the extraction's to judge.
bool IsReleasePath(const std::string& path);

// A product's name as a record may hold it: not empty, no control characters.
bool IsProductName(const std::string& name);

// The record's text for `header` and `files`, in that order: format 2 when `header` asks for it
// or a name holds a folder, else format 1.
std::string ReleaseRecordText(const ReleaseHeader& header,
                              const std::vector<ReleaseFileLine>& files);

// Reads the record file at `path` through `parser`. False when it cannot be read or is
// malformed.
bool ReadReleaseFile(const std::wstring& path, ReleaseRecordParser* parser);

}  // namespace updater

#endif  // CORE_RELEASE_RELEASE_RECORD_H_
