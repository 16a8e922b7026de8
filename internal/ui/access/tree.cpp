// Tree: each visible element to its node, from what the renderer says it shows.
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <type_traits>

#include "internal/ui/access/access.hpp"

namespace vell::access {

namespace ta = toolkit::access;
namespace ops = toolkit::ops;

namespace {

// Walks the drawn elements in list order and hands each visible one to the builder for its kind,
// which asks the renderer for the boxes and texts it works out and turns them into nodes. The
// builders share one Context, which moves boxes from the drawing area into the window, and one set
// of id counters that lives as long as the call. Nodes start with the states below, and builders
// add or clear bits. Screen holds the latest Drawn under a mutex: Show replaces it, and
// Screen::Tree copies it and builds from the copy outside the lock.
constexpr ta::States kShown = ta::Visible | ta::Showing | ta::Enabled;

// Element ids: the element's own, else its kind and how many of its kind came before.
class Ids {
 public:
  // The number counts just those visible elements of the kind that have no id of their own: labels
  // with the ids "", "note" and "" become "label:0", "note" and "label:1".
  std::string For(const std::string& own, const char* kind) {
    std::string id = own.empty() ? std::string(kind) + ":" + std::to_string(kinds_[kind]++) : own;
    // A repeated id would make two elements one node: the later ones get their occurrence.
    const int n = ++used_[id];
    return n == 1 ? id : id + "#" + std::to_string(n);
  }

 private:
  std::map<std::string, int> kinds_, used_;
};

// What the builders need for one call of Tree. Its frame context points to an operation list local
// to Tree, so it must not outlive that call.
struct Context {
  toolkit::frame::FrameContext gtx;
  toolkit::frame::Point origin;
  float fontSizeSp = 0;

