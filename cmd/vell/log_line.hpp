// The one log line an error ends the process with, "YYYY/MM/DD hh:mm:ss text", in local time.
// It is written when something has gone wrong: a lost display may have left a thread parked
// for good holding stdio's lock, the allocator's or the C library's time zone lock. So the line
// takes none of them: the local time comes from an offset read in advance, and the line goes
// out in one writev().
#pragma once

#include <cstddef>
#include <ctime>
#include <string_view>

namespace vell::shell {

// Local civil time without localtime_r at the moment it is asked for. The offset from UTC is
// read when the clock is made, with the moment it next changes (daylight saving, a new rule);
// a time past that moment asks localtime_r after all.
class LocalClock {
 public:
  // Reads the time zone: make it before anything can go wrong.
  explicit LocalClock(std::time_t from = std::time(nullptr));
  std::tm At(std::time_t t) const;
  // The first second at which the offset read in advance no longer holds.
  std::time_t ValidUntil() const { return validUntil_; }

 private:
  long offsetSeconds_ = 0;
  std::time_t validUntil_ = 0;
};

// Writes "YYYY/MM/DD hh:mm:ss text" to `fd` at time `t`, ending in one line feed (none added
// when `text` ends in one); no allocation, no lock. The text may carry what came from outside
// (a display name, a server's message): control characters in it are escaped (EscapeControls),
// so the line stays one line and a terminal gets no escape sequence. A text longer than
// kMaxLogTextBytes once escaped is cut there and ends in "...".
constexpr std::size_t kMaxLogTextBytes = 4000;
void WriteLogLine(int fd, const LocalClock& clock, std::time_t t, std::string_view text);

// `text` with line feeds, tabs and carriage returns as \n, \t, \r, other bytes below 0x20 and
// DEL as \xNN, C1 controls (U+0080 to U+009F, which some terminals obey) as \u00NN and bytes
// that are not UTF-8 as \xNN, into `out`; returns the bytes written, never more than `size`
// and never cutting an escape or a character in two. `consumed` is how much of `text` that is.
std::size_t EscapeControls(std::string_view text, char* out, std::size_t size,
                           std::size_t& consumed);

}  // namespace vell::shell
