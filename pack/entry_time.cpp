/*
 * Converts between seconds since 1970 UTC and the packed local date and time of a zip entry.
 * EntryTimeOf adds the offset, splits the sum into day and time of day, and packs the fields;
 * StampedTimeOf unpacks them and subtracts the offset. With the same offset, in whole minutes, a
 * time that goes out and back returns as InEntrySteps gives it. The calendar helpers count years
 * from 1 March, which puts the leap day last.
 */
#include "pack/entry_time.h"
#include "core/os/local_time.h"

namespace updater {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Days from 1970-01-01 to the civil date (proleptic Gregorian), and back.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
  // Months count from March as 0, and (153 * m + 2) / 5 is the number of days before month m: 31
  // for April, 61 for May.
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era is 400 years, or 146097 days. 1970-01-01 becomes era 4 and day 135080 of it: 584388 +
  // 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

void CivilFromDays(std::int64_t days, std::int64_t* year, unsigned* month, unsigned* day) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
  // Leap days are taken out before the division by 365. The era's last day, 146096, becomes 145999
  // and gives year 399; undivided by these corrections it would give 400.
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
  *day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  *month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  *year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (*month <= 2 ? 1 : 0);
}

// C++ division rounds toward zero, which is wrong for times before 1970: -1 / 86400 is 0, and the
// negative remainder brings it down to -1. The divisor must be positive.
std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor) {
  const std::int64_t quotient = value / divisor;
  return value % divisor < 0 ? quotient - 1 : quotient;
}

}  // namespace

std::int64_t InEntrySteps(std::int64_t seconds) { return FloorDiv(seconds, 2) * 2; }

bool EntryTimeOf(std::int64_t seconds, std::int64_t offset, DosDateTime* dosDate) {
  const std::int64_t local = seconds + offset;
  const std::int64_t days = FloorDiv(local, kSecondsPerDay);
  // As the day was rounded down, this lies between 0 and 86399 even for negative times.
  const std::int64_t inDay = local - days * kSecondsPerDay;
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  CivilFromDays(days, &year, &month, &day);
  // The year has seven bits, 0 to 127 counted from 1980. On false `*dosDate` is left as it was.
  if (year < 1980 || year > 2107) return false;
  const unsigned hour = static_cast<unsigned>(inDay / 3600);
  const unsigned minute = static_cast<unsigned>(inDay % 3600 / 60);
  const unsigned second = static_cast<unsigned>(inDay % 60);
  const unsigned date = static_cast<unsigned>(year - 1980) << 9 | month << 5 | day;
  // Five bits are left for the seconds, so they are stored halved: 13:45:31 packs as 13, 45 and
  // 15, and reads back as 13:45:30.
  const unsigned time = hour << 11 | minute << 5 | second / 2;
  *dosDate = static_cast<DosDateTime>(date) << 16 | time;
  return true;
}

bool StampedTimeOf(DosDateTime dosDate, std::int64_t offset, std::int64_t* seconds) {
  LocalMoment moment;
  if (!DecodeDosDateTime(dosDate, &moment)) return false;
  const std::int64_t days = DaysFromCivil(moment.year, static_cast<unsigned>(moment.month),
                                          static_cast<unsigned>(moment.day));
  *seconds =
      days * kSecondsPerDay + moment.hour * 3600 + moment.minute * 60 + moment.second - offset;
  return true;
}

}  // namespace updater