  // Turns edges into position and size and adds the origin: with an origin of 5,7 a box from
  // 18,810 to 101,830 becomes 23,817 83x20.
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
  n.States = kShown;
  return n;
}

// Counts the bytes that do not have the form 10xxxxxx, which in UTF-8 are the first bytes of
// characters: "é" is two bytes and counts as one.
std::size_t CodePoints(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// "rtl" for a text whose first strong character goes right to left, else "ltr".
const char* DirectionOf(const std::string& text) {
  // At most 256 bytes are converted, and UTF-8 never needs more UTF-16 units than it has bytes, so
  // the buffer is large enough. A text without a strong character in that part, an empty one
  // included, counts as "ltr".
  UChar buffer[256];
  std::int32_t length = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strFromUTF8Lenient(buffer, 256, &length, text.data(),
                       static_cast<std::int32_t>(std::min<std::size_t>(text.size(), 256)), &err);
  if (U_FAILURE(err) && err != U_BUFFER_OVERFLOW_ERROR) return "ltr";
  return ubidi_getBaseDirection(buffer, std::min(length, 256)) == UBIDI_RTL ? "rtl" : "ltr";
}

ta::Node TextNode(std::string id, ta::Role role, const std::string& text, const std::string& shown,
                  ta::Rect bounds, const Context& c) {
  // The whole text serves as name and as text, whatever part of it is shown. Character boxes stay
  // empty here; the builders of the two bars fill them in.
  ta::Node n = MakeNode(std::move(id), role, text, bounds);
  n.Text = text;
  n.ShownText = shown;
  // The bars' texts are drawn all alike: the theme's size, regular, black on the bar's grey.
  n.TextAttributes = {{"size", std::to_string(static_cast<int>(c.fontSizeSp))},
                      {"weight", "400"},
                      {"fg-color", "0,0,0"},
                      {"direction", DirectionOf(text)}};
  // The language is given only where the frame has one, rather than as an empty attribute.
  if (!c.gtx.Locale.Language.empty())
    n.TextAttributes.push_back({"language", c.gtx.Locale.Language});
  return n;
}

// The boxes of `text`'s characters, from those of `laidOut`, the text as laid out: `text`
// itself or a prefix of it and "...", which then stands for every character cut off.
std::vector<ta::Rect> TextBoxes(const Context& c, const std::string& text,
                                const std::string& laidOut,
                                const std::vector<ops::Rect>& laidOutBoxesPx) {
  const std::size_t laidOutCount = CodePoints(laidOut);
  // Box i belongs to code point i of the laid-out text. If the counts differ, that pairing is
  // lost, and no boxes are returned rather than wrong ones.
  if (laidOutBoxesPx.size() != laidOutCount) return {};
  std::size_t keptBytes = 0;
  while (keptBytes < text.size() && keptBytes < laidOut.size() &&
         text[keptBytes] == laidOut[keptBytes]) {
    ++keptBytes;
  }
  // Counts the characters that begin within the common bytes, including a last one that may match
  // only in its first byte, as "é" (C3 A9) and "è" (C3 A8) do.
  std::size_t kept = CodePoints(std::string_view(laidOut).substr(0, keptBytes));
  // A byte that matched only in part does not keep its code point.
  if (keptBytes < laidOut.size() &&
      (static_cast<unsigned char>(laidOut[keptBytes]) & 0xC0) == 0x80) {
    --kept;
  }
  const bool shortened = laidOut != text;
  // Dots in the text itself may match those of the "...". For "a..b.txt" laid out as "a..." three
  // characters agree, but only 4 - 3 = 1 is kept, so the dots still stand for what was cut.
  if (shortened) kept = std::min(kept, laidOutCount >= 3 ? laidOutCount - 3 : 0);
  std::vector<ta::Rect> boxes;
  const std::size_t count = CodePoints(text);
  boxes.reserve(count);
  for (std::size_t i = 0; i < kept && i < count; ++i) boxes.push_back(c.Bounds(laidOutBoxesPx[i]));
  // Cut-off characters get one common box, the union of the boxes from `kept` on. Smallest and
  // largest edges are taken because in right-to-left text a later character can lie further left.
  // For an empty laid-out text it is an empty box.
  if (boxes.size() < count) {
    ops::Rect standIn = laidOutBoxesPx.empty() ? ops::Rect{} : laidOutBoxesPx.back();
    for (std::size_t i = kept; i < laidOutCount; ++i) {
      const ops::Rect& b = laidOutBoxesPx[i];
      standIn = i == kept
                    ? b
                    : ops::Rect{std::min(standIn.MinX, b.MinX), std::min(standIn.MinY, b.MinY),
                                std::max(standIn.MaxX, b.MaxX), std::max(standIn.MaxY, b.MaxY)};
    }
    boxes.resize(count, c.Bounds(standIn));
  }
  return boxes;
}

// Icons of one name within a bar are told apart by their place among them: "1 of 2".
void NumberAlikeIcons(ta::Node& bar) {
  // Two passes, since "1 of 2" needs the total before the first icon is described. Icons of both
  // rows count together, so this must run once the bar has its children in reading order. An icon
  // whose name occurs once gets no description.
  std::map<std::string, int> total, seen;
  for (const ta::Node& n : bar.Children) {
    if (n.Role == ta::Role::Icon) ++total[n.Name];
  }
  for (ta::Node& n : bar.Children) {
    if (n.Role != ta::Role::Icon || total[n.Name] < 2) continue;
    n.Description = std::to_string(++seen[n.Name]) + " of " + std::to_string(total[n.Name]);
  }
}

// Parts repeated within a bar ("⎘" twice) are told apart by their occurrence.
std::string PartId(const std::string& parent, const std::string& part,
                   std::map<std::string, int>& seen) {
  // `part` includes the row prefix, so "cut" and "row/cut" are counted apart, while a second
  // "row/⎘" becomes "row/⎘#2". `seen` belongs to a single bar.
  const int n = ++seen[part];
  return parent + "/" + part + (n == 1 ? "" : "#" + std::to_string(n));
}

ta::Node StatusBarNode(render::Renderer& r, const Context& c, const element::StatusBar& sb,
                       std::string id) {
  const render::StatusBarShown shown = r.showStatusBar(c.gtx, sb);
  // `id` is copied, not moved: the ids of the parts below are built from it.
  ta::Node bar = MakeNode(id, ta::Role::StatusBar, "File", c.Bounds(shown.BarPx));
  bar.Description = sb.Filename;
  std::map<std::string, int> seen;
  auto icon = [&](const render::ShownPart& part, const char* row) {
    return MakeNode(PartId(id, std::string(row) + part.Text, seen), ta::Role::Icon,
                    IconName(part.Text), c.Bounds(part.BoxPx));
  };
  for (const render::ShownPart& part : shown.LeftIcons) bar.Children.push_back(icon(part, ""));
  ta::Node filename = TextNode(id + "/filename", ta::Role::Label, sb.Filename, shown.Filename.Text,
                               c.Bounds(shown.Filename.BoxPx), c);
  // The boxes are matched with the text given to the shaper, not the text shown. The two differ
  // when the shaper truncates the line itself and shows, say, "q…".
  filename.CharBoxesPx =
      TextBoxes(c, sb.Filename, shown.FilenameLaidOut, shown.Filename.CharBoxesPx);
  // What the window's keyboard focus is on, for a screen reader: the one thing to read.
  filename.States |= ta::Focusable;
  bar.Children.push_back(std::move(filename));
  if (shown.CutIcon) bar.Children.push_back(icon(*shown.CutIcon, "row/"));
  // Row 2 is read left to right, whatever order it is drawn in.
  std::vector<render::ShownPart> glyphs = shown.Glyphs;
  // Sorting before the ids are made lets "#2" follow the reading order too. Glyphs with the same
  // left edge keep their drawing order.
  std::stable_sort(glyphs.begin(), glyphs.end(),
                   [](const auto& a, const auto& b) { return a.BoxPx.MinX < b.BoxPx.MinX; });
  for (const render::ShownPart& glyph : glyphs) {
    ta::Node n = MakeNode(PartId(id, "row/" + glyph.Text, seen), ta::Role::Icon,
                          GlyphName(glyph.Text), c.Bounds(glyph.BoxPx));
    // The name says what the glyph means; the character itself is kept as the shown text.
    n.ShownText = glyph.Text;
    bar.Children.push_back(std::move(n));
  }
  // Has to come after the last icon is added, or the totals would be too low.
  NumberAlikeIcons(bar);
  return bar;
}

ta::Node BottomBarNode(render::Renderer& r, const Context& c, const element::BottomBar& bb,
                       std::string id) {
  const render::BottomBarShown shown = r.showBottomBar(c.gtx, bb);
  ta::Node bar = MakeNode(id, ta::Role::StatusBar, "Status", c.Bounds(shown.BarPx));
  // Paired by index with the renderer's texts, which must come in this order and be no more than
  // three.
  const char* parts[] = {"cursor", "bytes", "wrap"};
  for (std::size_t i = 0; i < shown.Texts.size(); ++i) {
    const render::ShownPart& text = shown.Texts[i];
    ta::Node label = TextNode(id + "/" + parts[i], ta::Role::Label, text.Text, text.Text,
                              c.Bounds(text.BoxPx), c);
    // These texts are laid out as they are, so the text is compared with itself and each character
    // has a box of its own.
    label.CharBoxesPx =
        TextBoxes(c, text.Text, text.Text, r.lineCharBoxesPx(c.gtx, text.Text, text.X, text.Y));
    bar.Children.push_back(std::move(label));
  }
  return bar;
}

ta::Node ListNode(render::Renderer& r, const Context& c, const element::ListView& lv,
                  std::string id) {
  const render::ListViewShown shown = r.showListView(c.gtx, lv);
  ta::Node list = MakeNode(id, ta::Role::List, "", c.Bounds(shown.BoxPx));
  // The renderer returns boxes for the rows it draws, and box i is taken as that of item i. Items
  // without a box get no node.
  for (std::size_t i = 0; i < shown.ItemBoxesPx.size(); ++i) {
    const element::ListItem& item = lv.Items[i];
    ta::Node n = TextNode(id + "/item:" + std::to_string(i), ta::Role::ListItem, item.Text,
                          item.Text, c.Bounds(shown.ItemBoxesPx[i]), c);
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
  // The fixed meanings come first, as the Unicode names would read "Warning sign" and
  // "Left-pointing magnifying glass".
  if (glyph == "⚠") return "Warning";
  if (glyph == "🔍") return "Search";
  std::int32_t offset = 0;
  UChar32 c = 0;
  // Decodes the first character and ignores the rest; `c` is negative when the bytes are not valid
  // UTF-8.
  U8_NEXT(glyph.data(), offset, static_cast<std::int32_t>(glyph.size()), c);
  if (c < 0) return std::string(glyph);
  char name[128];
  UErrorCode err = U_ZERO_ERROR;
  const std::int32_t length = u_charName(c, U_UNICODE_CHAR_NAME, name, sizeof name, &err);
  // A character without a name gives length 0; the glyph is then its own name.
  if (U_FAILURE(err) || length <= 0) return std::string(glyph);
  // Said as a sentence: "NEXT PAGE" is "Next page".
  std::string said(name, static_cast<std::size_t>(length));
  // Starts at 1 to leave the first letter a capital.
  for (std::size_t i = 1; i < said.size(); ++i) {
    said[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(said[i])));
  }
  return said;
}

ta::Node Tree(render::Renderer& renderer, const Drawn& drawn, const std::string& frameName) {
  // Must come before anything is measured: the renderer is reused and would otherwise keep the
  // scale of the call before.
  renderer.SetScale(drawn.Scale);
  ops::OpList unused;  // what the renderer works out draws nothing, but a frame has a list
  Context c;
  c.gtx.Constraints = drawn.Constraints;
  c.gtx.Metric = drawn.Metric;
  c.gtx.Locale = drawn.Locale;
  c.gtx.Ops = &unused;
  c.origin = drawn.OriginPx;
  c.fontSizeSp = renderer.FontSize();

  // The largest constraint is the size of the drawing area; with its offset added, the frame
  // reaches from the window's corner to that area's far edge.
  const toolkit::frame::Point windowPx{drawn.OriginPx.X + drawn.Constraints.Max.X,
                                       drawn.OriginPx.Y + drawn.Constraints.Max.Y};
  ta::Node frame = MakeNode("frame", ta::Role::Frame, frameName, {0, 0, windowPx.X, windowPx.Y});
  Ids ids;
  // A null list gives a frame without children.
  for (const element::Element& e : drawn.Elems ? *drawn.Elems : std::vector<element::Element>{}) {
    // Skipped before an id is asked for, so an invisible element uses up no number.
    if (!e.Visible()) continue;
    std::visit(
        [&](const auto& record) {
          using Record = std::decay_t<decltype(record)>;
          // The branch is chosen at compile time from the record's type; a record of a type not
          // listed adds no node.
          if constexpr (std::is_same_v<Record, element::StatusBar>) {
            frame.Children.push_back(
                StatusBarNode(renderer, c, record, ids.For(record.ID(), "statusbar")));
          } else if constexpr (std::is_same_v<Record, element::BottomBar>) {
            frame.Children.push_back(
                BottomBarNode(renderer, c, record, ids.For(record.ID(), "bottombar")));
          } else if constexpr (std::is_same_v<Record, element::ListView>) {
            frame.Children.push_back(ListNode(renderer, c, record, ids.For(record.ID(), "list")));
          } else if constexpr (std::is_same_v<Record, element::Label>) {
            // A label's box is its whole region, not the extent of its text; the same holds for a
            // button.
            frame.Children.push_back(
                TextNode(ids.For(record.ID(), "label"), ta::Role::Label, record.Text, record.Text,
                         c.Bounds(renderer.regionBoxPx(c.gtx, record.Region())), c));
          } else if constexpr (std::is_same_v<Record, element::Button>) {
            ta::Node button =
                TextNode(ids.For(record.ID(), "button"), ta::Role::PushButton, record.Text,
                         record.Text, c.Bounds(renderer.regionBoxPx(c.gtx, record.Region())), c);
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

// Lists are compared by pointer, so the elements are not looked at and a list built anew counts as
// changed even if it is equal. The other fields are compared by value.
bool Screen::Show(Drawn drawn) {
  std::lock_guard lock(mu_);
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
    // The copy shares ownership of the element list, which keeps it alive while the tree is built,
    // even if Show replaces the latest screen meanwhile. Show thus waits for the copy at most, not
    // for the text layout.
    std::lock_guard lock(mu_);
    drawn = latest_;
  }
  // These two members are used outside the lock, which is why one thread alone may call this. The
  // shaper is made first because the renderer is given its address, and being declared first it is
  // also destroyed last.
  if (!renderer_) {
    shaper_ = std::make_unique<toolkit::text::Shaper>(toolkit::fonts::Default());
    renderer_ = render::New(theme_, shaper_.get());
  }
  // The namespace is spelled out because plain Tree would name this member function here.
  return access::Tree(*renderer_, drawn, frameName_);
}

}  // namespace vell::access
