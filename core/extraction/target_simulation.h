// The simulated target: the folder as extraction would find it, answered from what it held
// before. Nothing here writes to the disk (a replaced installed file's mode is read from it);
// what entries make is kept by the walk's ledger.
#ifndef CORE_EXTRACTION_TARGET_SIMULATION_H_
#define CORE_EXTRACTION_TARGET_SIMULATION_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/extraction/extraction_target.h"
#include "core/os/paths.h"
#include "core/os/system_error.h"

namespace updater {

// Lookups for a target folder: one that holds nothing yet, and one read from the disk, names
// spelled as the folder holds them.
PathKind NothingInstalled(const std::wstring& path, std::wstring* spelling);
PathKind InstalledOnDisk(const std::wstring& path, std::wstring* spelling);

// The updater's file in `target`, which a package may replace.
std::wstring UpdaterPathIn(const std::wstring& target);

class TargetSimulation final : public ExtractionTarget {
 public:
  // `root` is the target's full path; `before` says what lay at a full path below it before
  // extraction (always kNothing for an empty folder) and how it is spelled there. `program`
  // is the updater's file in it, which a package may replace.
  TargetSimulation(std::wstring root, std::wstring program,
                   std::function<PathKind(const std::wstring&, std::wstring*)> before);

  const std::wstring& root() const override { return root_; }
  const std::wstring& programPath() const override { return program_; }
  bool Prepare(SystemError* error) override;
  PathKind KindAt(const std::wstring& path, std::wstring* spelling) override;
  bool CreateFolder(const std::wstring& path, SystemError* error) override;
  std::unique_ptr<FileWriter> WriteFile(const std::wstring& path, bool exists, UnixMode mode,
                                        DosDateTime dosDate) override;
  // It stands for the updater, which lands such a package as one transaction.
  bool LandsReleasesWhole() const override { return true; }
  bool ReadsInstalledFiles() const override { return readsInstalled_; }
  // From now on reads the files installed at its paths as the bases of patches: the folder
  // stands for one on the disk.
  void ReadInstalledFiles() { readsInstalled_ = true; }

  // From now on keeps the CRC-32 of each file's data as its last whole write left it, for a
  // caller that compares the files with others (the check needs lengths alone).
  void KeepChecksums() { keepChecksums_ = true; }
  // The CRC-32 kept for the file at `path`, as the walk named it; false for none.
  bool ChecksumOf(const std::wstring& path, std::uint32_t* crc) const;

 private:
  std::wstring root_;
  std::wstring program_;
  std::function<PathKind(const std::wstring&, std::wstring*)> before_;
  bool keepChecksums_ = false;
  bool readsInstalled_ = false;
  std::map<std::wstring, std::uint32_t> checksums_;
  std::map<std::wstring, UnixMode> modes_;  // the modes the walk's files have so far
};

}  // namespace updater

#endif  // CORE_EXTRACTION_TARGET_SIMULATION_H_
