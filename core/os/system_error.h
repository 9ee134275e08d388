// The system's account of a failed call: its number and its own message.
#ifndef CORE_OS_SYSTEM_ERROR_H_
#define CORE_OS_SYSTEM_ERROR_H_

#include <cstdint>
#include <string>

namespace updater {

// The system's account of a failed call: its error number and its own message for it.
struct SystemError {
  std::uint32_t code = 0;  // errno on Linux, GetLastError() on Windows; 0 for none
  std::wstring message;
};

// The error the last failed system call on this thread left.
SystemError LastSystemError();

}  // namespace updater

#endif  // CORE_OS_SYSTEM_ERROR_H_
