// The default theme and the label widget.
#pragma once

#include <memory>
#include <string>

#include "internal/toolkit/fonts/fonts.hpp"
#include "internal/toolkit/frame/frame.hpp"
#include "internal/toolkit/ops/ops.hpp"
#include "internal/toolkit/text/text.hpp"

namespace vell::toolkit::widget {

struct Palette {
  ops::Color Fg{0, 0, 0, 255};
  ops::Color Bg{255, 255, 255, 255};
  ops::Color ContrastBg{63, 81, 181, 255};
  ops::Color ContrastFg{255, 255, 255, 255};
};

// Cheap to make: the theme's own shaper over the default collection is built only when a
// widget first needs it and nobody has set one.
class Theme {
 public:
  Theme() = default;

  widget::Palette Palette;
  float TextSize = 16;   // Sp
  std::string Face;      // typeface; empty: the collection's default

  // The shaper widgets use; set it to share one.
  void SetShaper(text::Shaper* shaper) { shaper_ = shaper; }
  text::Shaper& Shaper();

 private:
  text::Shaper* shaper_ = nullptr;
  std::shared_ptr<text::Shaper> own_;
};

struct LabelStyle {
  ops::Color Color;
  ops::Color SelectionColor;
  fonts::Font Font;
  text::Alignment Alignment = text::Alignment::Start;
  int MaxLines = 0;          // 0: no limit
  std::string Truncator;     // empty: none of its own
  bool WrapWords = true;      // the shaper breaks between words, inside one only where it must;
                             // it has no other policy yet, so false acts as true
  float LineHeight = 0;      // Sp; 0: the font's
  float LineHeightScale = 0; // 0: 1.0
  std::string Text;
  float TextSize = 16;       // Sp
  text::Shaper* Shaper = nullptr;

  // Lays the text out within gtx's constraints (lines no wider than Max.X, aligned within
  // Min.X) and paints it at the current origin: the glyphs whose line boxes overlap the
  // rectangle from the origin to Max, clipped to that rectangle widened by how far their ink
  // reaches past it. Leaves the clip and transform stacks as it found them; with no op list it
  // only measures. Returns the text's size clamped to the constraints, and the first baseline.
  frame::Dimensions Layout(const frame::FrameContext& gtx) const;
};

// A label in the theme's foreground colour and font.
LabelStyle Label(Theme& theme, float sizeSp, std::string text);

}  // namespace vell::toolkit::widget
