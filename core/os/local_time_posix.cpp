#include "core/os/local_time.h"

#include <sys/file.h>
#include <sys/stat.h>

#include "core/os/native_path_posix.h"

namespace updater {

namespace {

// The modification time `moment` names, in local time with the UTC offset in force now; the
// access time is left alone.
bool TimesOf(const LocalMoment& moment, timespec times[2]) {
  // Like Windows, the offset in force now, whatever the date.
  const time_t now = time(nullptr);
  tm current;
  if (localtime_r(&now, &current) == nullptr) return false;
  tm fields{};
  fields.tm_year = moment.year - 1900;
  fields.tm_mon = moment.month - 1;
  fields.tm_mday = moment.day;
  fields.tm_hour = moment.hour;
  fields.tm_min = moment.minute;
  fields.tm_sec = moment.second;
  const time_t asUtc = timegm(&fields);
  if (asUtc == static_cast<time_t>(-1)) return false;
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = asUtc - current.tm_gmtoff;
  times[1].tv_nsec = 0;
  return true;
}

}  // namespace

bool StampFileTime(const wchar_t* path, const LocalMoment& moment) {
  timespec times[2];
  // One call by path: the file was closed by its writer, and advisory locks guard writing only.
  return TimesOf(moment, times) && utimensat(AT_FDCWD, NativePath(path).c_str(), times, 0) == 0;
}

bool StampOpenFileTime(const NativeHandle& file, const LocalMoment& moment) {
  timespec times[2];
  return TimesOf(moment, times) && futimens(static_cast<int>(file.get()), times) == 0;
}

bool LocalUtcOffsetNow(int* minutes) {
  const time_t now = time(nullptr);
  tm current;
  if (localtime_r(&now, &current) == nullptr) return false;
  *minutes = static_cast<int>(current.tm_gmtoff / 60);
  return true;
}

}  // namespace updater
