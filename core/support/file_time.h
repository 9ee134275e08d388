// File time stamps from a zip entry's DOS date and time.
#ifndef CORE_SUPPORT_FILE_TIME_H_
#define CORE_SUPPORT_FILE_TIME_H_

#include <cstdint>

#include "core/os/local_time.h"
#include "os/native_handle.h"

namespace updater {

// DOS date in the high 16 bits, DOS time in the low 16 bits, local time, 2-second steps.
using DosDateTime = std::uint32_t;

// The local moment `value` names; false for fields out of range or a day its month lacks.
bool DecodeDosDateTime(DosDateTime value, LocalMoment* moment);

// Sets the file's modification (and creation) time to `value`, read as local time with the
// offset in force now; keeps the access time. False when the file cannot be stamped.
bool SetFileTimeFromDos(const wchar_t* path, DosDateTime value);

// The same for the file `file` holds open for writing, once its last byte is written.
bool SetOpenFileTimeFromDos(const NativeHandle& file, DosDateTime value);

}  // namespace updater

#endif  // CORE_SUPPORT_FILE_TIME_H_
