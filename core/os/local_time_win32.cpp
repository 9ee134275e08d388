#include "core/os/local_time.h"

#include <windows.h>

#include "os/native_handle_win32.h"

namespace updater {

namespace {

// The UTC time `moment` names, read as local time with the offset in force now.
bool UtcOf(const LocalMoment& moment, FILETIME* utc) {
  SYSTEMTIME local;
  ZeroMemory(&local, sizeof(local));
  local.wYear = static_cast<WORD>(moment.year);
  local.wMonth = static_cast<WORD>(moment.month);
  local.wDay = static_cast<WORD>(moment.day);
  local.wHour = static_cast<WORD>(moment.hour);
  local.wMinute = static_cast<WORD>(moment.minute);
  local.wSecond = static_cast<WORD>(moment.second);
  FILETIME localTime;
  // LocalFileTimeToFileTime applies the offset in force now, whatever the date.
  return SystemTimeToFileTime(&local, &localTime) && LocalFileTimeToFileTime(&localTime, utc);
}

}  // namespace

bool StampFileTime(const wchar_t* path, const LocalMoment& moment) {
  NativeHandle file(AsValue(
      CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)));
  if (!file.valid()) return false;
  FILETIME created;
  FILETIME accessed;
  FILETIME written;
  if (!GetFileTime(AsHandle(file), &created, &accessed, &written)) return false;
  FILETIME utc;
  if (!UtcOf(moment, &utc)) return false;
  return SetFileTime(AsHandle(file), &utc, &accessed, &utc) != 0;
}

bool StampOpenFileTime(const NativeHandle& file, const LocalMoment& moment) {
  FILETIME utc;
  // No access time: it stays as it is.
  return UtcOf(moment, &utc) && SetFileTime(AsHandle(file), &utc, nullptr, &utc) != 0;
}

bool LocalUtcOffsetNow(int* minutes) {
  // The same conversion StampFileTime makes, so that the offset named is the one applied.
  FILETIME utc;
  GetSystemTimeAsFileTime(&utc);
  FILETIME local;
  if (!FileTimeToLocalFileTime(&utc, &local)) return false;
  const auto ticks = [](const FILETIME& t) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                     t.dwLowDateTime);
  };
  constexpr std::int64_t kTicksPerMinute = 600000000;
  // Rounded to whole minutes: the two readings of the clock may straddle a tick.
  const std::int64_t difference = ticks(local) - ticks(utc);
  *minutes = static_cast<int>((difference + (difference >= 0 ? 1 : -1) * kTicksPerMinute / 2) /
                              kTicksPerMinute);
  return true;
}

}  // namespace updater
