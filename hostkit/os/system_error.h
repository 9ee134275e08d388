// The system's error numbers as a person reads them. One implementation per platform:
// system_error_win32.cpp and system_error_posix.cpp mirror this header.
#ifndef HOSTKIT_OS_SYSTEM_ERROR_H_
#define HOSTKIT_OS_SYSTEM_ERROR_H_

#include <string>

namespace updater {

// The system's own text for error number `code` (errno on Linux, GetLastError() on Windows),
// in UTF-8, without a line end; empty when the system has none.
std::string SystemErrorText(int code);

// Whether `code` says that a file, or a folder on the way to it, does not exist or is no folder.
bool MeansNotFound(int code);

}  // namespace updater

#endif  // HOSTKIT_OS_SYSTEM_ERROR_H_
