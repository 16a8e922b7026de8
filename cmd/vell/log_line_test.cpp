// The log line: its shape, and local time from the offset read in advance against
// localtime_r on both sides of a daylight-saving change and far from it.
#include "cmd/vell/log_line.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vell::shell {
namespace {

// Time zones given as rules (no zone files needed): Central Europe changes on the last Sundays
// of March and October; UTC never.
class InZone {
 public:
  // Create it before the LocalClock under test, whose constructor reads the offset; tzset makes
  // the C library take up the new rule.
  explicit InZone(const char* rule) {
    setenv("TZ", rule, 1);
    tzset();
  }
  // Leaves TZ unset, so each test that depends on a zone makes its own InZone.
  ~InZone() {
    unsetenv("TZ");
    tzset();
  }
};

// In POSIX rules the sign is reversed: CET-1 is one hour ahead of UTC. M3.5.0 is the last Sunday
// of March, at 02:00 by default, and /3 moves the October change to 03:00 summer time; both fall
// at 01:00 UTC.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr std::time_t k2026_03_29_0100Utc = 1774746000;  // CET to CEST

std::string lineFor(const LocalClock& clock, std::time_t t, const std::string& text) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  // The line is written before anything reads it, so it must fit in the pipe's buffer; the longest
  // here is 20 + 4000 + 1 = 4021 bytes.
  WriteLogLine(fds[1], clock, t, text);
  // Without closing the write end, read would never report end of file and the loop would hang.
  close(fds[1]);
  std::string line;
  char buffer[8192];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) line.append(buffer, n);
  close(fds[0]);
  return line;
}

TEST(LogLine, StampThenTextAndOneLineFeed) {
  InZone zone(kCentralEurope);
  const LocalClock clock(k2026_03_29_0100Utc - 3600);
  // 00:59:59 UTC is 01:59:59 CET; a second later 03:00:00 CEST.
  EXPECT_EQ(lineFor(clock, k2026_03_29_0100Utc - 1, "gone"), "2026/03/29 01:59:59 gone\n");
  EXPECT_EQ(lineFor(clock, k2026_03_29_0100Utc, "gone\n"), "2026/03/29 03:00:00 gone\n");
  // Time 0 lies long before the clock was made, yet still uses the stored offset of 3600, as At
  // compares only with the upper limit.
  EXPECT_EQ(lineFor(clock, 0, ""), "1970/01/01 01:00:00 \n");
}

TEST(LogLine, ControlCharactersAreEscapedSoTheLineStaysOneLineAndInert) {
  InZone zone("UTC0");
  const LocalClock clock(0);
  // The NUL case gives its length, 19, because a plain literal would end at the NUL. The C1
  // literal is split so that the 2 of "2J" is not read as part of the hex escape.
  const struct {
    std::string text, shown;
  } cases[] = {
      {"cannot open display \":0\nforged line\"", "cannot open display \":0\\nforged line\""},
      {"title \x1b]0;owned\x07 \x1b[2J", "title \\x1b]0;owned\\x07 \\x1b[2J"},
      {std::string("nul \0 tab\t cr\r del\x7f", 19), "nul \\x00 tab\\t cr\\r del\\x7f"},
      {"C1 CSI \xc2\x9b"
       "2J, not UTF-8 \xff\x9b",
       "C1 CSI \\u009b2J, not UTF-8 \\xff\\x9b"},
      {"Arabic \xd8\xaa\xd9\x82, emoji \xf0\x9f\x94\x8d, a backslash \\ as it is",
       "Arabic \xd8\xaa\xd9\x82, emoji \xf0\x9f\x94\x8d, a backslash \\ as it is"},
      {"gone\n\n", "gone\\n"},  // only the last line feed ends the line
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(lineFor(clock, 0, c.text), "1970/01/01 00:00:00 " + c.shown + "\n");
  }
}

TEST(LogLine, ATooLongTextIsCutWholeEscapesFirst) {
  InZone zone("UTC0");
  const LocalClock clock(0);
  // Each escape takes 4 bytes. 3995 + 4 = 3999 fits but the second would reach 4003, so the text
  // is redone with room for the dots: 3995 + 4 exceeds 3997, and both escapes go.
  const std::string text = std::string(kMaxLogTextBytes - 5, 'a') + "\x1b\x1b";
  const std::string line = lineFor(clock, 0, text);
  EXPECT_EQ(line, "1970/01/01 00:00:00 " + std::string(kMaxLogTextBytes - 5, 'a') + "...\n");
  // 3996 + 4 is exactly 4000, the limit itself, so nothing is cut.
  const std::string fits = std::string(kMaxLogTextBytes - 4, 'a') + "\x1b";
  EXPECT_EQ(lineFor(clock, 0, fits),
            "1970/01/01 00:00:00 " + fits.substr(0, fits.size() - 1) + "\\x1b\n");
}

TEST(LocalClock, TheOffsetHoldsUntilTheChangeAndLocaltimeTakesOverThere) {
  InZone zone(kCentralEurope);
  // Ten days ahead, so the constructor has to find the day of the change and then narrow it to the
  // second.
  const LocalClock clock(k2026_03_29_0100Utc - 10 * 86400);
  EXPECT_EQ(clock.ValidUntil(), k2026_03_29_0100Utc);
  for (const std::time_t t :
       {k2026_03_29_0100Utc - 10 * 86400, k2026_03_29_0100Utc - 1, k2026_03_29_0100Utc,
        k2026_03_29_0100Utc + 86400 * 200, std::time_t{951782400} /* 2000/02/29 */}) {
    SCOPED_TRACE(t);
    std::tm want{};
    localtime_r(&t, &want);
    // Only date and time fields are compared; on the stored-offset path At leaves weekday, day of
    // year and the daylight flag at zero.
    const std::tm got = clock.At(t);
    EXPECT_EQ(
        std::tie(got.tm_year, got.tm_mon, got.tm_mday, got.tm_hour, got.tm_min, got.tm_sec),
        std::tie(want.tm_year, want.tm_mon, want.tm_mday, want.tm_hour, want.tm_min, want.tm_sec));
  }
}

TEST(LocalClock, AZoneThatNeverChangesIsReadAgainOnlyAfterAYear) {
  InZone zone("UTC0");
  const LocalClock clock(k2026_03_29_0100Utc);
  // With no change found, the limit is the end of the 400-day search.
  EXPECT_GT(clock.ValidUntil(), k2026_03_29_0100Utc + 365 * 86400);
  const std::tm got = clock.At(k2026_03_29_0100Utc + 59);
  EXPECT_EQ(std::tie(got.tm_hour, got.tm_min, got.tm_sec), std::make_tuple(1, 0, 59));
}

}  // namespace
}  // namespace vell::shell
