#include "core/extraction/target_simulation.h"

#include <zlib.h>

#include <utility>

#include "core/os/files.h"
#include "core/os/local_time.h"
#include "core/os/paths.h"
#include "core/os/process.h"
#include "core/os/system_error.h"
#include "core/path/path_text.h"
#include "core/support/folder_listing.h"

namespace updater {

namespace {

// Counts the data instead of writing it; the system refuses nothing here. With somewhere to
// keep it, a committed file's CRC-32 is kept under its path. The mode it leaves is `mode` once
// committed.
class CountingWriter final : public FileWriter {
 public:
  CountingWriter(std::map<std::wstring, std::uint32_t>* checksums, std::wstring path,
                 std::map<std::wstring, UnixMode>* modes, UnixMode mode, UnixMode replacedMode,
                 bool stampable)
      : checksums_(checksums),
        path_(std::move(path)),
        modes_(modes),
        committedMode_(mode),
        stampable_(stampable) {
    replacedMode_ = replacedMode;
  }

  bool Open() override {
    opened_ = true;
    return true;
  }
  bool Write(const char* bytes, std::size_t size) override {
    written_ += size;
    if (checksums_ != nullptr) {
      crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(bytes), static_cast<z_size_t>(size));
    }
    return true;
  }
  bool Commit() override {
    if (checksums_ != nullptr) (*checksums_)[path_] = static_cast<std::uint32_t>(crc_);
    mode_ = committedMode_;
    (*modes_)[path_] = mode_;
    stamped_ = stampable_;
    return true;
  }
  void Discard() override {}

 private:
  std::map<std::wstring, std::uint32_t>* checksums_;
  std::wstring path_;
  std::map<std::wstring, UnixMode>* modes_;
  UnixMode committedMode_;
  bool stampable_;
  uLong crc_ = 0;
};

// The mode of the installed file at `path`, read from the disk where the platform keeps one.
UnixMode InstalledMode(const std::wstring& path) {
  UnixMode mode;
  FolderItem facts;
  SystemError error;
  if (ReadFileFacts(path, &facts, &error) && facts.hasMode) {
    mode.present = true;
    mode.bits = facts.mode;
  }
  return mode;
}

}  // namespace

TargetSimulation::TargetSimulation(
    std::wstring root, std::wstring program,
    std::function<PathKind(const std::wstring&, std::wstring*)> before)
    : root_(WithoutTrailingSeparator(std::move(root))),
      program_(std::move(program)),
      before_(std::move(before)) {}

bool TargetSimulation::Prepare(SystemError* /*error*/) {
  std::wstring spelling;
  return !root_.empty() && before_(root_, &spelling) != PathKind::kOther;
}

PathKind TargetSimulation::KindAt(const std::wstring& path, std::wstring* spelling) {
  *spelling = path;
  return before_(path, spelling);
}

bool TargetSimulation::CreateFolder(const std::wstring& /*path*/, SystemError* /*error*/) {
  return true;
}

std::unique_ptr<FileWriter> TargetSimulation::WriteFile(const std::wstring& path, bool exists,
                                                        UnixMode mode, DosDateTime dosDate) {
  // The mode the file would have without the entry's: the ordinary one for a new file (with the
  // usual umask, 022), a replaced file's own, as an earlier entry or the installed folder left it.
  // A date the system takes is one the file gets.
  LocalMoment moment;
  UnixMode base;
  if (!exists) {
    base.present = kFilesHaveUnixModes;
    base.bits = kOrdinaryFileMode;
  } else {
    const auto written = modes_.find(path);
    base = written != modes_.end() ? written->second : InstalledMode(path);
  }
  return std::make_unique<CountingWriter>(keepChecksums_ ? &checksums_ : nullptr, path, &modes_,
                                          ModeAfterEntry(base, mode), exists ? base : UnixMode(),
                                          DecodeDosDateTime(dosDate, &moment));
}

bool TargetSimulation::ChecksumOf(const std::wstring& path, std::uint32_t* crc) const {
  const auto kept = checksums_.find(path);
  if (kept == checksums_.end()) return false;
  *crc = kept->second;
  return true;
}

PathKind NothingInstalled(const std::wstring& /*path*/, std::wstring* /*spelling*/) {
  return PathKind::kNothing;
}

PathKind InstalledOnDisk(const std::wstring& path, std::wstring* spelling) {
  const PathKind kind = QueryPathKind(path.c_str());
  if (kind != PathKind::kNothing) *spelling = SpelledOnDisk(path);
  return kind;
}

std::wstring UpdaterPathIn(const std::wstring& target) {
  return JoinPath(target, std::wstring(L"updater") + kProgramSuffix);
}

}  // namespace updater
