#pragma once
// File times: the 64-bit count of 100-nanosecond intervals since 1601-01-01 UTC (FILETIME),
// its conversions to `struct timespec`, UTC and local calendar fields, the date-time double
// (days since 1899-12-30, the fraction being the time of day) and the packed DOS date-time.
#include <cstdint>
#include <ctime>
#include <string>

// Calendar fields of one moment (UTC or local, as the producer says).
struct TSystemTime {
  std::uint16_t Year = 0;
  std::uint16_t Month = 0;      // 1..12
  std::uint16_t DayOfWeek = 0;  // 0 = Sunday
  std::uint16_t Day = 0;        // 1..31
  std::uint16_t Hour = 0;
  std::uint16_t Minute = 0;
  std::uint16_t Second = 0;
  std::uint16_t Milliseconds = 0;
};

// FILETIME of the Unix epoch 1970-01-01 00:00:00 UTC.
inline constexpr std::uint64_t kUnixEpochFileTime = 116444736000000000ULL;
// Highest FILETIME the calendar conversions accept (the signed 64-bit range).
inline constexpr std::uint64_t kMaxFileTime = 0x7FFFFFFFFFFFFFFFULL;

// (sec + 11644473600) * 10^7 + nsec / 100; times before 1601 give 0. The 64-bit form keeps
// times past 2038 where time_t has 32 bits (statx reports 64-bit seconds).
std::uint64_t UnixTimeToFileTime(std::int64_t sec, std::uint32_t nsec);
std::uint64_t TimespecToFileTime(const timespec& ts);
// The inverse (whole 100 ns steps); false when the time does not fit time_t.
bool FileTimeToTimespec(std::uint64_t ft, timespec& ts);

// FILETIME <-> UTC calendar fields. False for times above kMaxFileTime or fields out of range.
bool FileTimeToSystemTime(std::uint64_t ft, TSystemTime& st);
bool SystemTimeToFileTime(const TSystemTime& st, std::uint64_t& ft);

// FILETIME (UTC) <-> local calendar fields, with the time-zone rules of that date.
bool FileTimeToLocalSystemTime(std::uint64_t ft, TSystemTime& st);
bool LocalSystemTimeToFileTime(const TSystemTime& st, std::uint64_t& ft);
// The calendar fields as a struct tm (daylight saving left to the C library: tm_isdst -1).
tm SystemTimeToTm(const TSystemTime& st);

// Calendar fields <-> date-time double. Dates before 1899-12-30 count negative days with a
// positive time fraction (-1.25 is 1899-12-29 06:00). False for fields out of range.
bool SystemTimeToDateTime(const TSystemTime& st, double& dt);
bool DateTimeToSystemTime(double dt, TSystemTime& st);
double EncodeDate(int year, int month, int day);  // 0.0 when the date is invalid
// Milliseconds since 1899-12-30 00:00 of a date-time (rounded), for exact comparisons.
std::int64_t DateTimeToMilliseconds(double dt);

// The current local date and time as a date-time.
double NowDateTime();

// Packed DOS date-time (date in the high 16 bits: day 0-4, month 5-8, year-1980 9-15; time in
// the low 16 bits: seconds/2 0-4, minute 5-10, hour 11-15) -> local date-time. False when the
// fields do not form a valid date and time.
bool DosDateTimeToDateTime(std::int32_t packed, double& dt);
// Local date-time -> packed DOS date-time; false outside 1980..2107.
bool DateTimeToDosDateTime(double dt, std::int32_t& packed);

// Compares two file times by their UTC calendar fields, year first down to the millisecond:
// the difference of the first unequal pair (each field taken as unsigned 16 bits), else 0.
int CompareFileTimes(std::uint64_t a, std::uint64_t b);

// A file time as a local date-time; 0 gives 0.0; a time that does not convert gives now.
double FileTimeToLocalDateTime(std::uint64_t ft);

// A file time as the user's short date, a blank and the long time, in local time; the time is
// left out at exactly midnight. "Unknown." when the time does not convert.
std::u16string FileTimeToDisplayText(std::uint64_t ft);
