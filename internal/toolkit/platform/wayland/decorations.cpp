// Vell's own title bar and resize border.
#include "internal/toolkit/platform/wayland/decorations.hpp"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cmath>

#include "internal/toolkit/marks/marks.hpp"
#include "internal/toolkit/platform/wayland/output_scale.hpp"
#include "internal/toolkit/platform/wayland/shm_presenter.hpp"
#include "xdg-shell-client-protocol.h"

namespace vell::toolkit::platform::wayland {
namespace {

using Part = TitleBarLook::Part;

constexpr int kTitleMarginDp = 12;
constexpr float kTitleSizeSp = 14;
constexpr int kGlyphDp = 10;   // the buttons' drawings, square
constexpr int kCornerDp = 16;  // how far a corner's resize reaches along each side
constexpr std::uint32_t kDoubleClickMs = 400;

constexpr ops::Color kBarFocused{230, 230, 230, 255};  // the theme's bars
constexpr ops::Color kBarUnfocused{242, 242, 242, 255};
constexpr ops::Color kInkFocused{33, 33, 33, 255};
constexpr ops::Color kInkUnfocused{140, 140, 140, 255};
constexpr ops::Color kHover{210, 210, 210, 255};
constexpr ops::Color kPress{185, 185, 185, 255};

// The button parts from the right edge: close, maximise, minimise.
constexpr Part kButtons[] = {Part::Close, Part::Maximize, Part::Minimize};

// Rounds to the nearest pixel, halves away from zero: 1 Dp at scale 1.5 gives 2. Neighbouring
// parts that round the same Dp edge meet on the same pixel, without gap or overlap.
std::int64_t px(double dp, double scale) { return std::llround(dp * scale); }

// Paint fills the current clip, so the clip is the rectangle. It must be popped, or later drawing
// would stay confined to it.
void fillRect(ops::OpList& list, ops::Rect rect, ops::Color color) {
  auto clip = list.PushClip(rect);
  list.SetColor(color);
  list.Paint();
  clip.Pop();
}

// A straight stroke from `a` to `b`, `width` wide, as a filled quadrilateral.
ops::Path stroke(ops::Point a, ops::Point b, float width) {
  // (nx, ny) is the normal, half the width long. From (0, 0) to (10, 0) with width 2 it is (0, 1),
  // giving the corners (0, 1), (10, 1), (10, -1) and (0, -1). The points must differ, as the
  // length is a divisor.
  const float dx = b.X - a.X, dy = b.Y - a.Y;
  const float length = std::sqrt(dx * dx + dy * dy);
  const float nx = -dy / length * width / 2, ny = dx / length * width / 2;
  return ops::PathBuilder()
      .MoveTo({a.X + nx, a.Y + ny})
      .LineTo({b.X + nx, b.Y + ny})
      .LineTo({b.X - nx, b.Y - ny})
      .LineTo({a.X - nx, a.Y - ny})
      .Close()
      .Build();
}

// `index` counts from the right edge, as in partAt, so a button is drawn where it is hit. In a 390
// Dp bar at scale 1, index 1 spans pixels 326 to 358.
void drawButton(ops::OpList& list, const TitleBarLook& look, Part part, int index) {
  const double s = look.Scale;
  const std::int64_t x0 = px(look.WidthDp - kButtonDp * (index + 1), s);
  const std::int64_t x1 = px(look.WidthDp - kButtonDp * index, s);
  const std::int64_t barPx = px(kTitleBarDp, s);
  if (look.Pressed == part) {
    // While a button is held no other one shows hover, since a release there would not trigger it.
    fillRect(list, {x0, 0, x1, barPx}, kPress);
  } else if (look.Hovered == part && look.Pressed == Part::None) {
    fillRect(list, {x0, 0, x1, barPx}, kHover);
  }
  const ops::Color ink = look.Focused ? kInkFocused : kInkUnfocused;
  // At small scales the rounding could give 0 and the drawing would vanish, so a line has at least
  // one pixel.
  const std::int64_t line = std::max<std::int64_t>(1, px(1, s));
  const std::int64_t glyph = px(kGlyphDp, s);
  // Centres the drawing: between 326 and 358 a 10 pixel glyph starts at 337, and in a 32 pixel bar
  // at 11.
  const std::int64_t gx = (x0 + x1 - glyph) / 2, gy = (barPx - glyph) / 2;
  switch (part) {
    case Part::Close: {
      const float a = static_cast<float>(gx), b = static_cast<float>(gx + glyph);
      const float top = static_cast<float>(gy), bottom = static_cast<float>(gy + glyph);
      for (const ops::Path& path :
           {stroke({a, top}, {b, bottom}, static_cast<float>(line) * 1.2f),
            stroke({a, bottom}, {b, top}, static_cast<float>(line) * 1.2f)}) {
        auto clip = list.PushClip(path);
        list.SetColor(ink);
        list.Paint();
        clip.Pop();
      }
      break;
    }
    case Part::Maximize: {
      // One square; two overlapping ones once maximised (restore).
      const std::int64_t inset = look.Maximized ? px(2, s) : 0;
      // Four thin fills instead of a filled square, so that the hover or press shade shows through
      // the middle.
      const auto square = [&](std::int64_t x, std::int64_t y, std::int64_t size) {
        fillRect(list, {x, y, x + size, y + line}, ink);
        fillRect(list, {x, y + size - line, x + size, y + size}, ink);
        fillRect(list, {x, y, x + line, y + size}, ink);
        fillRect(list, {x + size - line, y, x + size, y + size}, ink);
      };
      // With an inset of 2 in a 10 pixel glyph, two 8 pixel squares sit at the top right and the
      // bottom left, together filling the same 10 by 10 box.
      if (look.Maximized) square(gx + inset, gy, glyph - inset);
      square(gx, gy + inset, glyph - inset);
      break;
    }
    case Part::Minimize:
      fillRect(list, {gx, gy + glyph - line, gx + glyph, gy + glyph}, ink);
      break;
    default:
      break;
  }
}

}  // namespace

ops::Color TitleBarBackground(const TitleBarLook& look) {
  return look.Focused ? kBarFocused : kBarUnfocused;
}

// Draws no background of its own; the caller paints TitleBarBackground beneath the list.
void DrawTitleBar(ops::OpList& list, widget::Theme& theme, const TitleBarLook& look) {
  const double s = look.Scale;
  const std::int64_t barPx = px(kTitleBarDp, s);
  const std::int64_t titleX = px(kTitleMarginDp, s);
  // At scale 1 a 390 Dp bar leaves 390 - 96 - 12 = 282 pixels. A 100 Dp bar gives -8, and then
  // only the buttons are drawn.
  const std::int64_t roomPx =
      px(look.WidthDp - kButtonDp * static_cast<int>(std::size(kButtons)), s) - titleX;
  if (roomPx > 0 && !look.Title.empty()) {
    widget::LabelStyle label = widget::Label(theme, kTitleSizeSp, look.Title);
    label.Color = look.Focused ? kInkFocused : kInkUnfocused;
    label.MaxLines = 1;
    label.Truncator = "...";
    frame::FrameContext gtx;
    gtx.Metric = {static_cast<float>(s), static_cast<float>(s)};
    gtx.Constraints.Max = {roomPx, barPx};
    // Laid out twice: the height from this first pass is needed to centre the text, and the offset
    // has to be in the list before the second pass records the label there.
    const frame::Dimensions measured = label.Layout(gtx);
    auto offset = list.PushOffset(
        {static_cast<float>(titleX), static_cast<float>((barPx - measured.Size.Y) / 2)});
    gtx.Ops = &list;
    label.Layout(gtx);
    offset.Pop();
  }
  for (int i = 0; i < static_cast<int>(std::size(kButtons)); ++i) {
    drawButton(list, look, kButtons[i], i);
  }
}

// Builds the surfaces only; nothing is painted before Sync. On an error the half-built object goes
// out of scope and its owned surfaces with it.
Result<std::unique_ptr<Decorations>> Decorations::Make(Connection& connection, wl_surface* parent,
                                                       const PresenterMaker& makePresenter,
                                                       Actions actions) {
  std::unique_ptr<Decorations> d(new Decorations(std::move(actions)));
  d->barSurface_.reset(wl_compositor_create_surface(connection.Compositor()));
  d->bar_.reset(
      wl_subcompositor_get_subsurface(connection.Subcompositor(), d->barSurface_.get(), parent));
  // Positions count from the content's top left corner, so the bar lies just above it.
  wl_subsurface_set_position(d->bar_.get(), 0, -kTitleBarDp);
  Result<std::unique_ptr<Presenter>> bar = makePresenter(d->barSurface_.get());
  if (!bar) return Error{bar.ErrorText()};
  d->barPresenter_ = std::move(bar).Value();
  // Without viewporter the bar is drawn at integer scales only and the border is left out:
  // the window is then resized by the compositor's own means only.
  if (connection.Viewporter() != nullptr) {
    d->barViewport_.reset(
        wp_viewporter_get_viewport(connection.Viewporter(), d->barSurface_.get()));
    d->borderSurface_.reset(wl_compositor_create_surface(connection.Compositor()));
    d->border_.reset(wl_subcompositor_get_subsurface(connection.Subcompositor(),
                                                     d->borderSurface_.get(), parent));
    // Below the content, so that the content covers the middle and the pointer reaches only the
    // rim.
    wl_subsurface_place_below(d->border_.get(), parent);
    // The border reaches 8 units beyond content and bar together, so it starts at (-8, -40).
    wl_subsurface_set_position(d->border_.get(), -kBorderDp, -kTitleBarDp - kBorderDp);
    d->borderViewport_.reset(
        wp_viewporter_get_viewport(connection.Viewporter(), d->borderSurface_.get()));
    // One transparent pixel needs no more than shared memory, so this does not go through
    // makePresenter. Without viewporter borderPresenter_ stays null, which Sync tests for.
    d->borderPresenter_ = MakeShmPresenter(connection.Shm(), d->borderSurface_.get(), true);
  }
  return d;
}

Decorations::~Decorations() = default;

// Only records the wanted state; Sync compares it with what was last drawn.
void Decorations::Set(int contentWidthDp, int contentHeightDp, bool shown,
                      const TitleBarLook& look) {
  contentWidthDp_ = contentWidthDp;
  contentHeightDp_ = contentHeightDp;
  shown_ = shown;
  // Hover and press belong to the pointer handlers, so the caller's values are dropped. Taking
  // them over would lose a press in progress whenever the window updates its title or size.
  const Part hovered = look_.Hovered, pressed = look_.Pressed;
  look_ = look;
  look_.WidthDp = contentWidthDp;
  look_.Hovered = hovered;
  look_.Pressed = pressed;
}

void Decorations::drawBar() {
  const frame::Point sizePx{ToPixels(look_.WidthDp, look_.Scale),
                            ToPixels(kTitleBarDp, look_.Scale)};
  list_.Reset();
  DrawTitleBar(list_, theme_, look_);
  // Paint returns an error text. On failure drawn_ and drawnOnce_ keep their values, so the next
  // Sync tries again.
  if (!barPresenter_->Paint(list_, sizePx, TitleBarBackground(look_)).empty()) return;
  if (barViewport_) {
    // Maps the pixels back to surface units: at scale 1.5 a 585 by 48 buffer is shown as 390 by
    // 32. It is pending state, so it must be set before the commit.
    wp_viewport_set_destination(barViewport_.get(), look_.WidthDp, kTitleBarDp);
  } else {
    wl_surface_set_buffer_scale(barSurface_.get(), std::max(1, static_cast<int>(look_.Scale)));
  }
  barPresenter_->Commit();
  drawn_ = look_;
  drawnOnce_ = true;
  ++redraws_;
  marks::Mark("title bar drawn");
}

// The content's commit has to follow, as the synchronised subsurfaces hold their new state until
// then.
bool Decorations::Sync() {
  if (!shown_) {
    if (!shownDrawn_) return false;
    for (wl_surface* surface : {barSurface_.get(), borderSurface_.get()}) {
      if (surface == nullptr) continue;
      // Committing a null buffer unmaps the surface, which then takes no pointer either.
      wl_surface_attach(surface, nullptr, 0, 0);
      wl_surface_commit(surface);
    }
    // Forgets what was drawn, so that showing the decorations again repaints both even if nothing
    // else changed.
    shownDrawn_ = drawnOnce_ = borderDrawn_ = false;
    return true;
  }
  bool changed = false;
  if (!drawnOnce_ || !(look_ == drawn_)) {
    drawBar();
    changed = true;
  }
  shownDrawn_ = true;
  if (!borderPresenter_) return changed;
  const bool wantBorder = !look_.Maximized;
  // Content of 390 by 600 gives a border of 406 by 648: 8 on each side, and the bar's 32 in
  // height.
  const int widthDp = contentWidthDp_ + 2 * kBorderDp;
  const int heightDp = contentHeightDp_ + kTitleBarDp + 2 * kBorderDp;
  if (wantBorder && (!borderDrawn_ || widthDp != borderWidthDp_ || heightDp != borderHeightDp_)) {
    // The pixel is painted only when the border appears; a resize just stretches it further
    // through the viewport.
    if (!borderDrawn_) {
      list_.Reset();
      borderPresenter_->Paint(list_, {1, 1}, {0, 0, 0, 0});
    }
    wp_viewport_set_destination(borderViewport_.get(), widthDp, heightDp);
    // After a resize nothing new was painted, so the presenter may have nothing to commit. The
    // surface is then committed directly, or the new destination would not take effect.
    if (!borderPresenter_->Commit()) wl_surface_commit(borderSurface_.get());
    borderDrawn_ = true;
    borderWidthDp_ = widthDp;
    borderHeightDp_ = heightDp;
    changed = true;
  } else if (!wantBorder && borderDrawn_) {
    wl_surface_attach(borderSurface_.get(), nullptr, 0, 0);
    wl_surface_commit(borderSurface_.get());
    borderDrawn_ = false;
    changed = true;
  }
  return changed;
}

Part Decorations::partAt(double x, double y) const {
  // While a button is held the compositor keeps sending positions to the same surface, even
  // outside its bounds, so a release beyond the bar counts as no part.
  if (y < 0 || y >= kTitleBarDp || x < 0 || x >= look_.WidthDp) return Part::None;
  const int fromRight = look_.WidthDp - static_cast<int>(x);
  // The -1 puts the boundaries right. At width 390, x = 358 gives 32 from the right and index 0,
  // close; x = 357 gives 33 and index 1, maximise; x = 293 gives 97 and index 3, which is the
  // title.
  const int index = (fromRight - 1) / kButtonDp;
  return index < static_cast<int>(std::size(kButtons)) ? kButtons[index] : Part::Title;
}

// Measures against the border size last drawn, the one the pointer is really over, not a size set
// since.
std::uint32_t Decorations::edgesAt(double x, double y) const {
  const double width = borderWidthDp_, height = borderHeightDp_;
  bool left = x < kBorderDp, right = x >= width - kBorderDp;
  bool top = y < kBorderDp, bottom = y >= height - kBorderDp;
  const int corner = kBorderDp + kCornerDp;
  // On an edge, the corner reaches 8 + 16 = 24 units along it. In a 406 by 648 border, (20, 3)
  // lies on the top edge and within 24 of the left, so it resizes the top left; (100, 3) resizes
  // the top only. The second test does the same for the sides.
  if (top || bottom) {
    left = left || x < corner;
    right = right || x >= width - corner;
  }
  if (left || right) {
    top = top || y < corner;
    bottom = bottom || y >= height - corner;
  }
  // The protocol's edges are bits, and a corner is the sum of its two sides: top 1 and left 4 make
  // top left, 5. An inner point gives 0.
  return (top ? XDG_TOPLEVEL_RESIZE_EDGE_TOP : 0) | (bottom ? XDG_TOPLEVEL_RESIZE_EDGE_BOTTOM : 0) |
         (left ? XDG_TOPLEVEL_RESIZE_EDGE_LEFT : 0) | (right ? XDG_TOPLEVEL_RESIZE_EDGE_RIGHT : 0);
}

void Decorations::setPointerLook(Part hovered, Part pressed) {
  // Called for each motion, so Changed, which leads to a redraw and commit, is called only when
  // the look really differs.
  if (look_.Hovered == hovered && look_.Pressed == pressed) return;
  look_.Hovered = hovered;
  look_.Pressed = pressed;
  if (actions_.Changed) actions_.Changed();
}

const char* Decorations::PointerAt(wl_surface* surface, double x, double y) {
  // Kept for PointerButton, whose events carry no position.
  pointerSurface_ = surface;
  pointerX_ = x;
  pointerY_ = y;
  if (surface == barSurface_.get()) {
    const Part part = partAt(x, y);
    // The title has no hover shade, so it counts as none. The pressed part is kept, so that
    // sliding off a held button and back still lets the release trigger it.
    setPointerLook(part == Part::Title ? Part::None : part, look_.Pressed);
    return "left_ptr";
  }
  setPointerLook(Part::None, look_.Pressed);
  // Without a border borderSurface_ is null; the second test keeps a null surface from matching
  // it.
  if (surface == borderSurface_.get() && borderSurface_) {
    switch (edgesAt(x, y)) {
      case XDG_TOPLEVEL_RESIZE_EDGE_TOP_LEFT:
        return "top_left_corner";
      case XDG_TOPLEVEL_RESIZE_EDGE_TOP_RIGHT:
        return "top_right_corner";
      case XDG_TOPLEVEL_RESIZE_EDGE_BOTTOM_LEFT:
        return "bottom_left_corner";
      case XDG_TOPLEVEL_RESIZE_EDGE_BOTTOM_RIGHT:
        return "bottom_right_corner";
      case XDG_TOPLEVEL_RESIZE_EDGE_TOP:
        return "top_side";
      case XDG_TOPLEVEL_RESIZE_EDGE_BOTTOM:
        return "bottom_side";
      case XDG_TOPLEVEL_RESIZE_EDGE_LEFT:
        return "left_side";
      case XDG_TOPLEVEL_RESIZE_EDGE_RIGHT:
        return "right_side";
      default:
        break;
    }
  }
  return "left_ptr";
}

void Decorations::PointerButton(std::uint32_t serial, std::uint32_t button, bool pressed,
                                std::uint32_t timeMs) {
  if (pointerSurface_ != nullptr && pointerSurface_ == borderSurface_.get()) {
    if (button == BTN_LEFT && pressed && actions_.Resize) {
      if (const std::uint32_t edges = edgesAt(pointerX_, pointerY_); edges != 0) {
        actions_.Resize(serial, edges);
      }
    }
    return;
  }
  if (pointerSurface_ == nullptr || pointerSurface_ != barSurface_.get()) return;
  const Part part = partAt(pointerX_, pointerY_);
  if (button == BTN_RIGHT && pressed && actions_.ShowMenu) {
    // The menu wants content coordinates. The bar shares the content's left edge, so x stays,
    // while y = 10 in the bar becomes -22.
    actions_.ShowMenu(serial, static_cast<int>(pointerX_),
                      static_cast<int>(pointerY_) - kTitleBarDp);
    return;
  }
  if (button != BTN_LEFT) return;
  if (pressed && part == Part::Title) {
    // The unsigned difference survives the wrap of the millisecond clock: a press at 100 after one
    // at 4294967200 counts as 196 ms later.
    const bool doubleClick = titlePressed_ && timeMs - lastTitlePressMs_ < kDoubleClickMs;
    // A double click uses up both presses. With presses at 1000, 1300 and 1500 the second toggles
    // and the third starts a new move, not another toggle.
    titlePressed_ = !doubleClick;
    lastTitlePressMs_ = timeMs;
    if (doubleClick) {
      if (actions_.ToggleMaximized) actions_.ToggleMaximized();
    } else if (actions_.Move) {
      actions_.Move(serial);
    }
    return;
  }
  // A button only shows the press here; its action waits for the release.
  if (pressed) {
    setPointerLook(look_.Hovered, part);
    return;
  }
  // Read before the next call clears it.
  const Part wasPressed = look_.Pressed;
  setPointerLook(part == Part::Title ? Part::None : part, Part::None);
  // A release on another part than the pressed one cancels the click.
  if (wasPressed != part) return;
  // The address is taken to avoid copying the function. None and Title have no action, so a press
  // and release outside the parts does nothing.
  const std::function<void()>* action = part == Part::Close      ? &actions_.Close
                                        : part == Part::Maximize ? &actions_.ToggleMaximized
                                        : part == Part::Minimize ? &actions_.Minimize
                                                                 : nullptr;
  if (action != nullptr && *action) (*action)();
}

// Drops the press too, so a release after the pointer comes back triggers nothing.
void Decorations::PointerLeft() {
  pointerSurface_ = nullptr;
  setPointerLook(Part::None, Part::None);
}

}  // namespace vell::toolkit::platform::wayland
