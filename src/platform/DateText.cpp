/*
 * Formats dates and times with the LC_TIME locale named by the environment, built once on first
 * use. Format takes that locale's D_FMT or T_FMT pattern and runs strftime_l with it. When no
 * locale applies, it falls back to the ISO patterns and plain strftime. The resulting bytes are
 * then decoded into UTF-16.
 */
#include "platform/DateText.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <locale.h>

#include "platform/PathCodec.h"

namespace {

// The LC_TIME locale of the user, or none when the C/POSIX rules (ISO 8601) apply.
struct TimeLocale {
  locale_t loc = static_cast<locale_t>(0);
  TimeLocale() {
    const char* name = nullptr;
    // The first non-empty variable wins: LC_ALL over LC_TIME over LANG.
    for (const char* var : {"LC_ALL", "LC_TIME", "LANG"}) {
      const char* v = std::getenv(var);
      if (v && *v) {
        name = v;
        break;
      }
    }
    // C, POSIX and any "C." name such as C.UTF-8 leave loc null, so the ISO patterns are used.
    if (!name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0 ||
        std::strncmp(name, "C.", 2) == 0)
      return;
    // newlocale yields 0 when the named locale is not installed, so ISO applies then too.
    loc = newlocale(LC_TIME_MASK, name, static_cast<locale_t>(0));
  }
  ~TimeLocale() {
    if (loc) freelocale(loc);
  }
};

const TimeLocale& UserTimeLocale() {
  static const TimeLocale instance;
  return instance;
}

std::u16string Format(const TSystemTime& st, nl_item item, const char* isoFormat) {
  const TimeLocale& user = UserTimeLocale();
  const char* format = isoFormat;
  if (user.loc) {
    const char* f = nl_langinfo_l(item, user.loc);
    if (f && *f) format = f;
  }
  const tm parts = SystemTimeToTm(st);
  char buf[128];
  // strftime returns 0 when the text does not fit in 128 bytes, which gives an empty string.
  const std::size_t n = user.loc ? strftime_l(buf, sizeof buf, format, &parts, user.loc)
                                 : strftime(buf, sizeof buf, format, &parts);
  return DecodePath(std::string_view(buf, n));
}

}  // namespace

std::u16string ShortDateText(const TSystemTime& st) { return Format(st, D_FMT, "%Y-%m-%d"); }

std::u16string LongTimeText(const TSystemTime& st) { return Format(st, T_FMT, "%H:%M:%S"); }

std::u16string SystemTimeToText(const TSystemTime& st) {
  std::u16string text = ShortDateText(st);
  // 00:00:00.000 gives the date alone, while 00:00:00.001 already adds the time.
  if (st.Hour != 0 || st.Minute != 0 || st.Second != 0 || st.Milliseconds != 0) {
    text += u' ';
    text += LongTimeText(st);
  }
  return text;
}

std::u16string DateTimeToText(double dt) {
  TSystemTime st;
  if (!DateTimeToSystemTime(dt, st)) return u"Unknown.";
  return SystemTimeToText(st);
}

std::u16string DateToText(double dt) {
  TSystemTime st;
  if (!DateTimeToSystemTime(dt, st)) return u"Unknown.";
  return ShortDateText(st);
}
