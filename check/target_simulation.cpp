/*
 * Plays the target folder for an extraction without writing to it. Questions about a path go to
 * the `before_` callback, folders are granted at once, and WriteFile hands out a CountingWriter
 * that counts bytes. When checksums are kept, Commit puts them in the simulation's map, where
 * ChecksumOf finds them, so the simulation must outlive its writers.
 */
#include "check/target_simulation.h"

#include <zlib.h>

#include <utility>

#include "updater/extraction/entry_path.h"

namespace {

// Counts the data instead of writing it; the system refuses nothing here. With somewhere to
// keep it, a committed file's CRC-32 is kept under its path.
class CountingWriter final : public FileWriter {
 public:
  CountingWriter(std::map<std::wstring, std::uint32_t>* checksums, std::wstring path)
      : checksums_(checksums), path_(std::move(path)) {}

  bool Open() override {
    opened_ = true;
    return true;
  }
  bool Write(const char* bytes, std::size_t size) override {
    written_ += size;
    if (checksums_ != nullptr) {
      // The checksum runs on from call to call, so the sizes of the pieces do not change the
      // result.
      crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(bytes), static_cast<z_size_t>(size));
    }
    return true;
  }
  bool Commit() override {
    // Committing the same path again replaces the earlier checksum.
    if (checksums_ != nullptr) (*checksums_)[path_] = static_cast<std::uint32_t>(crc_);
    return true;
  }
  void Discard() override {}

 private:
  std::map<std::wstring, std::uint32_t>* checksums_;
  std::wstring path_;
  uLong crc_ = 0;
};

}  // namespace

TargetSimulation::TargetSimulation(
    std::wstring root, std::wstring program,
    std::function<PathKind(const std::wstring&, std::wstring*)> before)
    : root_(WithoutTrailingSeparator(std::move(root))),
      program_(std::move(program)),
      before_(std::move(before)) {}

bool TargetSimulation::Prepare(SystemError* /*error*/) {
  std::wstring spelling;
  // A file at the root is refused; a missing folder is accepted.
  return !root_.empty() && before_(root_, &spelling) != PathKind::kOther;
}

PathKind TargetSimulation::KindAt(const std::wstring& path, std::wstring* spelling) {
  *spelling = path;
  return before_(path, spelling);
}

bool TargetSimulation::CreateFolder(const std::wstring& /*path*/, SystemError* /*error*/) {
  return true;
}

std::unique_ptr<FileWriter> TargetSimulation::WriteFile(const std::wstring& path, bool /*exists*/) {
  return std::make_unique<CountingWriter>(keepChecksums_ ? &checksums_ : nullptr, path);
}

bool TargetSimulation::ChecksumOf(const std::wstring& path, std::uint32_t* crc) const {
  // The path must match exactly as spelled at WriteFile. If not found, `crc` is left alone.
  const auto kept = checksums_.find(path);
  if (kept == checksums_.end()) return false;
  *crc = kept->second;
  return true;
}

bool TargetSimulation::Stamp(const std::wstring& /*path*/, DosDateTime dosDate) {
  LocalMoment moment;
  // Only whether the date decodes matters; the moment itself is dropped.
  return DecodeDosDateTime(dosDate, &moment);
}
