#include "os/native_handle_win32.h"

namespace updater {

bool NativeHandle::valid() const { return value_ != 0 && value_ != AsValue(INVALID_HANDLE_VALUE); }

void NativeHandle::reset(std::intptr_t value) {
  if (valid()) (void)CloseHandle(AsHandle(*this));  // nothing to do about a failed close
  value_ = value;
}

}  // namespace updater
