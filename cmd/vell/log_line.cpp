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

// The length of the well-formed UTF-8 sequence at the start of `text` (2 to 4 bytes), or 0.
std::size_t utf8Length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xbf;  // the second byte's range
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;   // no overlong forms
    if (lead == 0xed) high = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
  }
  return length;
}

}  // namespace

std::size_t EscapeControls(std::string_view text, char* out, std::size_t size,
                           std::size_t& consumed) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t written = 0;
  std::size_t at = 0;
  for (; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    char escape[8];
    std::size_t escapeLength = 0;
    std::size_t taken = 1;
    if (c == '\n' || c == '\t' || c == '\r') {
      escape[0] = '\\';
      escape[1] = c == '\n' ? 'n' : c == '\t' ? 't' : 'r';
      escapeLength = 2;
    } else if (c < 0x20 || c == 0x7f) {
      escape[0] = '\\';
      escape[1] = 'x';
      escape[2] = kHex[c >> 4];
      escape[3] = kHex[c & 0xf];
      escapeLength = 4;
    } else if (c >= 0x80) {
      taken = utf8Length(text.substr(at));
      const unsigned char second = taken != 0 ? static_cast<unsigned char>(text[at + 1]) : 0;
      if (taken == 0) {  // not UTF-8: the byte itself
        taken = 1;
        escape[0] = '\\';
        escape[1] = 'x';
        escape[2] = kHex[c >> 4];
        escape[3] = kHex[c & 0xf];
        escapeLength = 4;
      } else if (c == 0xc2 && second <= 0x9f) {  // a C1 control
        const char* prefix = "\\u00";
        for (int i = 0; i < 4; ++i) escape[i] = prefix[i];
        escape[4] = kHex[second >> 4];
        escape[5] = kHex[second & 0xf];
        escapeLength = 6;
      }
    }
    const char* piece = escapeLength != 0 ? escape : text.data() + at;
    const std::size_t pieceLength = escapeLength != 0 ? escapeLength : taken;
    if (written + pieceLength > size) break;
    for (std::size_t i = 0; i < pieceLength; ++i) out[written++] = piece[i];
    at += taken;
  }
  consumed = at;
  return written;
}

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
  // A final line feed is the line's own end, not part of the text.
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  char escaped[kMaxLogTextBytes + 4];
  std::size_t consumed = 0;
  std::size_t escapedLength = EscapeControls(text, escaped, kMaxLogTextBytes, consumed);
  if (consumed < text.size()) {
    // Cut: what fits, without a broken escape, then "...".
    escapedLength = EscapeControls(text, escaped, kMaxLogTextBytes - 3, consumed);
    for (int i = 0; i < 3; ++i) escaped[escapedLength++] = '.';
  }
  char lineFeed[] = "\n";
  iovec parts[] = {{stamp, static_cast<std::size_t>(stampLength > 0 ? stampLength : 0)},
                   {escaped, escapedLength},
                   {lineFeed, 1}};
  (void)!writev(fd, parts, 3);
}

}  // namespace vell::shell
