#include "core/os/thread.h"

#include <windows.h>

#include <utility>

namespace updater {

struct Thread::Native {
  HANDLE handle = nullptr;
  std::function<void()> body;
};

namespace {

DWORD WINAPI RunBody(void* body) {
  static_cast<std::function<void()>*>(body)->operator()();
  return 0;
}

}  // namespace

Thread::NativeThread Thread::Launch(std::function<void()> body, SystemError* error) {
  auto native = std::make_unique<Native>();
  native->body = std::move(body);
  native->handle = CreateThread(nullptr, 0, RunBody, &native->body, 0, nullptr);
  if (native->handle == nullptr) {
    *error = LastSystemError();
    return NativeThread();
  }
  return NativeThread(native.release());
}

void Thread::WaitAndFree::operator()(Native* native) const {
  (void)WaitForSingleObject(native->handle, INFINITE);  // fails only for a handle not ours
  (void)CloseHandle(native->handle);                    // nothing left to do with it
  delete native;
}

}  // namespace updater
