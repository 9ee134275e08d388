/*
 * Turns the packed date and time of a zip entry into a local moment and stamps it on a file, given
 * by path or by open handle. Both setters decode first, so a bad value fails before the file is
 * touched.
 */
#include "core/support/file_time.h"
#include "core/os/local_time.h"

namespace updater {

namespace {

// Centuries matter within the DOS range of 1980 to 2107: 2000 is a leap year, 2100 is not.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

// `*moment` is written only after every field has passed, so it keeps its old content on failure.
bool DecodeDosDateTime(DosDateTime value, LocalMoment* moment) {
  const unsigned date = value >> 16;
  const unsigned time = value & 0xFFFFu;
  LocalMoment decoded;
  decoded.year = 1980 + static_cast<int>(date >> 9);
  decoded.month = static_cast<int>((date >> 5) & 0x0Fu);
  decoded.day = static_cast<int>(date & 0x1Fu);
  decoded.hour = static_cast<int>(time >> 11);
  decoded.minute = static_cast<int>((time >> 5) & 0x3Fu);
  // Five bits hold 0 to 31, doubled 0 to 62, so 60 and 62 can occur and are refused below.
  decoded.second = static_cast<int>(time & 0x1Fu) * 2;
  if (decoded.month < 1 || decoded.month > 12) return false;
  // Relies on the month check above, since DaysInMonth uses the month as an array index.
  if (decoded.day < 1 || decoded.day > DaysInMonth(decoded.year, decoded.month)) return false;
  if (decoded.hour > 23 || decoded.minute > 59 || decoded.second > 58) return false;
  *moment = decoded;
  return true;
}

bool SetFileTimeFromDos(const wchar_t* path, DosDateTime value) {
  LocalMoment moment;
  if (path == nullptr || !DecodeDosDateTime(value, &moment)) return false;
  return StampFileTime(path, moment);
}

bool SetOpenFileTimeFromDos(const NativeHandle& file, DosDateTime value) {
  LocalMoment moment;
  if (!DecodeDosDateTime(value, &moment)) return false;
  return StampOpenFileTime(file, moment);
}

}  // namespace updater
