// A release file's time as a package entry carries it (a DOS date and time, local, in 2-second
// steps) and as the updater leaves it on the file it writes.
#ifndef PACK_ENTRY_TIME_H_
#define PACK_ENTRY_TIME_H_

#include <cstdint>

#include "core/support/file_time.h"

namespace updater {

// The entry date of a file last modified at `seconds` (since 1970 UTC), read as local time at
// `offset` seconds east of UTC, rounded down to an even second; false outside 1980 to 2107,
// which the DOS date cannot hold.
bool EntryTimeOf(std::int64_t seconds, std::int64_t offset, DosDateTime* dosDate);

// The modification time (seconds since 1970 UTC) that the updater gives a file from an entry
// dated `dosDate` when its offset is `offset`; false for a date it does not stamp.
bool StampedTimeOf(DosDateTime dosDate, std::int64_t offset, std::int64_t* seconds);

// `seconds` as the 2-second steps of an entry date keep it: rounded down to an even second.
std::int64_t InEntrySteps(std::int64_t seconds);

}  // namespace updater

#endif  // PACK_ENTRY_TIME_H_
