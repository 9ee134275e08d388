// What the walk over a package's entries asks of the folder it extracts into. Two targets
// answer it: the real folder (FolderTarget) and the package check's simulated one.
#ifndef CORE_EXTRACTION_EXTRACTION_TARGET_H_
#define CORE_EXTRACTION_EXTRACTION_TARGET_H_

#include <cstdint>
#include <memory>
#include <string>

#include "core/archive/entry_data_sink.h"
#include "core/extraction/entry_report.h"
#include "core/extraction/file_mode.h"
#include "core/os/paths.h"
#include "core/os/system_error.h"
#include "core/support/file_time.h"

namespace updater {

// Takes one entry's data for a file; the walk then commits it in the target's place or drops
// it. Dropped, or destroyed uncommitted, it leaves the target as it was.
class FileWriter : public EntryDataSink {
 public:
  // True once Open was called: the zip library opened the data.
  bool opened() const { return opened_; }
  std::uint64_t written() const { return written_; }
  // The file's mode once committed, where the platform keeps one with each file (Linux), and
  // for a replaced file the mode it had before.
  const UnixMode& mode() const { return mode_; }
  const UnixMode& replacedMode() const { return replacedMode_; }
  // True once committed with the entry's date and time (see ExtractionTarget::WriteFile).
  bool stamped() const { return stamped_; }
  // The step that Open or Write failed in; kNone while they work.
  FailedStep failedStep() const { return failedStep_; }
  const SystemError& error() const { return error_; }

  // Puts the whole file in the target's place; false, with the target as it was, on failure.
  // A target may leave the last step to a thread of its own: then settled() is false until
  // Settle has waited for it.
  virtual bool Commit() = 0;
  // False, from a Commit that answered true but left its last step to the target's thread,
  // until Settle.
  virtual bool settled() const { return true; }
  // Waits for the commit to be finished; false, with failedStep() and error(), when the file did
  // not take its place after all.
  virtual bool Settle() { return true; }
  // Drops what was written.
  virtual void Discard() = 0;
  // Takes the entry's data whole from `*file` instead of reading it: a file from
  // ExtractionTarget::WriteAside, named `*path`, holding `bytes` bytes, checked. True, with both
  // taken and the writer as after Open and every Write, when it can; false, with nothing taken,
  // when the data is to be written as usual.
  virtual bool TakeWritten(NativeHandle* /*file*/, std::wstring* /*path*/,
                           std::uint64_t /*bytes*/) {
    return false;
  }

 protected:
  // Records a failure with the system's account of it; returns false for the caller to return.
  bool Fail(FailedStep step, SystemError error) {
    failedStep_ = step;
    error_ = std::move(error);
    return false;
  }

  bool opened_ = false;
  std::uint64_t written_ = 0;
  UnixMode mode_;
  UnixMode replacedMode_;
  bool stamped_ = false;

 private:
  FailedStep failedStep_ = FailedStep::kNone;
  SystemError error_;
};

class ExtractionTarget {
 public:
  virtual ~ExtractionTarget() = default;

  // The target folder's full path, without a trailing separator.
  virtual const std::wstring& root() const = 0;
  // The running updater's own file, which cannot simply be written over; empty for none.
  virtual const std::wstring& programPath() const = 0;
  // Makes sure the target folder exists before the first entry; false when it cannot.
  virtual bool Prepare(SystemError* error) = 0;
  // What lies at `path` (a full path below the root) apart from what entries made, and the
  // spelling it has there where names ignore case.
  virtual PathKind KindAt(const std::wstring& path, std::wstring* spelling) = 0;
  // Makes one folder whose parent exists.
  virtual bool CreateFolder(const std::wstring& path, SystemError* error) = 0;
  // A writer for the file at `path`; `exists` tells whether a file is there now, `mode` is the
  // Unix mode of the entry (see ModeAfterEntry), which only a platform that keeps one uses;
  // `dosDate` the entry's date and time, which the committed file takes when it can: a file that
  // cannot take them is still committed, not stamped.
  virtual std::unique_ptr<FileWriter> WriteFile(const std::wstring& path, bool exists,
                                                UnixMode mode, DosDateTime dosDate) = 0;
  // True for a target that lands a package naming its release at its whole paths, as the
  // updater's transaction does (see PlanEntry's `keepFolders`); the plain folder does not.
  virtual bool LandsReleasesWhole() const { return false; }
  // True when the files installed at the target's paths can be read, as the bases of patches;
  // a target that cannot (the check of an empty folder) takes each patch's result as given.
  virtual bool ReadsInstalledFiles() const { return true; }
  // Told before Prepare of the bytes it will write beyond the entries' own sizes: the results
  // of patches, which are longer than the entries that carry them.
  virtual void AddRoomNeeded(std::uint64_t /*bytes*/) {}
  // True while the target's first change would wait (for a signature still being checked):
  // meanwhile the walk writes the largest files ahead aside, which their writers then take.
  virtual bool ChangesWait() { return false; }
  // A new temporary file in the target's folder for data written ahead of its entry, held open,
  // its path in `*path`; invalid when none can be made.
  virtual NativeHandle WriteAside(std::wstring* /*path*/) { return NativeHandle(); }
};

}  // namespace updater

#endif  // CORE_EXTRACTION_EXTRACTION_TARGET_H_
