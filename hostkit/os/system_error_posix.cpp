/*
 * Turns errno values into text or a not-found verdict.
 */
#include "os/system_error.h"

#include <errno.h>

#include <system_error>

namespace updater {

std::string SystemErrorText(int code) { return std::system_category().message(code); }

// EACCES gives false: the file may exist.
bool MeansNotFound(int code) { return code == ENOENT || code == ENOTDIR; }

}  // namespace updater
