/*
 * Converts between FILETIME counts, Unix seconds, UTC and local calendar fields, the date-time
 * double and packed DOS values. UTC calendar work goes through day numbers counted from
 * 1970-01-01, using DaysFromCivil and CivilFromDays, and kDays1601 and kDays1899 shift those
 * numbers to the FILETIME and date-time origins. Local-time conversions go instead through time_t
 * with localtime_r and mktime, so they follow the process's time-zone rules.
 */
#include "platform/FileTime.h"

#include <cmath>
#include <limits>

#include "platform/DateText.h"

namespace {

constexpr std::int64_t kTicksPerSecond = 10000000;   // 100 ns steps
constexpr std::int64_t kTicksPerMs = 10000;
constexpr std::int64_t kMsPerDay = 86400000;
constexpr std::int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
constexpr std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Counts the year from March, so the leap day falls at its end: for January and February y drops
  // by one, and 1970-02-01 is handled as month 11 of 1969.
  y -= m <= 2;
  // Floors the division for negative years, so that yoe below stays within 0..399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

// Subtracting it turns a day number counted from 1970 into days since 1601-01-01, the FILETIME
// origin, and adding it does the reverse.
constexpr std::int64_t kDays1601 = DaysFromCivil(1601, 1, 1);      // negative
constexpr std::int64_t kDays1899 = DaysFromCivil(1899, 12, 30);    // date-time day 0

bool IsLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

bool ValidFields(const TSystemTime& st, int minYear, int maxYear) {
  // The && chain checks Month before DaysInMonth indexes its table, so a Month of 0 or 13 never
  // reaches that table; seconds stop at 59, so a leap second is refused.
  return st.Year >= minYear && st.Year <= maxYear && st.Month >= 1 && st.Month <= 12 &&
         st.Day >= 1 && st.Day <= DaysInMonth(st.Year, st.Month) && st.Hour < 24 &&
         st.Minute < 60 && st.Second < 60 && st.Milliseconds < 1000;
}

// Day number since 1970-01-01 and milliseconds of the day -> fields.
void FieldsFromDays(std::int64_t days, std::int64_t msOfDay, TSystemTime& st) {
  std::int64_t y = 0;
  unsigned m = 0, d = 0;
  CivilFromDays(days, y, m, d);
  st.Year = static_cast<std::uint16_t>(y);
  st.Month = static_cast<std::uint16_t>(m);
  st.Day = static_cast<std::uint16_t>(d);
  // 1970-01-01 was a Thursday.
  st.DayOfWeek = static_cast<std::uint16_t>(((days % 7) + 11) % 7);
  st.Hour = static_cast<std::uint16_t>(msOfDay / 3600000);
  st.Minute = static_cast<std::uint16_t>(msOfDay / 60000 % 60);
  st.Second = static_cast<std::uint16_t>(msOfDay / 1000 % 60);
  st.Milliseconds = static_cast<std::uint16_t>(msOfDay % 1000);
}

std::int64_t MsOfDay(const TSystemTime& st) {
  return ((st.Hour * 60LL + st.Minute) * 60 + st.Second) * 1000 + st.Milliseconds;
}

// FILETIME -> seconds since the Unix epoch (floor) and the 100 ns remainder.
void SplitFileTime(std::uint64_t ft, std::int64_t& sec, std::int64_t& rest) {
  // Re-bases the count on the Unix epoch; every caller first checks ft against kMaxFileTime, so
  // the signed cast cannot wrap.
  const std::int64_t t = static_cast<std::int64_t>(ft) - static_cast<std::int64_t>(kUnixEpochFileTime);
  sec = t / kTicksPerSecond;
  rest = t % kTicksPerSecond;
  // C++ division truncates toward zero, and this turns it into a floor so rest stays in
  // 0..9999999. Example: one tick before the epoch gives t = -1, then sec -1 and rest 9999999.
  if (rest < 0) {
    rest += kTicksPerSecond;
    --sec;
  }
}

bool FitsTimeT(std::int64_t sec) {
  return sec >= static_cast<std::int64_t>(std::numeric_limits<time_t>::min()) &&
         sec <= static_cast<std::int64_t>(std::numeric_limits<time_t>::max());
}

}  // namespace

std::uint64_t UnixTimeToFileTime(std::int64_t sec, std::uint32_t nsec) {
  constexpr std::int64_t kEpochSeconds = 11644473600LL;
  // Before 1601 the sum would be negative, so 0, the earliest FILETIME, is returned.
  if (sec < -kEpochSeconds) return 0;
  const std::uint64_t s = static_cast<std::uint64_t>(sec + kEpochSeconds);
  // Clamps the result instead of letting s * 10^7 pass kMaxFileTime. Example: sec 0 gives
  // 11644473600 * 10^7, which is kUnixEpochFileTime.
  if (s > kMaxFileTime / kTicksPerSecond) return kMaxFileTime;
  return s * kTicksPerSecond + nsec / 100;
}

