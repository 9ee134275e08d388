// Local time: file time stamps and the UTC offset in force.
#ifndef CORE_OS_LOCAL_TIME_H_
#define CORE_OS_LOCAL_TIME_H_

#include "os/native_handle.h"

namespace updater {

// A local calendar moment, already checked to name a real day and time.
struct LocalMoment {
  int year;
  int month;
  int day;
  int hour;
  int minute;
  int second;
};

// Sets a closed file's modification (and, where there is one, creation) time to `moment`, read
// as local time with the UTC offset in force now; keeps its access time. False when the file
// is missing or cannot be stamped (on Windows also when another process holds it open).
bool StampFileTime(const wchar_t* path, const LocalMoment& moment);

// The same for the file `file` holds open for writing, once its last byte is written.
bool StampOpenFileTime(const NativeHandle& file, const LocalMoment& moment);

// The UTC offset in force now, in minutes east of UTC: the one StampFileTime applies. False
// when the system cannot say.
bool LocalUtcOffsetNow(int* minutes);

}  // namespace updater

#endif  // CORE_OS_LOCAL_TIME_H_
