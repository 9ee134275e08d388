/*
 * Proves a package by walking it against a simulated target and comparing what the walk would
 * leave with the plan and with the files on disk. WalkPackage fills the simulation, the ledger and
 * proof.entries, and the checks after it only read them: the ledger gives paths, kinds, sizes and
 * times, the simulation gives checksums. A mismatch becomes a sentence in proof.differences and
 * checking goes on, so one run reports them together. Only a package the updater cannot use ends
 * the proof early.
 */
#include "pack/package_proof.h"

#include <zlib.h>

#include <utility>

#include "core/extraction/package_walk.h"
#include "core/extraction/target_ledger.h"
#include "core/extraction/target_simulation.h"
#include "core/os/console.h"
#include "core/os/files.h"
#include "core/os/paths.h"
#include "core/os/system_error.h"
#include "core/path/path_text.h"
#include "core/release/release_decision.h"
#include "core/release/release_record.h"
#include "core/report/report_words.h"
#include "core/support/folder_listing.h"
#include "pack/entry_time.h"

namespace updater {

namespace {

// 1 << 20 is 1,048,576 bytes. Files are read in pieces of at most this size, so memory use does
// not grow with the file.
constexpr std::size_t kReadSize = 1 << 20;

// A file's length and CRC-32 as read now; false when it cannot be read.
bool ReadChecksum(const std::wstring& path, std::uint64_t* size, std::uint32_t* crc,
                  const std::function<void(std::uint64_t)>& onBytes) {
  NativeHandle file = OpenFileForReading(path.c_str());
  if (!file.valid()) return false;
  std::vector<char> buffer(kReadSize);
  // A CRC-32 starts at 0 and is carried from piece to piece, which gives the same sum as one pass
  // over the whole file. An empty file yields size 0 and sum 0. After a failed read *size may hold
  // a partial count and *crc is not set, so callers must check the result first.
  uLong sum = 0;
  *size = 0;
  for (;;) {
    std::size_t got = 0;
    if (!ReadFromFile(file, buffer.data(), buffer.size(), &got)) return false;
    if (got == 0) break;
    sum = crc32_z(sum, reinterpret_cast<const Bytef*>(buffer.data()), got);
    *size += got;
    if (onBytes) onBytes(got);
  }
  *crc = static_cast<std::uint32_t>(sum);
  return true;
}

}  // namespace

// onBytes hears only of bytes read from the new release's files, so its total is the size of the
// files that are not removed. offset is used to turn an entry's DOS time back into a file time.
PackageProof ProvePackage(const std::wstring& package, const ReleasePlan& plan, std::int64_t offset,
                          const std::function<void(std::uint64_t)>& onBytes) {
  PackageProof proof;
  const auto differ = [&proof](std::wstring text) { proof.differences.push_back(std::move(text)); };
  TargetSimulation simulation(plan.target, UpdaterPathIn(plan.target),
                              plan.installed.empty() ? NothingInstalled : InstalledOnDisk);
  // Asked for before the walk, because the checks below call ChecksumOf on what the walk wrote.
  simulation.KeepChecksums();
  // Patches are made against the installed release's files, which the proof reads as the
  // updater would.
  if (!plan.installed.empty()) simulation.ReadInstalledFiles();
  TargetLedger ledger;
  // The installed release as the updater would find it: the version the package is made since,
  // else whatever record the installed folder holds.
  ReleaseState installed;
  if (!plan.sinceVersion.empty()) {
    installed.present = true;
    installed.header.release = plan.sinceVersion;
  } else if (!plan.installed.empty()) {
    installed = ReadInstalledRelease(plan.installed);
  }
  const PackageOutcome outcome = WalkPackage(
      package, &simulation, &ledger,
      [&proof](EntryReport&& entry) { proof.entries.push_back(std::move(entry)); }, nullptr,
      &installed);
  // Without a usable walk the later checks would only repeat this one cause for file after file.
  if (!outcome.usable()) {
    std::wstring why =
        std::wstring(L"the updater cannot use the package: ") + ProblemText(outcome.problem);
    if (outcome.problem == PackageProblem::kReleaseRefused) {
      why += std::wstring(L" (") + ReleaseRefusalText(outcome.release.refusal) + L")";
    }
    differ(why);
    return proof;
  }
  // The record the package carries must be the one planned, byte for byte.
  const std::wstring recordPath = JoinPath(plan.target, kReleaseFileName);
  // Stays null when no record is planned or the walk left none. It is used again below to keep the
  // record out of the file count.
  const LedgerNode* record = plan.record.empty() ? nullptr : ledger.Find(recordPath);
  if (!plan.record.empty()) {
    std::uint32_t written = 0;
    const std::uint32_t expected = static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(plan.record.data()), plan.record.size()));
    if (record == nullptr || record->kind != PathKind::kOther ||
        record->bytes != plan.record.size() || !simulation.ChecksumOf(record->path, &written) ||
        written != expected) {
      differ(std::wstring(kReleaseFileName) + L": the walk does not leave the release record");
    }
  }
  if (outcome.declaredEntries != proof.entries.size()) {
    differ(L"the walk reads " + std::to_wstring(proof.entries.size()) + L" of " +
           std::to_wstring(outcome.declaredEntries) + L" entries");
  }
  // Only a written file or a made folder counts as success; any other outcome is a difference,
  // even if the file checks below find nothing wrong.
  for (const EntryReport& entry : proof.entries) {
    if (entry.outcome != EntryOutcome::kFileWritten && entry.outcome != EntryOutcome::kFolderMade) {
      differ(L"entry " + std::to_wstring(entry.index) + L" \"" + entry.name + L"\" is " +
             OutcomeName(entry.outcome));
    }
  }

  std::size_t releaseFiles = 0;
  for (const ReleaseFile& file : plan.files) {
    if (file.change == FileChange::kRemoved) continue;
    ++releaseFiles;
    const std::wstring source = JoinPath(plan.release, file.name);
    FolderItem facts;
    SystemError error;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    // Reads the file from disk again instead of relying on the plan's size, so a file altered
    // since it was packed shows up as a difference.
    if (!ReadFileFacts(source, &facts, &error) || !ReadChecksum(source, &size, &crc, onBytes)) {
      differ(file.name + L": the new release's file cannot be read again");
      continue;
    }
    const std::wstring landing = FullPath(JoinPath(plan.target, file.name).c_str());
    const LedgerNode* node = ledger.Find(landing);
    // The walk wrote to this path, so the package must account for it. The tests run from kind to
    // bytes to time and report the first that fails. DOS times move in steps of two seconds, so
    // the disk time goes through InEntrySteps first; a file from 12:00:03 could not match
    // otherwise.
    if (node != nullptr) {
      std::uint32_t written = 0;
      std::int64_t stamped = 0;
      if (node->kind != PathKind::kOther) {
        differ(file.name + L": the walk leaves a folder");
      } else if (node->bytes != size || !simulation.ChecksumOf(node->path, &written) ||
                 written != crc) {
        differ(file.name + L": the walk leaves other bytes");
      } else if (!node->stamped || !StampedTimeOf(node->dosDate, offset, &stamped) ||
                 stamped != InEntrySteps(facts.time)) {
        differ(file.name + L": the walk leaves another time");
      }
      continue;
    }
    // A file the package leaves out must be in the installed release, byte for byte.
    std::uint64_t installedSize = 0;
    std::uint32_t installedCrc = 0;
    // With no installed release nothing else can supply the file. Otherwise the copy in the target
    // folder is read, without onBytes, to keep progress to the new release's files.
    if (plan.installed.empty() || QueryPathKind(landing.c_str()) != PathKind::kOther ||
        !ReadChecksum(landing, &installedSize, &installedCrc, nullptr)) {
      differ(file.name + L": the walk leaves no such file");
    } else if (installedSize != size || installedCrc != crc) {
      differ(file.name + L": left out, but the installed file holds other bytes");
    }
  }
  // Two entries landing on one path share a ledger node and would count once, so the number of
  // writers is checked too.
  std::size_t writtenFiles = 0;
  for (const LedgerNode& node : ledger.nodes()) {
    if (node.kind != PathKind::kOther) continue;
    if (record != nullptr && SamePath(node.path, record->path)) continue;
    ++writtenFiles;
    if (node.writers.size() > 1) differ(node.path + L": written by more than one entry");
  }
  std::size_t packed = 0;
  for (const ReleaseFile& file : plan.files) packed += plan.packs(file) ? 1 : 0;
  // The loop over the plan cannot notice a file the plan does not know; this count can. If 5 files
  // are packed and the walk writes 6, the totals differ.
  if (writtenFiles != packed) {
    differ(L"the walk writes " + std::to_wstring(writtenFiles) + L" files, the release changes " +
           std::to_wstring(packed) + L" of its " + std::to_wstring(releaseFiles));
  }
  for (const std::wstring& folder : plan.folders) {
    const std::wstring landing = JoinPath(plan.target, folder);
    const LedgerNode* node = ledger.Find(FullPath(landing.c_str()));
    const bool made = node != nullptr && node->kind == PathKind::kFolder;
    // A folder may come from the package or already stand in the installed release; either will
    // do.
    if (!made && (plan.installed.empty() || QueryPathKind(landing.c_str()) != PathKind::kFolder)) {
      differ(folder + L"/: the walk leaves no such folder");
    }
  }
  return proof;
}

}  // namespace updater
