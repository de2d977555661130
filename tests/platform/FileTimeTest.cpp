/*
 * Checks conversions between file times (100-nanosecond ticks counted from 1601), Unix timespecs,
 * calendar fields, day-count DateTime doubles and packed DOS date-times, and the local-zone
 * display text. Ft turns calendar fields into expected file times so the cases read as dates. The
 * FileTimeZone fixture pins TZ to UTC for each test and puts the caller's value back afterwards.
 * UseZone switches zone in the middle of a test, and TearDown still undoes it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "platform/DateText.h"
#include "platform/FileTime.h"

namespace {

// Runs the test body in a fixed time zone and restores the previous one.
class FileTimeZone : public ::testing::Test {
protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    hadTz_ = tz != nullptr;
    if (tz) oldTz_ = tz;
    setenv("TZ", "UTC", 1);
    // tzset makes the C library reread TZ; without it, local conversions could keep using the
    // previous zone.
    tzset();
  }
  void TearDown() override {
    if (hadTz_) setenv("TZ", oldTz_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  static void UseZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

private:
  bool hadTz_ = false;
  std::string oldTz_;
};

// If the conversion fails, the test is marked failed and 0 is returned.
std::uint64_t Ft(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  TSystemTime st;
  st.Year = y, st.Month = mo, st.Day = d, st.Hour = h, st.Minute = mi, st.Second = s, st.Milliseconds = ms;
  std::uint64_t ft = 0;
  EXPECT_TRUE(SystemTimeToFileTime(st, ft));
  return ft;
}

}  // namespace

TEST(FileTime, TimespecConversion) {
  EXPECT_EQ(TimespecToFileTime(timespec{0, 0}), kUnixEpochFileTime);
  // One second is 10,000,000 ticks, and 999 ns truncates to 9 ticks.
  EXPECT_EQ(TimespecToFileTime(timespec{1, 999}), kUnixEpochFileTime + 10000000 + 9);
  EXPECT_EQ(UnixTimeToFileTime(-11644473600LL - 1, 0), 0u);  // before 1601
  // (4102444800 + 11644473600) seconds times 10,000,000 gives 157469184000000000, which is beyond
  // the 32-bit Unix range.
  EXPECT_EQ(UnixTimeToFileTime(4102444800LL, 0), 157469184000000000ULL);  // 2100, past 2038
  timespec ts{};
  ASSERT_TRUE(FileTimeToTimespec(kUnixEpochFileTime - 1, ts));
  EXPECT_EQ(ts.tv_sec, -1);
  // One tick before the epoch becomes second -1 plus 999999900 ns, so the nanoseconds stay
  // non-negative.
  EXPECT_EQ(ts.tv_nsec, 999999900);
  EXPECT_FALSE(FileTimeToTimespec(~0ULL, ts));
}

TEST(FileTime, UtcCalendarFields) {
  TSystemTime st;
  ASSERT_TRUE(FileTimeToSystemTime(0, st));
  EXPECT_EQ(st.Year, 1601);
  EXPECT_EQ(st.Month, 1);
  EXPECT_EQ(st.Day, 1);
  EXPECT_EQ(st.DayOfWeek, 1);  // a Monday
  // Adding 9999 ticks, just under a millisecond, must leave the milliseconds at 999 and the date
  // unchanged.
  ASSERT_TRUE(FileTimeToSystemTime(Ft(2024, 2, 29, 23, 59, 58, 999) + 9999, st));
  EXPECT_EQ(st.Year, 2024);
  EXPECT_EQ(st.Month, 2);
  EXPECT_EQ(st.Day, 29);
  // 2024-02-29 was a Thursday, so DayOfWeek counts Sunday as 0.
  EXPECT_EQ(st.DayOfWeek, 4);
  EXPECT_EQ(st.Milliseconds, 999);
  EXPECT_FALSE(FileTimeToSystemTime(0x8000000000000000ULL, st));
  TSystemTime bad;
  bad.Year = 2023, bad.Month = 2, bad.Day = 29;
  std::uint64_t ft = 0;
  EXPECT_FALSE(SystemTimeToFileTime(bad, ft));
}

TEST(FileTime, CompareFileTimesByCalendarFields) {
  struct Case {
    std::uint64_t a, b;
    int sign;
  };
  const std::uint64_t t = Ft(2020, 6, 15, 10, 20, 30, 400);
  // Comparison goes by calendar fields down to milliseconds, so ticks within one millisecond
  // compare equal.
  const Case cases[] = {
      {t, t + 9999, 0},                                  // less than a millisecond apart
      {t, t + 10000, -1},
      {Ft(2020, 12, 31, 23, 59, 59), Ft(2021, 1, 1), -1},
      {Ft(2021, 3, 9), Ft(2021, 3, 2), 1},              // same month: by day
      {Ft(2021, 3, 2, 5), Ft(2021, 3, 2, 4, 59, 59, 999), 1},
      {0, 0, 0},
  };
  for (const Case& c : cases) {
    const int r = CompareFileTimes(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
  // Within one month the result is the day difference, 9 - 2 = 7, not only a sign.
  EXPECT_EQ(CompareFileTimes(Ft(2021, 3, 9), Ft(2021, 3, 2)), 7);  // the day difference
}

TEST(FileTime, DateTimeDoubleRoundTrips) {
  struct Case {
    int y, mo, d, h, mi, s, ms;
    double dt;
  };
  // DateTime counts days from 1899-12-30. For negative values the fraction still adds time after
  // midnight, so -1.25 is one day back at 06:00.
  const Case cases[] = {
      {1899, 12, 30, 0, 0, 0, 0, 0.0},
      {1899, 12, 30, 6, 0, 0, 0, 0.25},
      {1899, 12, 29, 6, 0, 0, 0, -1.25},
      {1900, 1, 1, 12, 0, 0, 0, 2.5},
      {2000, 1, 1, 0, 0, 0, 0, 36526.0},
  };
  for (const Case& c : cases) {
    TSystemTime st;
    st.Year = c.y, st.Month = c.mo, st.Day = c.d, st.Hour = c.h, st.Minute = c.mi, st.Second = c.s,
    st.Milliseconds = c.ms;
    double dt = 99;
    ASSERT_TRUE(SystemTimeToDateTime(st, dt));
    EXPECT_DOUBLE_EQ(dt, c.dt);
    TSystemTime back;
    ASSERT_TRUE(DateTimeToSystemTime(c.dt, back));
    EXPECT_EQ(back.Year, c.y);
    EXPECT_EQ(back.Month, c.mo);
    EXPECT_EQ(back.Day, c.d);
    EXPECT_EQ(back.Hour, c.h);
  }
  TSystemTime st;
  EXPECT_FALSE(DateTimeToSystemTime(NAN, st));
  EXPECT_FALSE(DateTimeToSystemTime(1e300, st));
  // 1e-11 days is under a microsecond, so rounding to milliseconds carries the result into
  // 1899-12-31 00:00.
  ASSERT_TRUE(DateTimeToSystemTime(0.99999999999, st));  // rounds to the next midnight
  EXPECT_EQ(st.Day, 31);
  EXPECT_EQ(st.Hour, 0);
}

TEST(FileTime, DosDateTime) {
  // 2010-07-15 13:45:30 = date (30<<9)|(7<<5)|15, time (13<<11)|(45<<5)|15.
  const std::int32_t packed = static_cast<std::int32_t>(((30u << 9 | 7u << 5 | 15u) << 16) | (13u << 11 | 45u << 5 | 15u));
  double dt = 0;
  ASSERT_TRUE(DosDateTimeToDateTime(packed, dt));
  TSystemTime st;
  ASSERT_TRUE(DateTimeToSystemTime(dt, st));
  EXPECT_EQ(st.Year, 2010);
  EXPECT_EQ(st.Month, 7);
  EXPECT_EQ(st.Day, 15);
  EXPECT_EQ(st.Hour, 13);
  EXPECT_EQ(st.Minute, 45);
  EXPECT_EQ(st.Second, 30);
  std::int32_t again = 0;
  ASSERT_TRUE(DateTimeToDosDateTime(dt, again));
  EXPECT_EQ(again, packed);
  // 0 and 1 both have month 0 and day 0 in the high half, and the last value packs hour 24.
  for (std::int32_t bad : {0, 1, static_cast<std::int32_t>((13u << 5 | 1u) << 16),  // month 13
                           static_cast<std::int32_t>(((2u << 5 | 30u) << 16)),      // 30 February
                           static_cast<std::int32_t>(((1u << 5 | 1u) << 16) | (24u << 11))})
    EXPECT_FALSE(DosDateTimeToDateTime(bad, dt)) << bad;
}

TEST_F(FileTimeZone, LocalDateTimeAndDisplayText) {
  const std::uint64_t noon = Ft(2021, 7, 1, 12, 0, 0);
  EXPECT_DOUBLE_EQ(FileTimeToLocalDateTime(0), 0.0);
  EXPECT_DOUBLE_EQ(FileTimeToLocalDateTime(noon), EncodeDate(2021, 7, 1) + 0.5);
  EXPECT_EQ(FileTimeToDisplayText(noon), u"2021-07-01 12:00:00");
  EXPECT_EQ(FileTimeToDisplayText(Ft(2021, 7, 1)), u"2021-07-01");  // midnight: date only
  EXPECT_EQ(FileTimeToDisplayText(Ft(2021, 7, 1, 0, 0, 0, 1)), u"2021-07-01 00:00:00");
  EXPECT_EQ(FileTimeToDisplayText(~0ULL), u"Unknown.");
  const double before = NowDateTime();
  const double bad = FileTimeToLocalDateTime(~0ULL);  // does not convert: now
  EXPECT_GE(bad, before);
  // DateTime units are days, so the fallback, taken as now, must fall within a day after the
  // earlier reading.
  EXPECT_LT(bad - before, 1.0);

  UseZone("EST5EDT,M3.2.0,M11.1.0");  // summer time applies by the date's own rules
  // July is in daylight time, UTC-4, so noon UTC shows 08:00; January below uses UTC-5.
  EXPECT_EQ(FileTimeToDisplayText(noon), u"2021-07-01 08:00:00");
  EXPECT_EQ(FileTimeToDisplayText(Ft(2021, 1, 1, 12)), u"2021-01-01 07:00:00");
  TSystemTime local;
  ASSERT_TRUE(FileTimeToLocalSystemTime(noon, local));
  std::uint64_t back = 0;
  ASSERT_TRUE(LocalSystemTimeToFileTime(local, back));
  EXPECT_EQ(back, noon);
}
