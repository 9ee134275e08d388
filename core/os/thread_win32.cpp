#include "core/os/thread.h"

#include <windows.h>

#include <utility>

namespace updater {

struct Thread::Native {
  HANDLE handle = nullptr;
  std::function<void()> body;
};

namespace {

DWORD WINAPI RunBody(void* native) {
  static_cast<std::function<void()>*>(native)->operator()();
  return 0;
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
  native->handle = CreateThread(nullptr, 0, RunBody, &native->body, 0, nullptr);
  if (native->handle == nullptr) {
    *error = LastSystemError();
    return false;
  }
  native_ = std::move(native);
  return true;
}

void Thread::Join() {
  if (native_ == nullptr) return;
  (void)WaitForSingleObject(native_->handle, INFINITE);  // fails only for a handle not ours
  (void)CloseHandle(native_->handle);                    // nothing left to do with it
  native_.reset();
}

}  // namespace updater
