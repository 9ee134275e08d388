#include "core/os/thread.h"

#include <pthread.h>

#include <cerrno>
#include <utility>

namespace updater {

struct Thread::Native {
  pthread_t id{};
  std::function<void()> body;
};

namespace {

void* RunBody(void* native) {
  static_cast<std::function<void()>*>(native)->operator()();
  return nullptr;
}

}  // namespace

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
  auto native = std::make_unique<Native>();
  native->body = std::move(body);
  const int failed = pthread_create(&native->id, nullptr, RunBody, &native->body);
  if (failed != 0) {
    errno = failed;  // pthread_create answers with the number instead of setting it
    *error = LastSystemError();
    return false;
  }
  native_ = std::move(native);
  return true;
}

void Thread::Join() {
  if (native_ == nullptr) return;
  (void)pthread_join(native_->id, nullptr);  // fails only for a thread that is not ours
  native_.reset();
}

}  // namespace updater
