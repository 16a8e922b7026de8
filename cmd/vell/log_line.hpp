// The one log line an error ends the process with, "YYYY/MM/DD hh:mm:ss text", in local time.
// It is written when something has gone wrong: a lost display may have left a thread parked
// for good holding stdio's lock, the allocator's or the C library's time zone lock. So the line
// takes none of them: the local time comes from an offset read in advance, and the line goes
// out in one writev().
#pragma once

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
// when `text` ends in one); no allocation, no lock.
void WriteLogLine(int fd, const LocalClock& clock, std::time_t t, std::string_view text);

}  // namespace vell::shell
