// Whole new files stamped, closed and named by a thread of its own, in the order they come, so
// that one file takes its name while the next entry is read and written. Naming a file is what
// costs most in a crowded folder: the folder is searched for the name, and again for room.
#ifndef CORE_EXTRACTION_FILE_NAMER_H_
#define CORE_EXTRACTION_FILE_NAMER_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "core/os/system_error.h"
#include "core/os/thread.h"
#include "core/support/file_time.h"
#include "os/native_handle.h"

namespace updater {

class FileNamer {
 public:
  // How one handed file ended; filled by the namer's thread, read once done.
  struct Outcome {
    bool done = false;
    bool stamped = false;  // it took the date given
    bool named = false;    // it took its name
    SystemError error;     // why it did not, for a file not named
  };

  FileNamer();
  // Names every file still handed, then stops the thread.
  ~FileNamer();
  FileNamer(const FileNamer&) = delete;
  FileNamer& operator=(const FileNamer&) = delete;

  // False when the system started no thread: the caller names its files itself.
  bool started() const { return thread_.running(); }
  // Stamps `file` with `dosDate` (when valid), gives it the name `path` and closes it, after every
  // file handed before. `partial` is the temporary name it has, renamed to `path` once closed
  // (and removed when it cannot be), or empty for an unnamed file (see CreateUnnamedFile), which
  // vanishes when it cannot be named. `*outcome` must stay until Wait for it has returned.
  void Hand(NativeHandle file, std::wstring partial, std::wstring path, DosDateTime dosDate,
            Outcome* outcome);
  // Waits until the file handed with `outcome` has been dealt with.
  void Wait(const Outcome& outcome);

 private:
  struct Job {
    NativeHandle file;
    std::wstring partial;
    std::wstring path;
    DosDateTime dosDate = 0;
    Outcome* outcome = nullptr;
  };

  void NameHanded();

  std::mutex mutex_;
  std::condition_variable handed_;
  std::condition_variable dealt_;
  std::deque<Job> jobs_;
  bool stop_ = false;
  Thread thread_;  // last: it starts once everything above is in place
};

// A whole file handed to a namer, until its outcome is taken. Dropped before, it waits for the
// namer, which fills in the outcome it holds.
class HandedFile {
 public:
  HandedFile() = default;
  ~HandedFile();
  HandedFile(HandedFile&& other) noexcept;
  HandedFile& operator=(HandedFile&& other) noexcept;

  // Hands `file` to `namer` (see FileNamer::Hand); one that is handed already is waited for
  // first.
  void Hand(FileNamer* namer, NativeHandle file, std::wstring partial, std::wstring path,
            DosDateTime dosDate);
  // True from Hand until TakeOutcome.
  bool handed() const { return namer_ != nullptr; }
  // Waits until the namer has dealt with the file, and says how it ended; an empty outcome when
  // nothing is handed.
  FileNamer::Outcome TakeOutcome();

 private:
  FileNamer* namer_ = nullptr;
  // Where the namer writes, apart from the owner: it stays put while the owner moves.
  std::unique_ptr<FileNamer::Outcome> outcome_;
};

// Counts a target's new files, and names them by a thread of its own once a package has shown
// that it brings many: a thread costs more than it saves on a few. Other threads that serve new
// files (made ahead, see UnnamedFilePool) start at the same count.
class NamerWhenBusy {
 public:
  // New files before the target is busy.
  static constexpr std::size_t kFilesBefore = 16;

  // Told once of each new file, as it comes.
  void NewFile() {
    if (files_ <= kFilesBefore) ++files_;
  }
  // True from the new file after the first kFilesBefore on.
  bool busy() const { return files_ > kFilesBefore; }
  // The namer to hand a whole new file to, started once busy; null while the file is named where
  // it was written (the first few, or when the system started no thread).
  FileNamer* ForWholeFile();
  // Names what it was handed and stops the thread.
  void Stop() { namer_.reset(); }

 private:
  std::size_t files_ = 0;
  std::unique_ptr<FileNamer> namer_;
};

}  // namespace updater

#endif  // CORE_EXTRACTION_FILE_NAMER_H_
