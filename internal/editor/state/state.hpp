// The editor's model of the screen, and the layout that turns a screen size into its elements.
#pragma once

#include <memory>

#include "internal/ui/element/element.hpp"
#include "internal/ui/unit/unit.hpp"

namespace vell::state {

// Elems is always the list EditorLayout gave for ScreenWidth × ScreenHeight.
struct State {
  unit::Dp ScreenWidth;
  unit::Dp ScreenHeight;
  float Scale;  // pixels per Dp; the layout does not depend on it
  element::List Elems;

  // Stores the scale and lays the screen out again (same size, new list).
  void SetScale(float scale);
};

// A state at scale 1 with the layout for the given size.
std::unique_ptr<State> NewState(unit::Dp screenWidth, unit::Dp screenHeight);

// The editor screen: a status bar at the top and a bottom bar at the bottom, inset by a margin,
// with fixed demonstration content. Sizes are not checked: a screen narrower than both margins
// gives negative widths. Every call builds a new list of new records.
element::List EditorLayout(unit::Dp screenWidth, unit::Dp screenHeight);

}  // namespace vell::state
