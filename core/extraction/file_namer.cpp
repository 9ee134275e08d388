#include "core/extraction/file_namer.h"

#include <utility>

#include "core/os/files.h"

namespace updater {

FileNamer::FileNamer() {
  SystemError error;
  (void)thread_.Start([this] { NameHanded(); }, &error);  // without it, started() says so
}

FileNamer::~FileNamer() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  handed_.notify_all();
  thread_.Join();
}

void FileNamer::Hand(NativeHandle file, std::wstring partial, std::wstring path,
                     DosDateTime dosDate, Outcome* outcome) {
  *outcome = Outcome();
  Job job;
  job.file = std::move(file);
  job.partial = std::move(partial);
  job.path = std::move(path);
  job.dosDate = dosDate;
  job.outcome = outcome;
  bool wake = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    wake = jobs_.empty();
    jobs_.push_back(std::move(job));
  }
  if (wake) handed_.notify_one();
}

void FileNamer::Wait(const Outcome& outcome) {
  std::unique_lock<std::mutex> lock(mutex_);
  dealt_.wait(lock, [&outcome] { return outcome.done; });
}

void FileNamer::NameHanded() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    handed_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    // Files still handed are named before the thread stops: each was whole, and was promised
    // its place.
    if (jobs_.empty()) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    Outcome outcome;
    outcome.stamped = SetOpenFileTimeFromDos(job.file, job.dosDate);
    if (job.partial.empty()) {
      outcome.named = NameUnnamedFile(job.file, job.path.c_str());
      if (!outcome.named) outcome.error = LastSystemError();
      job.file.reset();
    } else {
      // Closed first: Windows renames no file that is open without sharing.
      job.file.reset();
      outcome.named = MoveFileReplacing(job.partial, job.path);
      if (!outcome.named) {
        outcome.error = LastSystemError();
        (void)RemoveFile(job.partial);  // a leftover is removed by the next run
      }
    }
    outcome.done = true;
    lock.lock();
    *job.outcome = std::move(outcome);
    dealt_.notify_all();
  }
}

HandedFile::~HandedFile() {
  if (handed()) (void)TakeOutcome();  // the owner was dropped without asking for it
}

HandedFile::HandedFile(HandedFile&& other) noexcept
    : namer_(std::exchange(other.namer_, nullptr)), outcome_(std::move(other.outcome_)) {}

HandedFile& HandedFile::operator=(HandedFile&& other) noexcept {
  if (this == &other) return *this;
  if (handed()) (void)TakeOutcome();  // its outcome was not asked for
  namer_ = std::exchange(other.namer_, nullptr);
  outcome_ = std::move(other.outcome_);
  return *this;
}

void HandedFile::Hand(FileNamer* namer, NativeHandle file, std::wstring partial, std::wstring path,
                      DosDateTime dosDate) {
  if (handed()) (void)TakeOutcome();  // its outcome was not asked for
  if (outcome_ == nullptr) outcome_ = std::make_unique<FileNamer::Outcome>();
  namer->Hand(std::move(file), std::move(partial), std::move(path), dosDate, outcome_.get());
  namer_ = namer;
}

FileNamer::Outcome HandedFile::TakeOutcome() {
  if (!handed()) return FileNamer::Outcome();
  namer_->Wait(*outcome_);
  namer_ = nullptr;
  return std::move(*outcome_);
}

FileNamer* NamerWhenBusy::ForWholeFile() {
  if (namer_ == nullptr && busy()) namer_ = std::make_unique<FileNamer>();
  return namer_ != nullptr && namer_->started() ? namer_.get() : nullptr;
}

}  // namespace updater
