// The accessible tree of the screen as drawn: from a published element list and the frame it
// was drawn in to a tree of nodes (role, name, text, the text as shown, bounds in window
// pixels, states), every text, icon and box as the renderer itself works them out.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "internal/toolkit/access/tree.hpp"
#include "internal/toolkit/frame/frame.hpp"
#include "internal/toolkit/text/text.hpp"
#include "internal/ui/element/element.hpp"
#include "internal/ui/render/render.hpp"

namespace vell::access {

// What one frame was drawn from.
struct Drawn {
  element::List Elems = std::make_shared<const std::vector<element::Element>>();
  float Scale = 1;  // the renderer's pixels per Dp
  toolkit::frame::Constraints Constraints;
  toolkit::frame::Metric Metric;
  toolkit::frame::Locale Locale;
  toolkit::frame::Point OriginPx;  // where the drawing area starts in the window
};

// The frame, named `frameName` and as large as the window, over the visible elements in list
// order; invisible elements, which are not drawn, are not in the tree either. Ids: an
// element's own id, else its kind and place among its kind ("statusbar:0"); a part's id
// extends its element's ("statusbar:0/filename").
//   StatusBar: a status bar named "File" (the file name its description) over its row 1
//     (left icons, the file name: name and text whole, the text as shown, the node that
//     takes the focus) and row 2 (the cut icon and the glyphs, left to right). Icons of one
//     name are told apart by their description ("1 of 2").
//   BottomBar: a status bar named "Status" over three labels, each text as drawn.
// Text nodes carry the box of each character as drawn, and their text attributes.
//   Label, Button: a label, a push button, with their text, in their region's box.
//   ListView: a list over the list items that are drawn.
toolkit::access::Node Tree(render::Renderer& renderer, const Drawn& drawn,
                           const std::string& frameName);

// What an icon of the renderer's icon map stands for ("cut": "Cut"); a name it does not know
// as it is.
std::string IconName(std::string_view icon);
// What a glyph of the status bar stands for: the element model's meaning where it gives one
// ("⚠": "Warning", "🔍": "Search"), else the Unicode name of its first character as a
// sentence ("⎘": "Next page").
std::string GlyphName(std::string_view glyph);

// The latest screen drawn, handed from the window task to the accessibility task, which makes
// the tree with a shaper and renderer of its own (made on first use: a window with no
// accessibility bus never pays for them).
class Screen {
 public:
  Screen(render::Theme theme, std::string frameName);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // After each frame drawn; true when it was drawn from something else than the last one.
  bool Show(Drawn drawn);
  // The tree of the latest screen shown. One thread only (the accessibility task).
  toolkit::access::Node Tree();

 private:
  const render::Theme theme_;
  const std::string frameName_;
  std::mutex mu_;  // guards latest_, held only to copy it
  Drawn latest_;
  std::unique_ptr<toolkit::text::Shaper> shaper_;
  std::unique_ptr<render::Renderer> renderer_;
};

}  // namespace vell::access
