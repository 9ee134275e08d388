/*
 * Makes no system call: a valid handle is answer enough here.
 */
#include "core/signing/file_holes.h"

namespace updater {

bool AllowHoles(const NativeHandle& file) { return file.valid(); }

}  // namespace updater