std::uint64_t TimespecToFileTime(const timespec& ts) {
  return UnixTimeToFileTime(static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec));
}

bool FileTimeToTimespec(std::uint64_t ft, timespec& ts) {
  if (ft > kMaxFileTime) return false;
  std::int64_t sec = 0, rest = 0;
  SplitFileTime(ft, sec, rest);
  if (!FitsTimeT(sec)) return false;
  ts.tv_sec = static_cast<time_t>(sec);
  ts.tv_nsec = static_cast<long>(rest * 100);
  return true;
}

bool FileTimeToSystemTime(std::uint64_t ft, TSystemTime& st) {
  if (ft > kMaxFileTime) return false;
  // Splits the count into days and milliseconds of the day and drops any sub-millisecond ticks; ft
  // 0 gives day kDays1601, which is 1601-01-01 00:00.
  const std::int64_t ms = static_cast<std::int64_t>(ft / kTicksPerMs);
  FieldsFromDays(ms / kMsPerDay + kDays1601, ms % kMsPerDay, st);
  return true;
}

bool SystemTimeToFileTime(const TSystemTime& st, std::uint64_t& ft) {
  if (!ValidFields(st, 1601, 30827)) return false;
  const std::int64_t days = DaysFromCivil(st.Year, st.Month, st.Day) - kDays1601;
  ft = static_cast<std::uint64_t>((days * kMsPerDay + MsOfDay(st)) * kTicksPerMs);
  return true;
}

bool FileTimeToLocalSystemTime(std::uint64_t ft, TSystemTime& st) {
  if (ft > kMaxFileTime) return false;
  std::int64_t sec = 0, rest = 0;
  SplitFileTime(ft, sec, rest);
  if (!FitsTimeT(sec)) return false;
  const time_t t = static_cast<time_t>(sec);
  tm parts{};
  // localtime_r applies the zone and daylight-saving rules in force at t; a null result counts as
  // failure.
  if (!localtime_r(&t, &parts)) return false;
  const long long year = parts.tm_year + 1900LL;
  if (year < 1601 || year > 30827) return false;
  st.Year = static_cast<std::uint16_t>(year);
  st.Month = static_cast<std::uint16_t>(parts.tm_mon + 1);
  st.Day = static_cast<std::uint16_t>(parts.tm_mday);
  st.DayOfWeek = static_cast<std::uint16_t>(parts.tm_wday);
  st.Hour = static_cast<std::uint16_t>(parts.tm_hour);
  st.Minute = static_cast<std::uint16_t>(parts.tm_min);
  // A leap second can give tm_sec 60; it is clamped because ValidFields refuses seconds above 59.
  st.Second = static_cast<std::uint16_t>(parts.tm_sec > 59 ? 59 : parts.tm_sec);
  st.Milliseconds = static_cast<std::uint16_t>(rest / kTicksPerMs);
  return true;
}

tm SystemTimeToTm(const TSystemTime& st) {
  tm parts{};
  parts.tm_year = st.Year - 1900;
  parts.tm_mon = st.Month - 1;
  parts.tm_mday = st.Day;
  parts.tm_wday = st.DayOfWeek;
  parts.tm_hour = st.Hour;
  parts.tm_min = st.Minute;
  parts.tm_sec = st.Second;
  parts.tm_isdst = -1;
  return parts;
}

bool LocalSystemTimeToFileTime(const TSystemTime& st, std::uint64_t& ft) {
  if (!ValidFields(st, 1601, 30827)) return false;
  tm parts = SystemTimeToTm(st);
  parts.tm_wday = -1;  // mktime sets it on success only
  const time_t t = mktime(&parts);
  // mktime returns -1 both on failure and for the valid time one second before the epoch, so
  // success is told by whether tm_wday was set.
  if (parts.tm_wday < 0) return false;
  const std::int64_t sec = static_cast<std::int64_t>(t);
  if (sec < -11644473600LL) return false;
  ft = UnixTimeToFileTime(sec, st.Milliseconds * 1000000u);
  return true;
}

bool SystemTimeToDateTime(const TSystemTime& st, double& dt) {
  if (!ValidFields(st, 1, 9999)) return false;
  const double days = static_cast<double>(DaysFromCivil(st.Year, st.Month, st.Day) - kDays1899);
  const double time = static_cast<double>(MsOfDay(st)) / static_cast<double>(kMsPerDay);
  // Before day 0 the time is subtracted, so the fraction still counts forward from midnight:
  // 1899-12-29 06:00 has days -1 and time 0.25, giving -1.25.
  dt = days >= 0 ? days + time : days - time;
  return true;
}

