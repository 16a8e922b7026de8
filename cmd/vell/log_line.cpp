// The log line: local time from an offset read in advance, written with one writev().
#include "cmd/vell/log_line.hpp"

#include <sys/uio.h>

#include <cstdio>

namespace vell::shell {
namespace {

long offsetAt(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  return local.tm_gmtoff;
}

// The proleptic Gregorian date of a day counted from 1970-01-01 (H. Hinnant's civil_from_days).
void civilFromDays(long long days, int& year, int& month, int& day) {
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long dayOfEra = days - era * 146097;
  const long long yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long shifted = (5 * dayOfYear + 2) / 153;  // March = 0
  day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
  month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

LocalClock::LocalClock(std::time_t from) : offsetSeconds_(offsetAt(from)) {
  // Time zones change their offset at most a few times a year: a day at a time for a year,
  // then the second within the day it changed.
  constexpr std::time_t kDay = 24 * 60 * 60;
  constexpr int kDaysAhead = 400;
  std::time_t same = from;
  std::time_t changed = from + kDaysAhead * kDay;
  for (int day = 1; day <= kDaysAhead; ++day) {
    if (offsetAt(from + day * kDay) != offsetSeconds_) {
      changed = from + day * kDay;
      break;
    }
    same = from + day * kDay;
  }
  if (offsetAt(changed) == offsetSeconds_) {
    validUntil_ = changed;  // none within the year: read again past it
    return;
  }
  while (changed - same > 1) {
    const std::time_t middle = same + (changed - same) / 2;
    (offsetAt(middle) == offsetSeconds_ ? same : changed) = middle;
  }
  validUntil_ = changed;
}

std::tm LocalClock::At(std::time_t t) const {
  std::tm local{};
  if (t >= validUntil_) {
    localtime_r(&t, &local);
    return local;
  }
  const long long seconds = static_cast<long long>(t) + offsetSeconds_;
  const long long days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
  const long long ofDay = seconds - days * 86400;
  int year = 0, month = 0, day = 0;
  civilFromDays(days, year, month, day);
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = static_cast<int>(ofDay / 3600);
  local.tm_min = static_cast<int>(ofDay / 60 % 60);
  local.tm_sec = static_cast<int>(ofDay % 60);
  local.tm_gmtoff = offsetSeconds_;
  return local;
}

void WriteLogLine(int fd, const LocalClock& clock, std::time_t t, std::string_view text) {
  const std::tm local = clock.At(t);
  // snprintf formats into the caller's buffer: no stream, no lock, no allocation.
  char stamp[64];
  const int stampLength =
      std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900,
                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  char lineFeed[] = "\n";
  iovec parts[] = {{stamp, static_cast<std::size_t>(stampLength > 0 ? stampLength : 0)},
                   {const_cast<char*>(text.data()), text.size()},
                   {lineFeed, !text.empty() && text.back() == '\n' ? 0u : 1u}};
  (void)!writev(fd, parts, 3);
}

}  // namespace vell::shell
