// The renderer: turns an element list into drawing operations in the frame's list.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "internal/toolkit/frame/frame.hpp"
#include "internal/toolkit/image/image.hpp"
#include "internal/toolkit/ops/ops.hpp"
#include "internal/toolkit/text/text.hpp"
#include "internal/ui/element/element.hpp"
#include "internal/ui/unit/unit.hpp"

namespace vell::render {

struct Theme {
  float FontSize = 0;  // Sp
};

class Renderer {
 public:
  void SetScale(float scale);
  void Draw(toolkit::frame::FrameContext gtx, const element::List& elems);

  // The pieces below are the renderer's own; they are public so tests can drive each one.
  unit::Px toPx(unit::Dp dp) const;
  unit::Dp toDp(unit::Px px) const;
  void drawPng(toolkit::frame::FrameContext gtx, const toolkit::image::Image* img, unit::Dp x,
               unit::Dp y, unit::Dp width, unit::Dp height, element::Color col);
  const toolkit::image::Image* icon(std::string_view name) const;

 private:
  friend std::unique_ptr<Renderer> New(Theme th, toolkit::text::Shaper* shp);
  Renderer(Theme th, toolkit::text::Shaper* shp) : theme_(th), shp_(shp) {}
  void loadIcons();

  Theme theme_;
  toolkit::text::Shaper* shp_;
  float scale_ = 1;
  std::map<std::string, std::shared_ptr<const toolkit::image::Image>, std::less<>> icons_;
};

// Loads the icons compiled into the program; a missing or broken icon is left out silently.
std::unique_ptr<Renderer> New(Theme th, toolkit::text::Shaper* shp);

}  // namespace vell::render
