#include "core/os/thread.h"

#include <utility>

namespace updater {

Thread::Thread() = default;
Thread::~Thread() { Join(); }
Thread::Thread(Thread&& other) noexcept = default;

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    Join();
    native_ = std::move(other.native_);
  }
  return *this;
}

bool Thread::Start(std::function<void()> body, SystemError* error) {
  Join();
  native_ = Launch(std::move(body), error);
  return native_ != nullptr;
}

void Thread::Join() { native_.reset(); }

}  // namespace updater
