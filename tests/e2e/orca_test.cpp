// Vell read by Orca, end to end: a user action a row, and what Orca must say for it (read
// from its log). Keys go in through xdotool, to the focused window, as a keyboard's would.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/orca_session.hpp"
#include "tests/e2e/vell_fixture.hpp"

namespace vell::e2e {
namespace {

const std::string kDemoName =
    "very_long_filename_that_does_not_fit_on_a_single_line_and_it_just_keeps_on_going_and_going_"
    "and_going_and_going_and_going.txt";

std::string Quoted(const std::vector<std::string>& said) {
  std::string out;
  for (const std::string& s : said) out += "  '" + s + "'\n";
  return out;
}

bool Has(const std::vector<std::string>& said, const std::string& text) {
  return std::find(said.begin(), said.end(), text) != said.end();
}

class ReadByOrca : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(session_.VellWindow(), 0u) << "no Vell window";
    ASSERT_TRUE(session_.StartOrca()) << "Orca did not start";
    // Orca's own greeting, before any row.
    session_.SaysAfter({"Screen reader on."}, milliseconds(20000), milliseconds(1000));
  }

  OrcaSession session_{vellPath()};
};

// One row: what the user does, what Orca must say (every utterance here, verbatim), and
// what it must not.
struct Row {
  std::string Action;
  std::function<bool(OrcaSession&)> Do;
  std::vector<std::string> Says;
  std::vector<std::string> NotSays;
};

TEST_F(ReadByOrca, EachActionIsSpoken) {
  const milliseconds timeout(10000), settle(1500);
  const std::vector<Row> rows = {
      {"Vell gets the focus",
       [](OrcaSession& s) { return s.Activate(s.VellWindow()); },
       {"Vell frame.", kDemoName + "."},
       {}},
      {"flat review, say all (KP_Add twice)",
       [](OrcaSession& s) { return s.Xdotool("key --delay 120 KP_Add KP_Add"); },
       {kDemoName, "Cut", "Next page", "Search", "Ln 47, Col 12", "1024 / 50000", "Wrap:On"},
       {}},
      {"read status bar (Insert+KP_Enter twice)",
       [](OrcaSession& s) { return s.Xdotool("key --delay 120 Insert+KP_Enter Insert+KP_Enter"); },
       {"Ln 47, Col 12", "1024 / 50000", "Wrap:On"},
       {kDemoName}},
  };
  for (const Row& row : rows) {
    session_.Mark();
    ASSERT_TRUE(row.Do(session_)) << row.Action;
    const std::vector<std::string> said = session_.SaysAfter(row.Says, timeout, settle);
    std::cout << row.Action << ":\n" << Quoted(said);
    for (const std::string& want : row.Says) {
      EXPECT_TRUE(Has(said, want)) << row.Action << ": no '" << want << "' in\n" << Quoted(said);
    }
    for (const std::string& unwanted : row.NotSays) {
      EXPECT_FALSE(Has(said, unwanted)) << row.Action << ": '" << unwanted << "' in\n"
                                        << Quoted(said);
    }
  }
}

}  // namespace
}  // namespace vell::e2e
