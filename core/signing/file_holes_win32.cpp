/*
 * Marks the file sparse with one synchronous control call that passes no input buffer.
 */
#include "core/signing/file_holes.h"

#include <windows.h>
#include <winioctl.h>

namespace updater {

bool AllowHoles(const NativeHandle& file) {
  // Required by DeviceIoControl when no OVERLAPPED is given, even with no output.
  DWORD returned = 0;
  return DeviceIoControl(reinterpret_cast<HANDLE>(file.get()), FSCTL_SET_SPARSE, nullptr, 0,
                         nullptr, 0, &returned, nullptr) != 0;
}

}  // namespace updater
