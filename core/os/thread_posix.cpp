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

void* RunBody(void* body) {
  static_cast<std::function<void()>*>(body)->operator()();
  return nullptr;
}

}  // namespace

Thread::NativeThread Thread::Launch(std::function<void()> body, SystemError* error) {
  auto native = std::make_unique<Native>();
  native->body = std::move(body);
  const int failed = pthread_create(&native->id, nullptr, RunBody, &native->body);
  if (failed != 0) {
    errno = failed;  // pthread_create answers with the number instead of setting it
    *error = LastSystemError();
    return NativeThread();
  }
  return NativeThread(native.release());
}

void Thread::WaitAndFree::operator()(Native* native) const {
  (void)pthread_join(native->id, nullptr);  // fails only for a thread that is not ours
  delete native;
}

}  // namespace updater
