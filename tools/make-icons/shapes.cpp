// Stroke shapes for the icon artwork, as closed outline contours.
#include "tools/make-icons/shapes.hpp"

#include <algorithm>
#include <cmath>

namespace vell::tools::icons {
namespace {

// Control-point distance of a cubic that approximates a quarter circle of radius 1.
constexpr float kQuarterArc = 0.5522847f;

Point Add(Point a, Point b) { return {a.X + b.X, a.Y + b.Y}; }
Point Scale(Point a, float s) { return {a.X * s, a.Y * s}; }

// A quarter arc around `centre` from the direction `from` to the direction `to` (unit
// vectors at right angles), radius `r`; the pen is at centre + from * r.
void QuarterArc(PathBuilder& path, Point centre, Point from, Point to, float r) {
  const float k = kQuarterArc * r;
  path.CubicTo(Add(Add(centre, Scale(from, r)), Scale(to, k)),
               Add(Add(centre, Scale(to, r)), Scale(from, k)), Add(centre, Scale(to, r)));
}

// A rounded rectangle as one closed contour, clockwise on screen (y down) when `clockwise`.
void AddRoundedRect(PathBuilder& path, Point min, Point max, float r, bool clockwise) {
  r = std::max(0.0f, std::min(r, std::min(max.X - min.X, max.Y - min.Y) / 2));
  const Point right{1, 0}, left{-1, 0}, down{0, 1}, up{0, -1};
  const Point topLeft{min.X + r, min.Y + r}, topRight{max.X - r, min.Y + r};
  const Point bottomRight{max.X - r, max.Y - r}, bottomLeft{min.X + r, max.Y - r};
  if (clockwise) {
    path.MoveTo({min.X + r, min.Y});
    path.LineTo({max.X - r, min.Y});
    QuarterArc(path, topRight, up, right, r);
    path.LineTo({max.X, max.Y - r});
    QuarterArc(path, bottomRight, right, down, r);
    path.LineTo({min.X + r, max.Y});
    QuarterArc(path, bottomLeft, down, left, r);
    path.LineTo({min.X, min.Y + r});
    QuarterArc(path, topLeft, left, up, r);
  } else {
    path.MoveTo({min.X + r, min.Y});
    QuarterArc(path, topLeft, up, left, r);
    path.LineTo({min.X, max.Y - r});
    QuarterArc(path, bottomLeft, left, down, r);
    path.LineTo({max.X - r, max.Y});
    QuarterArc(path, bottomRight, down, right, r);
    path.LineTo({max.X, min.Y + r});
    QuarterArc(path, topRight, right, up, r);
  }
  path.Close();
}

void AddCircle(PathBuilder& path, Point c, float r, bool clockwise) {
  const Point right{1, 0}, left{-1, 0}, down{0, 1}, up{0, -1};
  const Point order[] = {right, down, left, up, right};
  path.MoveTo(Add(c, Scale(right, r)));
  for (int i = 0; i < 4; ++i) {
    if (clockwise) {
      QuarterArc(path, c, order[i], order[i + 1], r);
    } else {
      QuarterArc(path, c, order[4 - i], order[3 - i], r);
    }
  }
  path.Close();
}

}  // namespace

void AddRectRing(PathBuilder& path, Point min, Point max, float cornerRadiusPx, float strokePx) {
  AddRoundedRect(path, min, max, cornerRadiusPx, true);
  AddRoundedRect(path, {min.X + strokePx, min.Y + strokePx}, {max.X - strokePx, max.Y - strokePx},
                 cornerRadiusPx - strokePx, false);
}

void AddCircleRing(PathBuilder& path, Point centre, float radiusPx, float strokePx) {
  AddCircle(path, centre, radiusPx, true);
  AddCircle(path, centre, radiusPx - strokePx, false);
}

void AddDisc(PathBuilder& path, Point centre, float radiusPx) {
  AddCircle(path, centre, radiusPx, true);
}

void AddLine(PathBuilder& path, Point from, Point to, float strokePx) {
  const float dx = to.X - from.X, dy = to.Y - from.Y;
  const float length = std::hypot(dx, dy);
  if (length == 0) {
    AddDisc(path, from, strokePx / 2);
    return;
  }
  const float r = strokePx / 2;
  const Point along{dx / length, dy / length};
  const Point normal{along.Y, -along.X};  // to the left of the direction: clockwise
  const Point back = Scale(along, -1), opposite = Scale(normal, -1);
  path.MoveTo(Add(from, Scale(normal, r)));
  path.LineTo(Add(to, Scale(normal, r)));
  QuarterArc(path, to, normal, along, r);
  QuarterArc(path, to, along, opposite, r);
  path.LineTo(Add(from, Scale(opposite, r)));
  QuarterArc(path, from, opposite, back, r);
  QuarterArc(path, from, back, normal, r);
  path.Close();
}

}  // namespace vell::tools::icons
