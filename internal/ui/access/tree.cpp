// Tree: each visible element to its node, from what the renderer says it shows.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <map>
#include <type_traits>

#include "internal/ui/access/access.hpp"

namespace vell::access {

namespace ta = toolkit::access;
namespace ops = toolkit::ops;

namespace {

// Turns a drawn screen into a tree of accessible nodes, and keeps the latest screen for a second
// thread to do so. Tree sets the renderer's scale, then takes the visible elements in list order;
// each gets an id from Ids and a node whose boxes the renderer works out and Context moves into
// window pixels. The per-kind functions add the parts of bars and lists as children. Screen stores
// what was drawn under a lock and runs the same Tree later, outside that lock, with its own
// renderer.
constexpr ta::States kShown = ta::Visible | ta::Showing | ta::Enabled;

// Element ids: the element's own, else its kind and how many of its kind came before.
class Ids {
 public:
  // Each call counts, so it has to be made once per element and in list order. Two status bars
  // without ids become "statusbar:0" and "statusbar:1". Made-up ids pass through used_ too, so one
  // that equals an element's own id gets a "#2" as well.
  std::string For(const std::string& own, const char* kind) {
    std::string id = own.empty() ? std::string(kind) + ":" + std::to_string(kinds_[kind]++) : own;
    // A repeated id would make two elements one node: the later ones get their occurrence.
    const int n = ++used_[id];
    return n == 1 ? id : id + "#" + std::to_string(n);
  }

 private:
  std::map<std::string, int> kinds_, used_;
};

struct Context {
  // Holds a pointer to the op list that Tree keeps on its stack, so a Context must not outlive
  // that call.
  toolkit::frame::FrameContext gtx;
  toolkit::frame::Point origin;

