// Threads the program starts: each one owned, and waited for when its owner goes.
#ifndef CORE_OS_THREAD_H_
#define CORE_OS_THREAD_H_

#include <functional>
#include <memory>

#include "core/os/system_error.h"

namespace updater {

// One thread of this process, joined by Join() or when the owner goes.
class Thread {
 public:
  Thread();
  ~Thread();
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Runs `body` on a new thread; false, with the system's account in `*error` and nothing run,
  // when the system makes no thread (then the caller does the work itself or gives up).
  bool Start(std::function<void()> body, SystemError* error);
  // Waits until the thread has ended; at once when none runs.
  void Join();
  bool running() const { return native_ != nullptr; }

 private:
  // The platform's part (thread_posix.cpp, thread_win32.cpp): the thread's state, which goes
  // once the thread has ended, and the start of a thread running `body`.
  struct Native;
  struct WaitAndFree {
    void operator()(Native* native) const;
  };
  using NativeThread = std::unique_ptr<Native, WaitAndFree>;
  static NativeThread Launch(std::function<void()> body, SystemError* error);

  NativeThread native_;
};

}  // namespace updater

#endif  // CORE_OS_THREAD_H_
