// The window's smallest size: the screen laid out and shown (not drawn) at trial sizes, each
// row's parts checked for running into one another.
#include "internal/ui/render/min_size.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <variant>
#include <vector>

namespace vell::render {
namespace {

using toolkit::ops::Rect;

// Large enough for every part to sit apart, as the layout means it to: the order of the parts
// there is the order they must keep. Also the largest minimum there can be.
constexpr unit::Dp kRoomyDp = 4096;

Rect united(const Rect& a, const Rect& b) {
  return {std::min(a.MinX, b.MinX), std::min(a.MinY, b.MinY), std::max(a.MaxX, b.MaxX),
          std::max(a.MaxY, b.MaxY)};
}

// What the screen shows at one size: the rows whose parts must not run into each other, and
// each bar's extent with everything it shows.
struct Shown {
  std::vector<std::vector<Rect>> Rows;
  std::vector<Rect> Bars;
};

class Trial {
 public:
  Trial(Renderer& renderer, const ScreenLayout& layout, const toolkit::frame::Metric& metric)
      : renderer_(renderer), layout_(layout), metric_(metric) {}

  Shown At(unit::Dp widthDp, unit::Dp heightDp) {
    toolkit::frame::FrameContext gtx;
    const toolkit::frame::Point sizePx{windowPx(widthDp), windowPx(heightDp)};
    gtx.Constraints = {sizePx, sizePx};
    gtx.Metric = metric_;
    gtx.Ops = &ops_;
    Shown shown;
    const element::List elems = layout_(widthDp, heightDp);
    for (const element::Element& elem : *elems) {
      if (const auto* sb = std::get_if<element::StatusBar>(&elem.Record())) {
        const StatusBarShown bar = renderer_.showStatusBar(gtx, *sb);
        std::vector<Rect> row;
        if (bar.CutIcon) row.push_back(bar.CutIcon->BoxPx);
        for (const ShownPart& glyph : bar.Glyphs) row.push_back(glyph.BoxPx);
        Rect extent = united(bar.BarPx, bar.Filename.BoxPx);
        for (const ShownPart& icon : bar.LeftIcons) extent = united(extent, icon.BoxPx);
        for (const Rect& part : row) extent = united(extent, part);
        shown.Rows.push_back(std::move(row));
        shown.Bars.push_back(extent);
      } else if (const auto* bb = std::get_if<element::BottomBar>(&elem.Record())) {
        const BottomBarShown bar = renderer_.showBottomBar(gtx, *bb);
        std::vector<Rect> row;
        Rect extent = bar.BarPx;
        for (const ShownPart& text : bar.Texts) {
          row.push_back(text.BoxPx);
          extent = united(extent, text.BoxPx);
        }
        shown.Rows.push_back(std::move(row));
        shown.Bars.push_back(extent);
      }
    }
    return shown;
  }

 private:
  // The window's pixels for a size in Dp: rounded half away from zero.
  unit::Px windowPx(unit::Dp dp) const {
    return static_cast<unit::Px>(std::round(dp * metric_.PxPerDp));
  }

  Renderer& renderer_;
  const ScreenLayout& layout_;
  toolkit::frame::Metric metric_;
  toolkit::ops::OpList ops_;  // never drawn into: showing measures only
};

// The indices of `boxes` from the leftmost (or topmost) start.
std::vector<std::size_t> orderOf(const std::vector<Rect>& boxes, bool byY) {
  std::vector<std::size_t> order(boxes.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return byY ? boxes[a].MinY < boxes[b].MinY : boxes[a].MinX < boxes[b].MinX;
  });
  return order;
}

// Whether each box in `order` starts where the one before it ends, or after.
bool keepsApart(const std::vector<Rect>& boxes, const std::vector<std::size_t>& order, bool byY) {
  if (boxes.size() != order.size()) return false;  // the layout changed its parts
  for (std::size_t i = 1; i < order.size(); ++i) {
    const Rect& before = boxes[order[i - 1]];
    const Rect& after = boxes[order[i]];
    if ((byY ? after.MinY < before.MaxY : after.MinX < before.MaxX)) return false;
  }
  return true;
}

// The smallest whole number in [0, kRoomyDp] for which `fits` holds, `fits` holding for every
// number above one it holds for; kRoomyDp when it holds for none.
template <class Fits>
unit::Dp smallestFitting(Fits fits) {
  int lowest = 0, highest = static_cast<int>(kRoomyDp);
  while (lowest < highest) {
    const int middle = lowest + (highest - lowest) / 2;
    if (fits(static_cast<unit::Dp>(middle))) {
      highest = middle;
    } else {
      lowest = middle + 1;
    }
  }
  return static_cast<unit::Dp>(lowest);
}

}  // namespace

MinSizeDp MinWindowSize(Renderer& renderer, const ScreenLayout& layout,
                        const toolkit::frame::Metric& metric) {
  const float scaleBefore = renderer.Scale();
  renderer.SetScale(metric.PxPerDp);
  Trial trial(renderer, layout, metric);

  const Shown roomy = trial.At(kRoomyDp, kRoomyDp);
  std::vector<std::vector<std::size_t>> rowOrders;
  for (const std::vector<Rect>& row : roomy.Rows) rowOrders.push_back(orderOf(row, false));
  MinSizeDp min;
  min.Width = smallestFitting([&](unit::Dp widthDp) {
    const Shown shown = trial.At(widthDp, kRoomyDp);
    if (shown.Rows.size() != rowOrders.size()) return false;
    for (std::size_t i = 0; i < rowOrders.size(); ++i) {
      if (!keepsApart(shown.Rows[i], rowOrders[i], false)) return false;
    }
    return true;
  });

  const std::vector<std::size_t> barOrder = orderOf(trial.At(min.Width, kRoomyDp).Bars, true);
  min.Height = smallestFitting([&](unit::Dp heightDp) {
    return keepsApart(trial.At(min.Width, heightDp).Bars, barOrder, true);
  });
  renderer.SetScale(scaleBefore);
  return min;
}

}  // namespace vell::render
