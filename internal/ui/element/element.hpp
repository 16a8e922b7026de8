// The element model shared by the editor logic and the renderer: regions, colours, the element
// records, the Element value that holds one of them, and the element list.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "internal/ui/unit/unit.hpp"

namespace vell::element {

// A rectangle in Dp; y grows downward. Zero or negative sizes are kept as given.
struct Region {
  unit::Dp X, Y, W, H;
  bool operator==(const Region&) const = default;
};

// Non-premultiplied RGBA, 8 bits a channel; A = 255 is opaque.
struct Color {
  std::uint8_t R, G, B, A;
  bool operator==(const Color&) const = default;
};

enum class TextAlign : std::int64_t { AlignStart = 0, AlignCenter = 1, AlignEnd = 2 };
enum class BarAlignment : std::int64_t { BarLeft = 0, BarCenter = 1, BarRight = 2 };
enum class InputType : std::int64_t { Tap = 0, DoubleTap, LongPress, Scroll, KeyDown, KeyUp };
enum class HunkResolution : std::int64_t { Unresolved = 0, KeepOurs, KeepTheirs, MergeBoth };

// One row of a ListView.
struct ListItem {
  std::string Text;
  std::string Subtext;
  bool Selected = false;
  bool operator==(const ListItem&) const = default;
};

// Every record starts with the same three private fields, fixed when it is built. A
// default-built record is all empty, zero or false.

class ListView {
 public:
  ListView() = default;
  ListView(std::string id, element::Region region, bool visible, std::vector<ListItem> items,
           std::int64_t scrollOffset, std::int64_t selected);

  std::vector<ListItem> Items;
  std::int64_t ScrollOffset = 0;
  std::int64_t Selected = 0;

  const std::string& ID() const { return id_; }
  element::Region Region() const { return region_; }
  bool Visible() const { return visible_; }
  bool operator==(const ListView&) const = default;

 private:
  std::string id_;
  element::Region region_{};
  bool visible_ = false;
};

class Button {
 public:
  Button() = default;
  Button(std::string id, element::Region region, bool visible, std::string text, bool enabled,
         bool primary);

  std::string Text;
  bool Enabled = false;
  bool Primary = false;

  const std::string& ID() const { return id_; }
  element::Region Region() const { return region_; }
  bool Visible() const { return visible_; }
  bool operator==(const Button&) const = default;

 private:
  std::string id_;
  element::Region region_{};
  bool visible_ = false;
};

class Label {
 public:
  Label() = default;
  Label(std::string id, element::Region region, bool visible, std::string text, TextAlign align,
        float fontSizeSp, element::Color color, bool bold);

  std::string Text;
  TextAlign Align = TextAlign::AlignStart;
  float FontSize = 0;  // Sp; 0 means the renderer's theme size
  element::Color Color{};
  bool Bold = false;

  const std::string& ID() const { return id_; }
  element::Region Region() const { return region_; }
  bool Visible() const { return visible_; }
  bool operator==(const Label&) const = default;

 private:
  std::string id_;
  element::Region region_{};
  bool visible_ = false;
};

// The top bar of the editor screen.
class StatusBar {
 public:
  StatusBar() = default;
  StatusBar(std::string id, element::Region region, bool visible, std::string filename,
            std::vector<std::string> iconLeft, std::vector<std::string> iconRow, bool conflictIcon,
            bool search);

  std::string Filename;
  std::vector<std::string> IconLeft;  // icon names, keys of the renderer's icon map
  std::vector<std::string> IconRow;   // items of the right-hand row
  bool ConflictIcon = false;
  bool Search = false;

  const std::string& ID() const { return id_; }
  element::Region Region() const { return region_; }
  bool Visible() const { return visible_; }
  bool operator==(const StatusBar&) const = default;

 private:
  std::string id_;
  element::Region region_{};
  bool visible_ = false;
};

// The status line at the bottom of the editor screen.
class BottomBar {
 public:
  BottomBar() = default;
  BottomBar(std::string id, element::Region region, bool visible, std::string cursorPos,
            BarAlignment cursorAlign, std::string bytePos, BarAlignment bytePosAlign, bool wordWrap,
            BarAlignment wrapAlign);

  std::string CursorPos;
  BarAlignment CursorAlign = BarAlignment::BarLeft;
  std::string BytePos;
  BarAlignment BytePosAlign = BarAlignment::BarLeft;
  bool WordWrap = false;
  BarAlignment WrapAlign = BarAlignment::BarLeft;

  const std::string& ID() const { return id_; }
  element::Region Region() const { return region_; }
  bool Visible() const { return visible_; }
  bool operator==(const BottomBar&) const = default;

 private:
  std::string id_;
  element::Region region_{};
  bool visible_ = false;
};

using AnyRecord = std::variant<ListView, Button, Label, StatusBar, BottomBar>;

// One entry of an element list: its own copy of exactly one record.
class Element {
 public:
  // Implicit, so a record can be put straight into a list.
  Element(ListView record) : record_(std::move(record)) {}
  Element(Button record) : record_(std::move(record)) {}
  Element(Label record) : record_(std::move(record)) {}
  Element(StatusBar record) : record_(std::move(record)) {}
  Element(BottomBar record) : record_(std::move(record)) {}

  element::Region Region() const;
  bool Visible() const;
  const AnyRecord& Record() const { return record_; }
  bool operator==(const Element&) const = default;

 private:
  AnyRecord record_;
};

// A published list is shared and never changed; an empty list is an empty vector, never null.
using List = std::shared_ptr<const std::vector<Element>>;

// The toolkit's integer pixel point.
struct Point {
  unit::Px X, Y;
  bool operator==(const Point&) const = default;
};

// The frame's size limits in pixels.
struct WindowConstraints {
  Point Min, Max;
  bool operator==(const WindowConstraints&) const = default;
};

// A visible status bar with IconLeft ["cut"] and IconRow ["search"], fresh lists on every call.
// filenameExp, cutCopy, copy and paste do not change the bar yet: it has no field for them.
StatusBar NewStatusBar(element::Region region, std::string filename, bool filenameExp, bool cutCopy,
                       bool copy, bool paste, bool conflictIcon, bool search);

// A visible bottom bar: cursor position left, byte position centred, word-wrap state right.
BottomBar NewBottomBar(element::Region region, std::string cursorPos, std::string bytePos,
                       bool wordWrap);

// "On" or "Off".
std::string boolToString(bool b);

// Readable one-line-per-element text, for logs, tools and test messages.
std::string Describe(const Element& elem);
std::string Describe(const List& elems);
std::ostream& operator<<(std::ostream& out, const Region& region);
std::ostream& operator<<(std::ostream& out, const Element& elem);

}  // namespace vell::element
