// Vell's own decorations, where the compositor draws none: a title bar (the theme's grey, the
// title, close / maximise / minimise) on a subsurface above the content, and a transparent
// border on a subsurface below it that takes the pointer for resizing. The content surface
// keeps exactly its size and pixels: the bar is a surface of its own, redrawn only when its
// width, scale, focus, hover, press or title changes, and a content frame leaves it as it is.
// Both subsurfaces are synchronised: what they show changes with the content's next commit.
// Internal to the Wayland backend; main thread only.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "internal/toolkit/ops/ops.hpp"
#include "internal/toolkit/platform/wayland/connection.hpp"
#include "internal/toolkit/platform/wayland/cursors.hpp"
#include "internal/toolkit/platform/wayland/presenter.hpp"
#include "internal/toolkit/result/result.hpp"
#include "internal/toolkit/widget/widget.hpp"

namespace vell::toolkit::platform::wayland {

// The bar's height, each button's width, and the border's reach, in surface units (Dp).
constexpr int kTitleBarDp = 32;
constexpr int kButtonDp = 32;
constexpr int kBorderDp = 8;

// How the bar looks.
struct TitleBarLook {
  std::string Title;
  int WidthDp = 0;
  double Scale = 1;
  bool Focused = false;
  bool Maximized = false;
  enum class Part { None, Title, Minimize, Maximize, Close };
  Part Hovered = Part::None;
  Part Pressed = Part::None;
  friend bool operator==(const TitleBarLook&, const TitleBarLook&) = default;
};

// The title bar's operations, at `look.Scale` pixels per Dp: the background, the title
// shortened with "..." to the room left of the buttons, and the buttons.
void DrawTitleBar(ops::OpList& list, widget::Theme& theme, const TitleBarLook& look);
// The background the bar is painted over.
ops::Color TitleBarBackground(const TitleBarLook& look);

class Decorations final : public PointerInput {
 public:
  // What the bar's buttons and the border ask the window for.
  struct Actions {
    std::function<void()> Close, ToggleMaximized, Minimize;
    std::function<void(std::uint32_t serial)> Move;
    std::function<void(std::uint32_t serial, std::uint32_t edges)> Resize;
    std::function<void(std::uint32_t serial, int x, int y)> ShowMenu;  // content surface units
    std::function<void()> Changed;  // the bar's look changed under the pointer: sync and commit
  };
  using PresenterMaker = std::function<Result<std::unique_ptr<Presenter>>(wl_surface*)>;

  // The subsurfaces of `parent`, each painted by a presenter `makePresenter` gives (the
  // window's kind); an error text when one cannot be made.
  static Result<std::unique_ptr<Decorations>> Make(Connection& connection, wl_surface* parent,
                                                   const PresenterMaker& makePresenter,
                                                   Actions actions);
  ~Decorations() override;

  // The content's size in surface units and what the bar shows; the border goes while the
  // window is maximised, and everything while `shown` is false (fullscreen).
  void Set(int contentWidthDp, int contentHeightDp, bool shown, const TitleBarLook& look);
  // Before the content's commit: redraws and commits the subsurfaces where they changed (the
  // content's commit then shows them); true when they did.
  bool Sync();
  // The title bar's redraws so far.
  int Redraws() const { return redraws_; }

  const char* PointerAt(wl_surface* surface, double x, double y) override;
  void PointerButton(std::uint32_t serial, std::uint32_t button, bool pressed,
                     std::uint32_t timeMs) override;
  void PointerLeft() override;

 private:
  explicit Decorations(Actions actions) : actions_(std::move(actions)) {}
  TitleBarLook::Part partAt(double x, double y) const;
  std::uint32_t edgesAt(double x, double y) const;
  void setPointerLook(TitleBarLook::Part hovered, TitleBarLook::Part pressed);
  void drawBar();

  Actions actions_;
  Owned<wl_surface> barSurface_, borderSurface_;
  Owned<wl_subsurface> bar_, border_;
  Owned<wp_viewport> barViewport_, borderViewport_;
  std::unique_ptr<Presenter> barPresenter_;
  std::unique_ptr<Presenter> borderPresenter_;  // its one transparent pixel, stretched
  widget::Theme theme_;
  ops::OpList list_;

  TitleBarLook look_, drawn_;
  bool drawnOnce_ = false;
  int contentWidthDp_ = 0, contentHeightDp_ = 0;
  bool shown_ = true, shownDrawn_ = false;
  bool borderDrawn_ = false;
  int borderWidthDp_ = 0, borderHeightDp_ = 0;
  int redraws_ = 0;

  // The pointer: over which surface, where, and the last press on the title, for double clicks.
  wl_surface* pointerSurface_ = nullptr;
  double pointerX_ = 0, pointerY_ = 0;
  std::uint32_t lastTitlePressMs_ = 0;
  bool titlePressed_ = false;
};

}  // namespace vell::toolkit::platform::wayland
