// The release record, updater.release: a small UTF-8 text file that names the release a package
// makes (or an installation holds), the release it must be applied over, and every file of the
// release with its size and SHA-256. It is written by updater-pack and read as a stream, one line
// at a time, so that a record of any length is read in bounded memory.
//
//   updater-release 1
//   release 2.1
//   since 2.0
//   file 1234 <64 lower-case hex digits of SHA-256> app.dat
//
// Lines end with LF (a CR before it is ignored); empty lines and lines starting with '#' are
// ignored. "release" comes once, "since" at most once, both before the first "file" line. A file
// name is the rest of its line: a name directly in the folder, never "." or "..", no separator.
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
};

// What the record says of the release as a whole.
struct ReleaseHeader {
  std::string release;
  std::string since;  // empty when the record needs no release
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
  bool headerSeen_ = false;
  bool failed_ = false;
};

// The record's text for `header` and `files`, in that order.
std::string ReleaseRecordText(const ReleaseHeader& header,
                              const std::vector<ReleaseFileLine>& files);

// Reads the record file at `path` through `parser`. False when it cannot be read or is
// malformed.
bool ReadReleaseFile(const std::wstring& path, ReleaseRecordParser* parser);

}  // namespace updater

#endif  // CORE_RELEASE_RELEASE_RECORD_H_