bool DateTimeToSystemTime(double dt, TSystemTime& st) {
  if (!std::isfinite(dt) || std::fabs(dt) > 3000000.0) return false;
  const double whole = std::trunc(dt);
  std::int64_t days = static_cast<std::int64_t>(whole);
  // The fraction is taken as a magnitude, which undoes the sign rule of SystemTimeToDateTime:
  // -1.25 gives days -1 and ms 21600000, which is 1899-12-29 06:00.
  std::int64_t ms = std::llround(std::fabs(dt - whole) * static_cast<double>(kMsPerDay));
  if (ms >= kMsPerDay) {  // rounding reached the next midnight
    // Example: 0.99999999999 rounds to 86400000 ms and becomes 1899-12-31 00:00.
    ms -= kMsPerDay;
    ++days;
  }
  days += kDays1899;
  std::int64_t y = 0;
  unsigned m = 0, d = 0;
  CivilFromDays(days, y, m, d);
  if (y < 1 || y > 9999) return false;
  FieldsFromDays(days, ms, st);
  return true;
}

double EncodeDate(int year, int month, int day) {
  TSystemTime st;
  st.Year = static_cast<std::uint16_t>(year);
  st.Month = static_cast<std::uint16_t>(month);
  st.Day = static_cast<std::uint16_t>(day);
  double dt = 0.0;
  // The int range is checked directly because the 16-bit casts above could wrap an out-of-range
  // year into a valid one. The time fields stay 0, so the result is a whole number.
  if (year < 1 || year > 9999 || !SystemTimeToDateTime(st, dt)) return 0.0;
  return dt;
}

std::int64_t DateTimeToMilliseconds(double dt) {
  if (!std::isfinite(dt)) return 0;
  // Clamps to the same bound as DateTimeToSystemTime so the product fits int64. Example: -1.25
  // gives -86400000 + 21600000 = -64800000.
  if (dt > 3e6) dt = 3e6;
  if (dt < -3e6) dt = -3e6;
  const double whole = std::trunc(dt);
  return static_cast<std::int64_t>(whole) * kMsPerDay +
         std::llround(std::fabs(dt - whole) * static_cast<double>(kMsPerDay));
}

double NowDateTime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  TSystemTime st;
  double dt = 0.0;
  if (FileTimeToLocalSystemTime(TimespecToFileTime(ts), st) && SystemTimeToDateTime(st, dt))
    return dt;
  return 0.0;
}

bool DosDateTimeToDateTime(std::int32_t packed, double& dt) {
  const std::uint32_t v = static_cast<std::uint32_t>(packed);
  // Example: date 0 unpacks to year 1980, month 0 and day 0, which ValidFields refuses. Seconds
  // run 0..62 in steps of 2, so 60 and 62 are refused too.
  const std::uint32_t date = v >> 16, time = v & 0xFFFF;
  TSystemTime st;
  st.Year = static_cast<std::uint16_t>((date >> 9) + 1980);
  st.Month = static_cast<std::uint16_t>((date >> 5) & 0x0F);
  st.Day = static_cast<std::uint16_t>(date & 0x1F);
  st.Hour = static_cast<std::uint16_t>(time >> 11);
  st.Minute = static_cast<std::uint16_t>((time >> 5) & 0x3F);
  st.Second = static_cast<std::uint16_t>((time & 0x1F) * 2);
  return SystemTimeToDateTime(st, dt);
}

bool DateTimeToDosDateTime(double dt, std::int32_t& packed) {
  TSystemTime st;
  // 2107 is 1980 + 127, the largest year that the 7-bit year field holds; an odd second is stored
  // rounded down.
  if (!DateTimeToSystemTime(dt, st) || st.Year < 1980 || st.Year > 2107) return false;
  const std::uint32_t date = (std::uint32_t(st.Year - 1980) << 9) | (std::uint32_t(st.Month) << 5) | st.Day;
  const std::uint32_t time = (std::uint32_t(st.Hour) << 11) | (std::uint32_t(st.Minute) << 5) | (st.Second / 2u);
  packed = static_cast<std::int32_t>((date << 16) | time);
  return true;
}

int CompareFileTimes(std::uint64_t a, std::uint64_t b) {
  TSystemTime x, y;  // a time that does not convert compares as all-zero fields
  if (!FileTimeToSystemTime(a, x)) x = TSystemTime{};
  if (!FileTimeToSystemTime(b, y)) y = TSystemTime{};
  const std::uint16_t fx[7] = {x.Year, x.Month, x.Day, x.Hour, x.Minute, x.Second, x.Milliseconds};
  const std::uint16_t fy[7] = {y.Year, y.Month, y.Day, y.Hour, y.Minute, y.Second, y.Milliseconds};
  for (int i = 0; i < 7; ++i)
    if (fx[i] != fy[i]) return static_cast<int>(fx[i]) - static_cast<int>(fy[i]);
  return 0;
}

double FileTimeToLocalDateTime(std::uint64_t ft) {
  if (ft == 0) return 0.0;
  TSystemTime st;
  double dt = 0.0;
  if (FileTimeToLocalSystemTime(ft, st) && SystemTimeToDateTime(st, dt)) return dt;
  return NowDateTime();
}

std::u16string FileTimeToDisplayText(std::uint64_t ft) {
  TSystemTime st;
  if (!FileTimeToLocalSystemTime(ft, st)) return u"Unknown.";
  return SystemTimeToText(st);
}
