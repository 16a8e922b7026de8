// The renderer: turns an element list into drawing operations in the frame's list.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/toolkit/embed/embed.hpp"
#include "internal/toolkit/frame/frame.hpp"
#include "internal/toolkit/image/image.hpp"
#include "internal/toolkit/ops/ops.hpp"
#include "internal/toolkit/text/text.hpp"
#include "internal/ui/element/element.hpp"
#include "internal/ui/shaper/shaper.hpp"
#include "internal/ui/unit/unit.hpp"

namespace vell::render {

struct Theme {
  float FontSize = 0;  // Sp
};

using ImagePtr = std::shared_ptr<const toolkit::image::Image>;

// What an element shows, worked out by the code that draws it, so that whatever else reads
// the screen (accessibility) gets exactly what is on it. Boxes are in the frame's pixels.
struct ShownPart {
  std::string Text;       // the text as drawn, or the icon's name
  unit::Dp X = 0, Y = 0;  // where it is drawn: its top-left corner
  toolkit::ops::Rect BoxPx;
  // Texts measured: one box per code point of the text laid out, in the frame's pixels, as
  // high as the line; a code point the shaper's truncator cut off has the truncator's box.
  std::vector<toolkit::ops::Rect> CharBoxesPx;
};

// The boxes of ShownPart::CharBoxesPx for `glyphs` (a laid-out line of `laidOut`, in visual
// order) drawn with their top-left corner at (xPx, yPx), `heightPx` high. A cluster of
// several code points (a ligature) is shared out evenly in its run's direction.
std::vector<toolkit::ops::Rect> CharBoxesPx(std::string_view laidOut,
                                            std::span<const toolkit::text::Glyph> glyphs,
                                            unit::Px xPx, unit::Px yPx, unit::Px heightPx);

struct StatusBarShown {
  toolkit::ops::Rect BarPx;
  std::vector<ShownPart> LeftIcons;  // the ones drawn (a name with no icon draws nothing)
  ShownPart Filename;                // Text: the name as shown (measured boxes only)
  std::string FilenameLaidOut;       // what is laid out for it, FilenameWidthPx wide at most
  unit::Px FilenameWidthPx = 0;
  std::optional<ShownPart> CutIcon;  // row 2's, when there is a cut icon
  std::vector<ShownPart> Glyphs;     // row 2's, in drawing order: "⎘", "⎘", then "⚠", "🔍"
};

struct BottomBarShown {
  toolkit::ops::Rect BarPx;
  // The cursor position, the byte position and the word-wrap state.
  std::array<ShownPart, 3> Texts;
  std::array<shaper::ShapedText, 3> Shaped;
};

struct ListViewShown {
  toolkit::ops::Rect BoxPx;
  std::vector<toolkit::ops::Rect> ItemBoxesPx;  // the items drawn, from the first
};

class Renderer {
 public:
  void SetScale(float scale);
  float Scale() const { return scale_; }
  float FontSize() const { return theme_.FontSize; }  // Sp, of every text it draws
  void Draw(toolkit::frame::FrameContext gtx, const element::List& elems);

  // Measure a one-line text now, draw it later (at the renderer's scale).
  shaper::ShapedText ShapeText(const toolkit::frame::FrameContext& gtx, std::string_view str,
                               float size);
  void DrawShapedText(const toolkit::frame::FrameContext& gtx, const shaper::ShapedText& st,
                      unit::Dp x, unit::Dp y, element::Color col);

  // The pieces below are the renderer's own; they are public so tests can drive each one.
  unit::Px toPx(unit::Dp dp) const;
  unit::Dp toDp(unit::Px px) const;
  // The icon stored under `name`, or null.
  ImagePtr icon(std::string_view name) const;

  // Paints `img` scaled into width × height at (x, y); a translucent `col` first fills that
  // rectangle. Nothing at all for a null image.
  void drawPng(const toolkit::frame::FrameContext& gtx, const ImagePtr& img, unit::Dp x, unit::Dp y,
               unit::Dp width, unit::Dp height, element::Color col);

  // Text primitives: one line laid out on `shp`, drawn with its top-left corner at (x, y).
  void drawText(const toolkit::frame::FrameContext& gtx, toolkit::text::Shaper& shp,
                std::string_view str, float size, unit::Dp x, unit::Dp y, element::Color col);
  void drawTruncatedText(const toolkit::frame::FrameContext& gtx, toolkit::text::Shaper& shp,
                         std::string_view str, float size, unit::Dp x, unit::Dp y,
                         unit::Px availableWidth, unit::Px spaceForText, element::Color col);
  // Draws every glyph of shp's current layout, in batches of at most kLineBatchGlyphs.
  void drawLineText(const toolkit::frame::FrameContext& gtx, toolkit::text::Shaper& shp, unit::Dp x,
                    unit::Dp y, element::Color col);
  void drawLine(const toolkit::frame::FrameContext& gtx, toolkit::text::Shaper& shp,
                std::span<const toolkit::text::Glyph> line, unit::Px x, unit::Px y,
                element::Color col);
  static constexpr std::size_t kLineBatchGlyphs = 32;

