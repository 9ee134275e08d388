#include "core/extraction/unnamed_file_pool.h"

#include <utility>

#include "core/os/files.h"

namespace updater {

UnnamedFilePool::UnnamedFilePool(std::wstring folder) : folder_(std::move(folder)) {
  SystemError error;
  (void)thread_.Start([this] { MakeAhead(); }, &error);  // without it, nothing is made ahead
}

UnnamedFilePool::~UnnamedFilePool() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.Join();
}

NativeHandle UnnamedFilePool::Take() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Never waited for: while the maker lags behind, the caller makes its own.
  if (count_ == 0) return NativeHandle();
  NativeHandle file = std::move(waiting_[first_]);
  first_ = (first_ + 1) % kAhead;
  --count_;
  // The maker is woken once half the files are gone, not for each: fewer switches between the
  // two threads.
  const bool wake = count_ == kAhead / 2;
  lock.unlock();
  if (wake) changed_.notify_all();
  return file;
}

void UnnamedFilePool::MakeAhead() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (count_ == kAhead) changed_.wait(lock, [this] { return stop_ || count_ <= kAhead / 2; });
      if (stop_) return;
    }
    bool unsupported = false;
    NativeHandle file = CreateUnnamedFile(folder_.c_str(), &unsupported);
    const bool made = file.valid();
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (made) {
        waiting_[(first_ + count_) % kAhead] = std::move(file);
        ++count_;
      }
    }
    if (!made) return;  // the caller makes its own from now on, and learns why
  }
}

}  // namespace updater
