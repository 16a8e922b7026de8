// The whole editor screen at 390 × 844 on real pixels: bar backgrounds exactly, each item of
// the bars inside the place it belongs, the program's --filename and --conflict screens, and
// its two painters (the CPU one loading no GL library).
#include "cmd/vell-snapshot/snapshot.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "internal/toolkit/fonts/fonts.hpp"
#include "internal/toolkit/ops/ops.hpp"
#include "internal/toolkit/text/text.hpp"
#include "internal/ui/element/element.hpp"
#include "internal/ui/render/render.hpp"

// Checks the editor screen two ways: one image is rendered in-process once for the suite and
// probed region by region, and the vell-snapshot program is spawned to examine its PNG, exit
// status, messages and loaded libraries. The region tests share that image and only read it.
// EditorScreen and Painted build the same screen again from its elements, so that a program run
// can be compared with it byte for byte. Both spawning helpers wait for the program to exit before
// they read the files it left. Coordinates are absolute pixels at scale 1, so a layout change has
// to be carried into the rectangles here.
extern char** environ;

namespace vell::snapshot {
namespace {

using toolkit::image::Image;

// Half-open on both axes, so width is maxX - minX and neighbouring rectangles share no pixel: the
// row ending at y 34 and the one starting at 34 do not overlap.
struct Rect {
  int minX, minY, maxX, maxY;  // max exclusive
  bool Contains(int x, int y) const { return x >= minX && x < maxX && y >= minY && y < maxY; }
};

// Corner form of the origin-and-size boxes EditorScreen passes: {10, 10, 370, 80} ends at x 10 +
// 370 = 380 and y 10 + 80 = 90.
constexpr Rect kStatusBar{10, 10, 380, 90};
constexpr Rect kBottomBar{10, 810, 380, 834};

// Exact match with full opacity; a pixel one level off, as at an antialiased edge, does not count.
bool Is(const Image& img, int x, int y, std::uint8_t grey) {
  const std::uint8_t* px = img.At(x, y);
  return px[0] == grey && px[1] == grey && px[2] == grey && px[3] == 255;
}
// Tests the brightest channel, so the faint fringe of antialiased text is left out, and so is a
// saturated colour: pure red has a channel at 255 and is not dark.
bool Dark(const Image& img, int x, int y) {
  const std::uint8_t* px = img.At(x, y);
  return std::max({px[0], px[1], px[2]}) < 150;
}
// Spread between the strongest and weakest channel. Greys of whatever brightness have a spread of
// 0, which tells a colour emoji from one drawn in plain text ink.
bool Coloured(const Image& img, int x, int y) {
  const std::uint8_t* px = img.At(x, y);
  return std::max({px[0], px[1], px[2]}) - std::min({px[0], px[1], px[2]}) > 60;
}
// Anything drawn over the bar's grey.
bool Ink(const Image& img, int x, int y) { return !Is(img, x, y, 230); }

// The program's default painter.
toolkit::raster::Offscreen* Target() {
  // Built on the first call and then reused by the suite's image and by Painted, so both come from
  // the same painter at the same size.
  static toolkit::raster::Offscreen target(390, 844);
  return &target;
}

class ScreenTest : public ::testing::Test {
 protected:
  // Renders once for the whole suite, with default Options, since the tests need nothing but to
  // read the pixels.
  static void SetUpTestSuite() {
    ASSERT_NE(Target(), nullptr) << "no offscreen target";
    screen = new Image(RenderScreen(Options{}, *Target()));
  }
  // The suite owns the image through a raw pointer; resetting it to null keeps a later set-up, as
  // under --gtest_repeat, from starting with a dangling one.
  static void TearDownTestSuite() {
    delete screen;
    screen = nullptr;
  }
  // Counts the pixels of `area` for which `test` holds, and those of `area` outside `allowed`.
  template <class Test>
  static std::pair<int, int> Count(Rect area, Rect allowed, Test test) {
    // Only `area` is scanned, so ink beyond it goes unnoticed. With area {44, 10, 380, 34} and
    // allowed {46, 12, 372, 34}, a matching pixel at x 45 counts as outside and one at x 43 is
    // never looked at.
    int inside = 0, outside = 0;
    for (int y = area.minY; y < area.maxY; ++y) {
      for (int x = area.minX; x < area.maxX; ++x) {
        if (!test(*screen, x, y)) continue;
        (allowed.Contains(x, y) ? inside : outside)++;
      }
    }
    return {inside, outside};
  }
  static Image* screen;
};
Image* ScreenTest::screen = nullptr;

TEST_F(ScreenTest, BarBackgroundsExactlyAndWhiteElsewhere) {
  ASSERT_EQ(screen->Width, 390);
  ASSERT_EQ(screen->Height, 844);
  // Mismatches are summed and reported once; an expectation per pixel could print up to 329,160
  // failures.
  int wrong = 0;
  for (int y = 0; y < 844; ++y) {
    for (int x = 0; x < 390; ++x) {
      const bool inBar = kStatusBar.Contains(x, y) || kBottomBar.Contains(x, y);
      if (!inBar && !Is(*screen, x, y, 255)) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0) << "pixels outside the bars that are not white";
  // The bars' edge rows and columns carry nothing but the grey.
  for (const Rect& bar : {kStatusBar, kBottomBar}) {
    // The last row and column are max - 1 because the bounds are exclusive: row 89 and column 379
    // for the status bar.
    for (int x = bar.minX; x < bar.maxX; ++x) {
      EXPECT_TRUE(Is(*screen, x, bar.minY, 230)) << x << "," << bar.minY;
      EXPECT_TRUE(Is(*screen, x, bar.maxY - 1, 230)) << x << "," << bar.maxY - 1;
    }
    for (int y = bar.minY; y < bar.maxY; ++y) {
      EXPECT_TRUE(Is(*screen, bar.minX, y, 230)) << bar.minX << "," << y;
      EXPECT_TRUE(Is(*screen, bar.maxX - 1, y, 230)) << bar.maxX - 1 << "," << y;
    }
  }
}

TEST_F(ScreenTest, CutIconFillsItsTwoSlots) {
  // The left column of the bar holds nothing but the two 16 × 16 icons.
  const Rect column{10, 10, 44, 90};
  // Both slots are 16 px squares starting at x 18, with 8 px between them: rows 12 to 27 and 36 to
  // 51. The column runs the bar's full height, so ink below the second slot is stray too.
  const Rect slot1{18, 12, 34, 28}, slot2{18, 36, 34, 52};
  int inSlot1 = 0, inSlot2 = 0, stray = 0;
  for (int y = column.minY; y < column.maxY; ++y) {
    for (int x = column.minX; x < column.maxX; ++x) {
      if (!Ink(*screen, x, y)) continue;
      if (slot1.Contains(x, y)) {
        ++inSlot1;
      } else if (slot2.Contains(x, y)) {
        ++inSlot2;
      } else {
        ++stray;
      }
    }
  }
  // A slot has 256 pixels; more than 40 inked ones shows that an icon was drawn there without
  // fixing its exact shape.
  EXPECT_GT(inSlot1, 40);
  EXPECT_GT(inSlot2, 40);
  EXPECT_EQ(stray, 0) << "ink of the left column outside both slots";
}

TEST_F(ScreenTest, FileNameShortenedWithThreeDotsWithinItsBox) {
  const Rect row1{44, 10, 380, 34};
  // Dark is used instead of Ink so that pale antialiasing around the letters cannot count as
  // overflow.
  auto [inside, outside] = Count(row1, Rect{46, 12, 372, 34}, Dark);
  EXPECT_GT(inside, 300);
  EXPECT_EQ(outside, 0);
  // The name ends in "...": its last columns of ink are dots, low on the line.
  int lastX = 0;
  for (int y = row1.minY; y < row1.maxY; ++y) {
    for (int x = row1.minX; x < row1.maxX; ++x) {
      if (Dark(*screen, x, y)) lastX = std::max(lastX, x);
    }
  }
  // Must stop the test here: with no dark pixel lastX stays 0, and the scan below would start at
  // column -10, outside the image.
  ASSERT_GT(lastX, 200);
  // Finds the highest dark pixel in the last 11 columns. It has to be at row 23 or lower, 11 rows
  // below the top of the text box; a tall letter in those columns would reach higher and fail.
  int topOfDots = row1.maxY;
  for (int y = row1.minY; y < row1.maxY; ++y) {
    for (int x = lastX - 10; x <= lastX; ++x) {
      if (Dark(*screen, x, y)) topOfDots = std::min(topOfDots, y);
    }
  }
  EXPECT_GE(topOfDots, 12 + 11) << "only dots near the baseline at the end of the name";
}

TEST_F(ScreenTest, SecondRowGlyphsStandWhereTheyBelong) {
  const Rect row2{44, 34, 380, 62};
  // "⎘" at 54 and 90, "🔍" at 336; nothing else on the row.
  int stray = 0, first = 0, second = 0, search = 0, colouredSearch = 0;
  for (int y = row2.minY; y < row2.maxY; ++y) {
    for (int x = row2.minX; x < row2.maxX; ++x) {
      if (!Ink(*screen, x, y)) continue;
      // Each window opens one pixel left of the glyph's position (53 for 54, 89 for 90, 335 for
      // 336), leaving room for a soft edge. Whatever falls between the windows is stray.
      if (x >= 53 && x < 72) {
        ++first;
      } else if (x >= 89 && x < 108) {
        ++second;
      } else if (x >= 335 && x < 358) {
        ++search;
        colouredSearch += Coloured(*screen, x, y) ? 1 : 0;
      } else {
        ++stray;
      }
    }
  }
  EXPECT_GT(first, 20);
  EXPECT_GT(second, 20);
  EXPECT_GT(search, 100) << "the emoji fills most of its 14 px box";
  // The share is relative to the ink found: 120 inked pixels need more than 30 coloured ones. An
  // emoji drawn in a single grey would have none.
  EXPECT_GT(colouredSearch, search / 4) << "the emoji keeps its colours";
  EXPECT_EQ(stray, 0);
}

TEST_F(ScreenTest, BottomTextsAtLeftCentreAndRight) {
  // Columns with ink on the bottom bar, grouped into runs separated by gaps of 20 px or more.
  std::vector<std::pair<int, int>> groups;
  for (int x = kBottomBar.minX; x < kBottomBar.maxX; ++x) {
    bool ink = false;
    for (int y = kBottomBar.minY; y < kBottomBar.maxY; ++y) ink = ink || Dark(*screen, x, y);
    if (!ink) continue;
    // Measures from the last inked column, so a step of 21 means 20 blank columns: after ink at
    // 100, column 120 still joins the group and 121 starts a new one. Spaces between words are
    // narrower and do not split a text.
    if (groups.empty() || x - groups.back().second > 20) {
      groups.push_back({x, x});
    } else {
      groups.back().second = x;
    }
  }
  // Fatal because the checks below index groups 0 to 2.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_GE(groups[0].first, 18);
  EXPECT_LE(groups[0].first, 20);
  // 195 is the middle of the bar, (10 + 380) / 2; the outer texts are held about 8 px inside its
  // edges, at 18 and 372.
  EXPECT_NEAR((groups[1].first + groups[1].second) / 2.0, 195, 3);
  EXPECT_LE(groups[2].second, 372);
  EXPECT_GE(groups[2].second, 366);
}

constexpr const char* kDemonstrationName =
    "very_long_filename_that_does_not_fit_on_a_single_line_and_it_just_keeps_on_going_and_going_"
    "and_going_and_going_and_going.txt";

// The editor screen's two bars, built here: the status bar with `filename` and `conflict`.
element::List EditorScreen(const std::string& filename, bool conflict) {
  // Boxes are x, y, width, height, unlike Rect. These values repeat the program's layout, and
  // ConflictOptionAddsTheWarningGlyph checks that they reproduce the default screen.
  std::vector<element::Element> elems;
  elems.emplace_back(
      element::NewStatusBar({10, 10, 370, 80}, filename, false, true, true, true, conflict, true));
  elems.emplace_back(
      element::NewBottomBar({10, 810, 370, 24}, "Ln 47, Col 12", "1024 / 50000", true));
  return std::make_shared<const std::vector<element::Element>>(std::move(elems));
}

// What the renderer draws for `elems` at 390 × 844, painted on the offscreen target.
Image Painted(const element::List& elems) {
  // Declared before the renderer, which is given its address, so it is also destroyed after it.
  toolkit::text::Shaper shp(toolkit::fonts::Default());
  std::unique_ptr<render::Renderer> renderer = render::New(render::Theme{14}, &shp);
  toolkit::ops::OpList list;
  toolkit::frame::FrameContext gtx;
  // Equal minimum and maximum leave the layout no choice of size, and the metric of 1 makes a Dp
  // and an Sp one pixel each.
  gtx.Constraints.Min = gtx.Constraints.Max = {390, 844};
  gtx.Metric = {1, 1};
  gtx.Ops = &list;
  // Drawing only records operations into `list`; the pixels appear when the target renders that
  // list, so the order matters.
  renderer->Draw(gtx, elems);
  return Target()->Render(list);
}

// Status stays -1 when the program could not be started or did not exit normally, and Screen stays
// empty when no PNG could be decoded. Tests therefore check Status and size before touching
// pixels.
struct ProgramRun {
  int Status = -1;
  pid_t Pid = 0;
  Image Screen;
};

// Runs the vell-snapshot program with `args`, and `env` added to the environment, and decodes
// the PNG it wrote.
ProgramRun RunProgram(std::vector<std::string> args, std::vector<std::string> env = {}) {
  // The process id and test name keep test processes running side by side from sharing a file.
  // Removing a leftover first means a decoded image can only come from this run.
  const std::string out = ::testing::TempDir() + "vell-snapshot-" + std::to_string(getpid()) + "-" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png";
  std::remove(out.c_str());
  args.insert(args.begin(), VELL_SNAPSHOT_PROGRAM);
  args.insert(args.end(), {"-o", out});
  std::vector<char*> argv;
  // Pointers are taken only after the last insertion into `args`, since inserting may move the
  // strings and leave earlier pointers dangling.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // The child gets the inherited variables first, then the extra ones; the list needs its closing
  // null just as argv does.
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  ProgramRun run;
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return run;
  run.Pid = pid;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return run;
  run.Status = WEXITSTATUS(status);
  std::ifstream file(out, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
  std::remove(out.c_str());
  auto decoded = toolkit::image::DecodePng(
      std::span(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()));
  if (decoded.Ok()) run.Screen = std::move(decoded).Value();
  return run;
}

// Whether rows [minY, maxY) of two screens of the same size are the same.
bool SameRows(const Image& a, const Image& b, int minY, int maxY) {
  // Compares 4 bytes per pixel across a's full width, so both images must have that width and at
  // least maxY rows.
  for (int y = minY; y < maxY; ++y) {
    if (!std::equal(a.At(0, y), a.At(0, y) + a.Width * 4, b.At(0, y))) return false;
  }
  return true;
}

TEST_F(ScreenTest, FilenameOptionDrawsThatNameInTheStatusBar) {
  const std::string name = "Report Supercalifragilisticexpialidocious_and_more_words_here.txt";
  const ProgramRun run = RunProgram({"--filename", name});
  ASSERT_EQ(run.Status, 0);
  ASSERT_EQ(run.Screen.Width, 390);
  ASSERT_EQ(run.Screen.Height, 844);
  // Byte equality with a locally built screen shows the name reached the status bar; the row
  // comparisons below then show it changed nothing else.
  EXPECT_TRUE(run.Screen.Pixels == Painted(EditorScreen(name, false)).Pixels)
      << "the screen of a status bar with that name";
  // Only the name's row differs from the demonstration screen.
  EXPECT_FALSE(SameRows(run.Screen, *screen, 10, 34));
  EXPECT_TRUE(SameRows(run.Screen, *screen, 0, 10));
  EXPECT_TRUE(SameRows(run.Screen, *screen, 34, 844));
}

TEST_F(ScreenTest, ConflictOptionAddsTheWarningGlyph) {
  const ProgramRun run = RunProgram({"--conflict"});
  ASSERT_EQ(run.Status, 0);
  ASSERT_EQ(run.Screen.Width, 390);
  EXPECT_TRUE(run.Screen.Pixels == Painted(EditorScreen(kDemonstrationName, true)).Pixels)
      << "the demonstration screen with the conflict flag set";
  EXPECT_FALSE(SameRows(run.Screen, *screen, 34, 62)) << "row 2 gains the warning glyph";
  // The demonstration screen is what the bars built here draw without either option.
  EXPECT_TRUE(screen->Pixels == Painted(EditorScreen(kDemonstrationName, false)).Pixels);
}

// The program's status, stdout and stderr for `args` as given (no -o added).
struct Said {
  int Status = -1;
  std::string Out, Err;
};
// Output goes to files instead of pipes, so the child cannot block on a full pipe while the parent
// waits for it.
Said RunSaying(std::vector<std::string> args) {
  const std::string base = ::testing::TempDir() + "vell-snapshot-said-" + std::to_string(getpid());
  args.insert(args.begin(), VELL_SNAPSHOT_PROGRAM);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, (base + ".out").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, (base + ".err").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Said said;
  pid_t pid = 0;
  // The result is kept so that the file actions are released whether or not the spawn worked.
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    said.Status = WEXITSTATUS(status);
  }
  for (auto [path, text] : {std::pair{base + ".out", &said.Out}, {base + ".err", &said.Err}}) {
    std::ifstream in(path);
    *text = std::string(std::istreambuf_iterator<char>(in), {});
    std::remove(path.c_str());
  }
  return said;
}

TEST(SnapshotProgram, HelpIsTheUsageOnStdout) {
  const Said said = RunSaying({"--help"});
  EXPECT_EQ(said.Status, 0);
  // rfind with position 0 tries only the start of the string, making this a "begins with" check.
  EXPECT_EQ(said.Out.rfind("usage: vell-snapshot [--size WxH]", 0), 0u) << said.Out;
  EXPECT_NE(said.Out.find("[--painter cpu|gl]"), std::string::npos) << said.Out;
  EXPECT_EQ(said.Err, "");
}

TEST(SnapshotProgram, EveryUsageErrorSaysWhyThenTheUsage) {
  const struct {
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      {{"--filename"}, "--filename needs a value"},
      {{"--bogus"}, "unknown option --bogus"},
      {{"--painter", "vulkan"}, "--painter vulkan: cpu or gl"},
      {{"--size", "0x0"}, "--size 0x0: each side must be 1 to 16384 pixels"},
      {{"--size", "390"}, "--size 390: not WIDTHxHEIGHT, e.g. 390x844"},
      {{"--size", "wx844"}, "--size wx844: the width must be a whole number"},
      {{"--size", "390x8.5"}, "--size 390x8.5: the height must be a whole number"},
      {{"--scale", "-1"}, "--scale -1: not a number above 0, e.g. 2 or 1.5"},
      {{"--scale", "nan"}, "--scale nan: not a number above 0, e.g. 2 or 1.5"},
  };
  // Each case expects status 2, nothing on stdout, and the reason ahead of the usage on stderr.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const Said said = RunSaying(c.args);
    EXPECT_EQ(said.Status, 2);
    EXPECT_EQ(said.Out, "");
    EXPECT_EQ(said.Err.rfind("vell-snapshot: " + c.reason + "\nusage: vell-snapshot ", 0), 0u)
        << said.Err;
  }
}

// The GL libraries, Mesa's drivers and the LLVM they compile with.
bool NamesGl(const std::string& text) {
  // Substring search, so versioned file names match as well, and "libGL" also covers names such as
  // libGLX and libGLdispatch.
  for (const char* gl :
       {"libEGL", "libGL", "libglapi", "libgallium", "_dri.so", "swrast", "libLLVM"}) {
    if (text.find(gl) != std::string::npos) return true;
  }
  return false;
}

// The shared objects the dynamic loader opened for a run (LD_DEBUG=libs), dlopen()ed ones too.
std::vector<std::string> LoadedLibraries(const std::vector<std::string>& args, ProgramRun& run) {
  const std::string log = ::testing::TempDir() + "vell-snapshot-libs-" + std::to_string(getpid());
  run = RunProgram(args, {"LD_DEBUG=libs", "LD_DEBUG_OUTPUT=" + log});
  // The loader appends a dot and the process id to the LD_DEBUG_OUTPUT name, which is why
  // ProgramRun carries Pid.
  const std::string file = log + "." + std::to_string(run.Pid);
  std::ifstream in(file);
  std::vector<std::string> opened;
  for (std::string line; std::getline(in, line);) {
    // The log also lists paths merely searched; an init line appears for an object that was really
    // loaded.
    if (line.find("calling init:") != std::string::npos) opened.push_back(line);
  }
  std::remove(file.c_str());
  return opened;
}

TEST(SnapshotProgram, PaintsOnTheCpuWithoutLoadingAnyGlLibrary) {
  ProgramRun cpu;
  const std::vector<std::string> opened = LoadedLibraries({}, cpu);
  ASSERT_EQ(cpu.Status, 0);
  // Without this an empty or unread log would pass the loop below with nothing checked.
  ASSERT_GT(opened.size(), 3u) << "the loader's log was read";
  for (const std::string& line : opened) EXPECT_FALSE(NamesGl(line)) << line;

  // The same check sees the GL painter load them, and both paint the same screen.
  ProgramRun gl;
  const std::vector<std::string> openedForGl = LoadedLibraries({"--painter", "gl"}, gl);
  ASSERT_EQ(gl.Status, 0);
  // Positive control: if log reading or NamesGl stopped working, the CPU check would still pass
  // but this one would fail.
  EXPECT_TRUE(std::any_of(openedForGl.begin(), openedForGl.end(), NamesGl));
  EXPECT_TRUE(gl.Screen.Pixels == cpu.Screen.Pixels);
}

}  // namespace
}  // namespace vell::snapshot
