// State, NewState and the editor screen layout.
#include "internal/editor/state/state.hpp"

#include <vector>

namespace vell::state {
namespace {

// A screen size becomes a shared, immutable list of two bars whose positions depend on that size
// and the constants below. State keeps the list beside the size and scale it belongs to. NewState
// and SetScale both go through EditorLayout, so a rebuilt list replaces the pointer and holders of
// the previous list keep theirs unchanged.
constexpr unit::Dp marginDp = 10;
constexpr unit::Dp statusBarHeightDp = 80;
constexpr unit::Dp bottomBarHeightDp = 24;

constexpr const char* demoFilename =
    "very_long_filename_that_does_not_fit_on_a_single_line_and_it_just_keeps_on_going_and_going_"
    "and_going_and_going_and_going.txt";
constexpr const char* demoCursorPos = "Ln 47, Col 12";
constexpr const char* demoBytePos = "1024 / 50000";

}  // namespace

element::List EditorLayout(unit::Dp screenWidth, unit::Dp screenHeight) {
  // Float arithmetic in this order: one subtraction for the width, two for the bottom bar.
  const unit::Dp barWidthDp = screenWidth - 2 * marginDp;
  // For a height of 844 this is 844 - 10 - 24 = 810; a height below 34 gives a negative position.
  const unit::Dp bottomBarYDp = (screenHeight - marginDp) - bottomBarHeightDp;
  const element::Region statusBarRegion{marginDp, marginDp, barWidthDp, statusBarHeightDp};
  const element::Region bottomBarRegion{marginDp, bottomBarYDp, barWidthDp, bottomBarHeightDp};

  element::StatusBar statusBar =
      element::NewStatusBar(statusBarRegion, demoFilename, /*filenameExp=*/false,
                            /*cutCopy=*/true, /*copy=*/true, /*paste=*/true,
                            /*conflictIcon=*/false, /*search=*/true);
  element::BottomBar bottomBar =
      element::NewBottomBar(bottomBarRegion, demoCursorPos, demoBytePos, /*wordWrap=*/true);

  std::vector<element::Element> elems;
  elems.reserve(2);
  // Order matters: the tests look for the status bar at index 0 and the bottom bar at 1.
  elems.emplace_back(std::move(statusBar));
  elems.emplace_back(std::move(bottomBar));
  return std::make_shared<const std::vector<element::Element>>(std::move(elems));
}

std::unique_ptr<State> NewState(unit::Dp screenWidth, unit::Dp screenHeight) {
  element::List elems = EditorLayout(screenWidth, screenHeight);
  return std::make_unique<State>(State{screenWidth, screenHeight, 1, std::move(elems)});
}

void State::SetScale(float scale) {
  Scale = scale;
  Elems = EditorLayout(ScreenWidth, ScreenHeight);
}

}  // namespace vell::state
