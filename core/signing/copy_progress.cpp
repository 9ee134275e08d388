/*
 * Tracks a copy that grows from both ends: readers wait for offsets in the gap between, and the
 * copying side looks up which offset is wanted.
 */
#include "core/signing/copy_progress.h"

namespace updater {

void CopyProgress::Held(std::uint64_t front, std::uint64_t back) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    front_ = front;
    back_ = back;
  }
  changed_.notify_all();
}

void CopyProgress::Fail() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    failed_ = true;
  }
  changed_.notify_all();
}

bool CopyProgress::WaitFor(std::uint64_t offset, std::uint64_t* available) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Tested before the ranges, so after a failure even bytes already held are refused.
    if (failed_) return false;
    if (offset >= size_) {
      *available = 0;
      return true;
    }
    if (offset < front_) {
      *available = front_ - offset;
      return true;
    }
    if (offset >= back_) {
      *available = size_ - offset;
      return true;
    }
    waiting_ = true;
    wanted_ = offset;
    changed_.wait(lock);
    waiting_ = false;
  }
}

bool CopyProgress::Wanted(std::uint64_t* offset) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // The gap may have closed over the wanted offset before its reader woke, so a request already
  // met is not reported.
  if (!waiting_ || wanted_ < front_ || wanted_ >= back_) return false;
  *offset = wanted_;
  return true;
}

}  // namespace updater
