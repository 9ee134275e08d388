// A NativeHandle's value as the HANDLE it holds, and back, for the Windows files.
#ifndef HOSTKIT_OS_NATIVE_HANDLE_WIN32_H_
#define HOSTKIT_OS_NATIVE_HANDLE_WIN32_H_

#include <windows.h>

#include <cstdint>

#include "os/native_handle.h"

namespace updater {

inline HANDLE AsHandle(const NativeHandle& handle) {
  return reinterpret_cast<HANDLE>(handle.get());
}

inline std::intptr_t AsValue(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

}  // namespace updater

#endif  // HOSTKIT_OS_NATIVE_HANDLE_WIN32_H_
