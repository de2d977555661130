#pragma once
// Dates and times as text in the user's regional format: the short date and long time of the
// LC_TIME locale (LC_ALL, LC_TIME, LANG), ISO 8601 ("2026-12-14", "08:05:09") in the C and
// POSIX locales or when the named locale is not installed.
#include <string>

#include "platform/FileTime.h"

std::u16string ShortDateText(const TSystemTime& st);
std::u16string LongTimeText(const TSystemTime& st);
// Short date, a blank and long time; the time is left out at exactly midnight.
std::u16string SystemTimeToText(const TSystemTime& st);
// A date-time double the same way; "Unknown." when it is out of range.
std::u16string DateTimeToText(double dt);
std::u16string DateToText(double dt);
