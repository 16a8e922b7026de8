// Stroke shapes for line-drawing icons, built as filled outlines: each stroke becomes one or
// two closed contours (a ring's inner contour runs the other way, so non-zero winding leaves
// its hole open).
#pragma once

#include "internal/toolkit/ops/ops.hpp"

namespace vell::tools::icons {

using toolkit::ops::PathBuilder;
using toolkit::ops::Point;

// A rounded-rectangle ring: outer edge (minX, minY)-(maxX, maxY), `strokePx` thick.
void AddRectRing(PathBuilder& path, Point min, Point max, float cornerRadiusPx, float strokePx);
// A circle ring of outer radius `radiusPx`, `strokePx` thick.
void AddCircleRing(PathBuilder& path, Point centre, float radiusPx, float strokePx);
// A filled disc.
void AddDisc(PathBuilder& path, Point centre, float radiusPx);
// A straight stroke from `from` to `to` with round caps.
void AddLine(PathBuilder& path, Point from, Point to, float strokePx);

}  // namespace vell::tools::icons
