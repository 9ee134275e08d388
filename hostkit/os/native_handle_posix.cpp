#include "os/native_handle.h"

#include <limits.h>
#include <unistd.h>

namespace updater {

bool NativeHandle::valid() const { return value_ >= 0 && value_ <= INT_MAX; }

void NativeHandle::reset(std::intptr_t value) {
  if (valid()) (void)close(static_cast<int>(value_));  // nothing to do about a failed close
  value_ = value;
}

}  // namespace updater
