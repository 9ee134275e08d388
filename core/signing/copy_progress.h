// How far a copy that is read while it is made has come, shared between the thread that copies
// and the readers: the copy holds the bytes before `front` and those from `back` to its end.
#ifndef CORE_SIGNING_COPY_PROGRESS_H_
#define CORE_SIGNING_COPY_PROGRESS_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace updater {

class CopyProgress {
 public:
  // A copy of `size` bytes, none of them held yet.
  explicit CopyProgress(std::uint64_t size) : size_(size), back_(size) {}
  CopyProgress(const CopyProgress&) = delete;
  CopyProgress& operator=(const CopyProgress&) = delete;

  std::uint64_t size() const { return size_; }

  // The copier: it holds [0, front) and [back, size) now (front <= back <= size; neither
  // range ever shrinks), and wakes the readers.
  void Held(std::uint64_t front, std::uint64_t back);
  // The copier: no more bytes will come (a copy that failed, or one whose check failed): every
  // read from now on fails, and waiting readers wake.
  void Fail();

  // The reader: waits until the byte at `offset` is held or the copy failed. True with the
  // number of bytes held from `offset` on in `*available` (0 at or past the end); false when
  // the copy failed.
  bool WaitFor(std::uint64_t offset, std::uint64_t* available);

  // The copier: the offset a reader waits for, not held yet; false when none waits.
  bool Wanted(std::uint64_t* offset);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  const std::uint64_t size_;
  std::uint64_t front_ = 0;
  std::uint64_t back_;
  bool failed_ = false;
  bool waiting_ = false;
  std::uint64_t wanted_ = 0;
};

}  // namespace updater

#endif  // CORE_SIGNING_COPY_PROGRESS_H_