  // From edges to position and size: with origin 5,7, a box from 18,810 to 101,830 gives 23,817
  // with size 83x20.
  ta::Rect Bounds(const ops::Rect& box) const {
    return {origin.X + box.MinX, origin.Y + box.MinY, box.MaxX - box.MinX, box.MaxY - box.MinY};
  }
};

ta::Node MakeNode(std::string id, ta::Role role, std::string name, ta::Rect bounds) {
  ta::Node n;
  n.Id = std::move(id);
  n.Role = role;
  n.Name = std::move(name);
  n.BoundsPx = bounds;
  // The usual case; callers add or clear single states afterwards, as for selected items and
  // disabled buttons.
  n.States = kShown;
  return n;
}

ta::Node TextNode(std::string id, ta::Role role, const std::string& text, const std::string& shown,
                  ta::Rect bounds) {
  ta::Node n = MakeNode(std::move(id), role, text, bounds);
  n.Text = text;
  n.ShownText = shown;
  return n;
}

// Parts repeated within a bar ("⎘" twice) are told apart by their occurrence.
std::string PartId(const std::string& parent, const std::string& part,
                   std::map<std::string, int>& seen) {
  // The first occurrence stays bare and counting shows from the second on: "row/⎘", then
  // "row/⎘#2". The map belongs to one bar, so every bar starts afresh.
  const int n = ++seen[part];
  return parent + "/" + part + (n == 1 ? "" : "#" + std::to_string(n));
}

ta::Node StatusBarNode(render::Renderer& r, const Context& c, const element::StatusBar& sb,
                       std::string id) {
  const render::StatusBarShown shown = r.showStatusBar(c.gtx, sb);
  // The id is copied, not moved: the parts below still build their own ids from it.
  ta::Node bar = MakeNode(id, ta::Role::StatusBar, "", c.Bounds(shown.BarPx));
  std::map<std::string, int> seen;
  auto icon = [&](const render::ShownPart& part, const char* row) {
    return MakeNode(PartId(id, std::string(row) + part.Text, seen), ta::Role::Icon,
                    IconName(part.Text), c.Bounds(part.BoxPx));
  };
  for (const render::ShownPart& part : shown.LeftIcons) bar.Children.push_back(icon(part, ""));
  // Name and text come from the element, whole; only the shown text and the box come from the
  // renderer, which may have shortened the name.
  bar.Children.push_back(TextNode(id + "/filename", ta::Role::Label, sb.Filename,
                                  shown.Filename.Text, c.Bounds(shown.Filename.BoxPx)));
  if (shown.CutIcon) bar.Children.push_back(icon(*shown.CutIcon, "row/"));
  // Row 2 is read left to right, whatever order it is drawn in.
  std::vector<render::ShownPart> glyphs = shown.Glyphs;
  // Stable, so glyphs with the same left edge keep the renderer's order. Sorting before the ids
  // are given makes "#2" the right-hand one of two equal glyphs.
  std::stable_sort(glyphs.begin(), glyphs.end(),
                   [](const auto& a, const auto& b) { return a.BoxPx.MinX < b.BoxPx.MinX; });
  for (const render::ShownPart& glyph : glyphs) {
    ta::Node n = MakeNode(PartId(id, "row/" + glyph.Text, seen), ta::Role::Icon,
                          GlyphName(glyph.Text), c.Bounds(glyph.BoxPx));
    n.ShownText = glyph.Text;
    bar.Children.push_back(std::move(n));
  }
  return bar;
}

ta::Node BottomBarNode(render::Renderer& r, const Context& c, const element::BottomBar& bb,
                       std::string id) {
  const render::BottomBarShown shown = r.showBottomBar(c.gtx, bb);
  ta::Node bar = MakeNode(id, ta::Role::StatusBar, "", c.Bounds(shown.BarPx));
  // Matched to the renderer's texts by position, so their order has to stay cursor, bytes, wrap,
  // and a fourth text would need a fourth name.
  const char* parts[] = {"cursor", "bytes", "wrap"};
  for (std::size_t i = 0; i < shown.Texts.size(); ++i) {
    const render::ShownPart& text = shown.Texts[i];
    bar.Children.push_back(
        TextNode(id + "/" + parts[i], ta::Role::Label, text.Text, text.Text, c.Bounds(text.BoxPx)));
  }
  return bar;
}

ta::Node ListNode(render::Renderer& r, const Context& c, const element::ListView& lv,
                  std::string id) {
  const render::ListViewShown shown = r.showListView(c.gtx, lv);
  ta::Node list = MakeNode(id, ta::Role::List, "", c.Bounds(shown.BoxPx));
  // Runs over the boxes, not the items: three items with room for two give two nodes. Box i has to
  // belong to item i.
  for (std::size_t i = 0; i < shown.ItemBoxesPx.size(); ++i) {
    const element::ListItem& item = lv.Items[i];
    ta::Node n = TextNode(id + "/item:" + std::to_string(i), ta::Role::ListItem, item.Text,
                          item.Text, c.Bounds(shown.ItemBoxesPx[i]));
    if (item.Selected) n.States |= ta::Selected;
    list.Children.push_back(std::move(n));
  }
  return list;
}

}  // namespace

std::string IconName(std::string_view icon) {
  if (icon == "cut") return "Cut";
  if (icon == "copy") return "Copy";
  if (icon == "paste") return "Paste";
  return std::string(icon);
}

std::string GlyphName(std::string_view glyph) {
  if (glyph == "⚠") return "Conflict warning";
  if (glyph == "🔍") return "Search";
  std::int32_t offset = 0;
  UChar32 c = 0;
  U8_NEXT(glyph.data(), offset, static_cast<std::int32_t>(glyph.size()), c);
  // U8_NEXT leaves a negative value for ill-formed UTF-8.
  if (c < 0) return std::string(glyph);
  char name[128];
  UErrorCode err = U_ZERO_ERROR;
  const std::int32_t length = u_charName(c, U_UNICODE_CHAR_NAME, name, sizeof name, &err);
  // A name too long for the buffer sets an error, and a character without a name gives length 0;
  // the glyph itself then serves as the name.
  if (U_FAILURE(err) || length <= 0) return std::string(glyph);
  return std::string(name, static_cast<std::size_t>(length));
}

ta::Node Tree(render::Renderer& renderer, const Drawn& drawn, const std::string& frameName) {
  // Has to come before the first box is asked for, as the renderer may still hold the scale of an
  // earlier tree.
  renderer.SetScale(drawn.Scale);
  ops::OpList unused;  // what the renderer works out draws nothing, but a frame has a list
  Context c;
  c.gtx.Constraints = drawn.Constraints;
  c.gtx.Metric = drawn.Metric;
  c.gtx.Locale = drawn.Locale;
  c.gtx.Ops = &unused;
  c.origin = drawn.OriginPx;

  // The drawing area is taken to reach the window's right and bottom edges: origin 5 and width 390
  // give 395.
  const toolkit::frame::Point windowPx{drawn.OriginPx.X + drawn.Constraints.Max.X,
                                       drawn.OriginPx.Y + drawn.Constraints.Max.Y};
  ta::Node frame = MakeNode("frame", ta::Role::Frame, frameName, {0, 0, windowPx.X, windowPx.Y});
  Ids ids;
  // A null list counts as an empty one and gives a frame without children.
  for (const element::Element& e : drawn.Elems ? *drawn.Elems : std::vector<element::Element>{}) {
    // Skipped before an id is made, so a hidden label uses up no number and the next visible one
    // is "label:0".
    if (!e.Visible()) continue;
    // The branch is picked at compile time by record type. A new type needs its own branch here:
    // without one it adds no node, and nothing reports it.
    std::visit(
        [&](const auto& record) {
          using Record = std::decay_t<decltype(record)>;
          if constexpr (std::is_same_v<Record, element::StatusBar>) {
            frame.Children.push_back(
                StatusBarNode(renderer, c, record, ids.For(record.ID(), "statusbar")));
          } else if constexpr (std::is_same_v<Record, element::BottomBar>) {
            frame.Children.push_back(
                BottomBarNode(renderer, c, record, ids.For(record.ID(), "bottombar")));
          } else if constexpr (std::is_same_v<Record, element::ListView>) {
            frame.Children.push_back(ListNode(renderer, c, record, ids.For(record.ID(), "list")));
          } else if constexpr (std::is_same_v<Record, element::Label>) {
            frame.Children.push_back(
                TextNode(ids.For(record.ID(), "label"), ta::Role::Label, record.Text, record.Text,
                         c.Bounds(renderer.regionBoxPx(c.gtx, record.Region()))));
          } else if constexpr (std::is_same_v<Record, element::Button>) {
            ta::Node button =
                TextNode(ids.For(record.ID(), "button"), ta::Role::PushButton, record.Text,
                         record.Text, c.Bounds(renderer.regionBoxPx(c.gtx, record.Region())));
            // A disabled button stays visible and showing; only this one state is cleared.
            if (!record.Enabled) button.States &= ~ta::Enabled;
            frame.Children.push_back(std::move(button));
          }
        },
        e.Record());
  }
  return frame;
}

Screen::Screen(render::Theme theme, std::string frameName)
    : theme_(theme), frameName_(std::move(frameName)) {}

Screen::~Screen() = default;

bool Screen::Show(Drawn drawn) {
  std::lock_guard lock(mu_);
  // Lists are compared by pointer, which is quick and enough because they are const: a changed
  // screen has to come as a new list. An equal copy therefore counts as a change too.
  const bool same =
      drawn.Elems == latest_.Elems && drawn.Scale == latest_.Scale &&
      drawn.Constraints == latest_.Constraints && drawn.Metric.PxPerDp == latest_.Metric.PxPerDp &&
      drawn.Metric.PxPerSp == latest_.Metric.PxPerSp &&
      drawn.Locale.Language == latest_.Locale.Language &&
      drawn.Locale.Direction == latest_.Locale.Direction && drawn.OriginPx == latest_.OriginPx;
  if (!same) latest_ = std::move(drawn);
  return !same;
}

ta::Node Screen::Tree() {
  Drawn drawn;
  {
    // Copies under the lock and builds after it, so Show never waits for shaping. The copy shares
    // ownership of the list, which stays alive even if Show replaces latest_ meanwhile.
    std::lock_guard lock(mu_);
    drawn = latest_;
  }
  // No lock is needed here, because just the one thread that calls Tree touches these two members.
  if (!renderer_) {
    shaper_ = std::make_unique<toolkit::text::Shaper>(toolkit::fonts::Default());
    renderer_ = render::New(theme_, shaper_.get());
  }
  // Qualified, since plain Tree would find this member function instead.
  return access::Tree(*renderer_, drawn, frameName_);
}

}  // namespace vell::access
