// New unnamed files (see CreateUnnamedFile) made ahead in one folder by a thread of their own,
// so that making the next file overlaps writing the last one. A file made ahead is invisible
// until it is named, and vanishes when it closes unused: nothing of it outlasts the run.
#ifndef CORE_EXTRACTION_UNNAMED_FILE_POOL_H_
#define CORE_EXTRACTION_UNNAMED_FILE_POOL_H_

#include <array>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

#include "core/os/thread.h"
#include "os/native_handle.h"

namespace updater {

class UnnamedFilePool {
 public:
  // At most this many files wait, made ahead.
  static constexpr std::size_t kAhead = 16;

  explicit UnnamedFilePool(std::wstring folder);
  // Stops the thread; the files still waiting close, unnamed.
  ~UnnamedFilePool();
  UnnamedFilePool(const UnnamedFilePool&) = delete;
  UnnamedFilePool& operator=(const UnnamedFilePool&) = delete;

  // The oldest file made ahead; invalid when none is waiting, once one could not be made, or when
  // the system started no thread (the caller then makes its own, and learns why). Never waits.
  NativeHandle Take();

 private:
  void MakeAhead();

  std::wstring folder_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::array<NativeHandle, kAhead> waiting_;
  std::size_t first_ = 0;  // the oldest waiting file
  std::size_t count_ = 0;
  bool stop_ = false;
  Thread thread_;  // last: it starts once everything above is in place
};

}  // namespace updater

#endif  // CORE_EXTRACTION_UNNAMED_FILE_POOL_H_