  // The element drawers, as Draw dispatches to them.
  void drawStatusBar(const toolkit::frame::FrameContext& gtx, const element::StatusBar& sb,
                     element::WindowConstraints constraints);
  void drawBottomBar(const toolkit::frame::FrameContext& gtx, const element::BottomBar& bb,
                     element::WindowConstraints constraints);
  void drawLabel(toolkit::frame::FrameContext gtx, const element::Label& l,
                 element::WindowConstraints constraints);
  void drawListView(toolkit::frame::FrameContext gtx, const element::ListView& lv,
                    element::WindowConstraints constraints);
  void drawButton(toolkit::frame::FrameContext gtx, const element::Button& btn,
                  element::WindowConstraints constraints);

  // What the drawers above show, without drawing. Labels and buttons show their text within
  // regionBoxPx. Drawing needs only where each part goes; the boxes (and the text as shown
  // where the shaper itself truncates) cost a layout more each, so they are worked out on
  // request.
  enum class Boxes { Skip, Measure };
  StatusBarShown showStatusBar(const toolkit::frame::FrameContext& gtx,
                               const element::StatusBar& sb, Boxes boxes = Boxes::Measure);
  BottomBarShown showBottomBar(const toolkit::frame::FrameContext& gtx,
                               const element::BottomBar& bb);
  ListViewShown showListView(const toolkit::frame::FrameContext& gtx, const element::ListView& lv);
  toolkit::ops::Rect regionBoxPx(const toolkit::frame::FrameContext& gtx,
                                 element::Region region) const;
  // The boxes of each code point of the one-line text `str` drawn at (x, y) by drawText.
  std::vector<toolkit::ops::Rect> lineCharBoxesPx(const toolkit::frame::FrameContext& gtx,
                                                  std::string_view str, unit::Dp x, unit::Dp y);
  // The text drawTruncatedText lays out for `str`: str itself, or its prefix and "...".
  std::string fitText(const toolkit::frame::FrameContext& gtx, toolkit::text::Shaper& shp,
                      std::string_view str, float size, unit::Px availableWidth,
                      unit::Px spaceForText);

 private:
  friend std::unique_ptr<Renderer> New(Theme th, toolkit::text::Shaper* shp,
                                       const toolkit::embed::Files& iconFS);
  Renderer(Theme th, toolkit::text::Shaper* shp) : theme_(th), shp_(shp) {}
  void loadIcons(const toolkit::embed::Files& iconFS);
  ImagePtr scaledImage(const ImagePtr& img, int widthPx, int heightPx);
  // Where drawPng puts an image of width × height at (x, y).
  toolkit::ops::Rect imageBoxPx(unit::Dp x, unit::Dp y, unit::Dp width, unit::Dp height) const;
  // The line shp has just laid out, placed at (x, y).
  ShownPart shownLine(toolkit::text::Shaper& shp, std::string_view laidOut, unit::Dp x,
                      unit::Dp y) const;
  void layoutListView(toolkit::frame::FrameContext gtx, const element::ListView& lv,
                      std::vector<toolkit::ops::Rect>* itemBoxesPx);
  // Moves drawing to the region's origin and narrows gtx's constraints to what is left.
  toolkit::ops::TransformToken enterRegion(toolkit::frame::FrameContext& gtx,
                                           element::Region region) const;

  Theme theme_;
  toolkit::text::Shaper* shp_;
  float scale_ = 1;
  std::map<std::string, ImagePtr, std::less<>> icons_;

  // Icons scaled to the pixel sizes they were drawn at, so a steady frame reuses the same
  // image (and the GPU its texture). Keyed by (source image, width, height); a handful of
  // sizes at most are alive at once, so the oldest entry gives way beyond kScaledImages.
  struct ScaledImage {
    ImagePtr source;
    int widthPx, heightPx;
    ImagePtr scaled;
  };
  static constexpr std::size_t kScaledImages = 8;
  std::vector<ScaledImage> scaled_;
  std::size_t nextScaled_ = 0;
};

// Loads the icons compiled into the program; a missing or broken icon is left out silently.
std::unique_ptr<Renderer> New(Theme th, toolkit::text::Shaper* shp);
// The same over another icon store (whose files are read as "icons/<name>.png").
std::unique_ptr<Renderer> New(Theme th, toolkit::text::Shaper* shp,
                              const toolkit::embed::Files& iconFS);

}  // namespace vell::render
