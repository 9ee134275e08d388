#include "core/extraction/unnamed_file_pool.h"

#include <utility>

#include "core/os/files.h"

namespace updater {

UnnamedFilePool::UnnamedFilePool(std::wstring folder)
    : folder_(std::move(folder)), thread_([this] { MakeAhead(); }) {}

UnnamedFilePool::~UnnamedFilePool() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

NativeHandle UnnamedFilePool::Take() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return count_ > 0 || failed_; });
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
    bool wake = true;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (made) {
        waiting_[(first_ + count_) % kAhead] = std::move(file);
        ++count_;
        wake = count_ == 1;  // the taker waits only on an empty pool
      } else {
        failed_ = true;
      }
    }
    if (wake) changed_.notify_all();
    if (!made) return;
  }
}

}  // namespace updater
