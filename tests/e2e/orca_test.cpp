// Vell read by Orca, end to end: a user action a row, and what Orca must say for it (read
// from its log). Keys go in through xdotool, to the focused window, as a keyboard's would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/atspi_client.hpp"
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
  void SetUp() override { ASSERT_NE(session_.VellWindow(), 0u) << "no Vell window"; }

  OrcaSession session_{vellPath()};
};

// One row: what the user does, what Orca must say (every utterance here, verbatim), and
// what it must not.
struct Row {
  std::string Action;
  std::function<bool()> Do;
  std::vector<std::string> Says;
  std::vector<std::string> NotSays;
};

// The parts of the tree a pointer can be over: the leaves, with their screen boxes.
void Leaves(const SeenNode& node, std::vector<SeenNode>& out) {
  if (node.Children.empty() && node.HasBounds) out.push_back(node);
  for (const SeenNode& child : node.Children) Leaves(child, out);
}

TEST_F(ReadByOrca, EachActionIsSpoken) {
  const milliseconds timeout(10000), settle(1500);
  OrcaSession& s = session_;
  const std::string window = std::to_string(s.VellWindow());
  auto key = [&s](const std::string& keys) {
    return [&s, keys] { return s.Xdotool("key --delay 120 " + keys); };
  };
  const std::vector<Row> rows = {
      {"Orca starts while Vell has the focus",
       [&] { return s.StartOrca(); },
       {"Screen reader on.", "Vell frame.", "File statusbar", kDemoName + "."},
       {}},
      {"flat review, say all (KP_Add twice)",
       key("KP_Add KP_Add"),
       {"Cut " + kDemoName, "Cut Next page Next page Search", "Ln 47, Col 12 1024 / 50000 Wrap:On"},
       {}},
      {"read status bar (Insert+KP_Enter twice)",
       key("Insert+KP_Enter Insert+KP_Enter"),
       {"Status statusbar.", "Ln 47, Col 12.", "1024 / 50000.", "Wrap:On."},
       {kDemoName + ".", "File statusbar"}},
      {"Orca's command on Ctrl+H: Orca says the time, Vell does not hide", key("ctrl+h"), {}, {}},
  };
  std::vector<std::vector<std::string>> heard;
  for (const Row& row : rows) {
    s.Mark();
    ASSERT_TRUE(row.Do()) << row.Action;
    const std::vector<std::string> said = s.SaysAfter(row.Says, timeout, settle);
    heard.push_back(said);
    std::cout << row.Action << ":\n" << Quoted(said);
    for (const std::string& want : row.Says) {
      EXPECT_TRUE(Has(said, want)) << row.Action << ": no '" << want << "' in\n" << Quoted(said);
    }
    for (const std::string& unwanted : row.NotSays) {
      EXPECT_FALSE(Has(said, unwanted)) << row.Action << ": '" << unwanted << "' in\n"
                                        << Quoted(said);
    }
  }
  // Ctrl+H was Orca's: it said the time ("11:46:54"), and Vell's window is still shown.
  EXPECT_TRUE(std::any_of(heard.back().begin(), heard.back().end(), [](const std::string& u) {
    return u.size() == 8 && u[2] == ':' && u[5] == ':' && std::isdigit(u[0]) && std::isdigit(u[7]);
  })) << Quoted(heard.back());
  EXPECT_NE(s.FindWindow("Vell"), 0u) << "Ctrl+H, Orca's, hid Vell";

  // Mouse review: the pointer over each item says its name.
  AtspiClient atspi;
  AtspiAccessible* app = atspi.FindApplication("Vell", s.Vell().Pid(), milliseconds(10000));
  ASSERT_NE(app, nullptr);
  std::vector<SeenNode> leaves;
  Leaves(atspi.Walk(app), leaves);
  ASSERT_EQ(leaves.size(), 9u);
  for (const SeenNode& leaf : leaves) {
    s.Mark();
    ASSERT_TRUE(s.Xdotool("mousemove " + std::to_string(leaf.X + leaf.W / 2) + " " +
                          std::to_string(leaf.Y + leaf.H / 2)));
    const std::vector<std::string> said = s.SaysAfter({leaf.Name}, timeout, milliseconds(500));
    std::cout << "mouse over " << leaf.Role << " " << leaf.Name << ":\n" << Quoted(said);
    // Its name first (after its bar's, when the pointer comes into another bar).
    EXPECT_TRUE(std::any_of(said.begin(), said.end(),
                            [&](const std::string& u) { return u.rfind(leaf.Name, 0) == 0; }))
        << leaf.Name << "\n"
        << Quoted(said);
  }
  ASSERT_TRUE(s.Xdotool("mousemove 1200 1000"));

  // Focus away and back, as a user does (Alt+Tab): one deactivation and one activation, and
  // Orca says where the focus is again.
  ASSERT_NE(s.OtherWindow(), 0u);
  ASSERT_TRUE(s.Activate(s.VellWindow()));
  std::this_thread::sleep_for(milliseconds(1000));
  const int activations = s.Log().Count("window:activate for [frame | Vell]");
  const int deactivations = s.Log().Count("window:deactivate for [frame | Vell]");
  s.Mark();
  ASSERT_TRUE(s.Xdotool("key alt+Tab"));
  for (const auto deadline = Clock::now() + milliseconds(10000);
       s.Log().Count("window:deactivate for [frame | Vell]") == deactivations &&
       Clock::now() < deadline;) {
    std::this_thread::sleep_for(milliseconds(50));
  }
  EXPECT_EQ(s.Log().Count("window:deactivate for [frame | Vell]") - deactivations, 1);
  ASSERT_TRUE(s.Xdotool("key alt+Tab"));
  const std::vector<std::string> back =
      s.SaysAfter({"Vell frame.", kDemoName + "."}, timeout, settle);
  std::cout << "focus away and back (Alt+Tab twice):\n" << Quoted(back);
  EXPECT_TRUE(Has(back, "Vell frame.")) << Quoted(back);
  EXPECT_TRUE(Has(back, kDemoName + ".")) << Quoted(back);
  EXPECT_EQ(s.Log().Count("window:deactivate for [frame | Vell]") - deactivations, 1);
  EXPECT_EQ(s.Log().Count("window:activate for [frame | Vell]") - activations, 1);

  // Idle, with Orca running: no events, no speech, and Vell does nothing.
  const int linesBefore = s.Log().Count("for [");
  const ProcessUsage before = ReadUsage(s.Vell().Pid());
  s.Mark();
  std::this_thread::sleep_for(milliseconds(5000));
  const ProcessUsage after = ReadUsage(s.Vell().Pid());
  EXPECT_EQ(s.Log().Count("for [") - linesBefore, 0);
  EXPECT_TRUE(s.SaysAfter({}, milliseconds(0), milliseconds(0)).empty());
  std::cout << "idle 5 s with Orca: " << after.CpuTicks - before.CpuTicks << " ticks, "
            << after.VoluntarySwitches - before.VoluntarySwitches << " wake-ups\n";
  EXPECT_EQ(after.CpuTicks - before.CpuTicks, 0);
  EXPECT_EQ(after.VoluntarySwitches - before.VoluntarySwitches, 0);

  // Ctrl+Q is not Orca's: it goes through, and Vell quits.
  ASSERT_TRUE(s.Xdotool("key ctrl+q"));
  EXPECT_EQ(s.Vell().Wait(milliseconds(10000)), 0);
  EXPECT_EQ(s.VellStderr(), "");
}

}  // namespace
}  // namespace vell::e2e
