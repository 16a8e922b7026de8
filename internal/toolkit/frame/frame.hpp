// The per-frame context handed to drawing code: constraints, metric, time, locale and the
// frame's operation list. Passed by value; a callee that changes its copy changes nothing
// for its caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vell::toolkit::ops {
class OpList;
}

namespace vell::toolkit::frame {

// An integer pixel point.
struct Point {
  std::int64_t X = 0;
  std::int64_t Y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Constraints {
  Point Min;
  Point Max;
  friend bool operator==(const Constraints&, const Constraints&) = default;
};

struct Metric {
  float PxPerDp = 1;  // pixels per density-independent pixel
  float PxPerSp = 1;  // pixels per scale-independent (text) pixel
};

enum class Direction { LeftToRight, RightToLeft };

struct Locale {
  std::string Language;  // BCP 47; empty when unknown
  frame::Direction Direction = frame::Direction::LeftToRight;
};

struct FrameContext {
  frame::Constraints Constraints;
  frame::Metric Metric;
  std::chrono::steady_clock::time_point Now;
  frame::Locale Locale;
  ops::OpList* Ops = nullptr;  // the frame's list; owned by whoever runs the frame
};

// A laid-out size with the baseline of its first line, both in pixels.
struct Dimensions {
  Point Size;
  std::int64_t Baseline = 0;
};

}  // namespace vell::toolkit::frame
