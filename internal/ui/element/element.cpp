// Record constructors, the Element accessors and the two bar constructors.
#include "internal/ui/element/element.hpp"

#include <utility>

namespace vell::element {

// Builds the element records and reads their shared properties through the Element wrapper. The
// constructors take strings and vectors by value and move them into place, so a caller can hand
// over a temporary without a copy. Element holds one record of several types and asks whichever it
// is for its region and visibility. The two bar functions at the end fill in the fixed parts of a
// bar and leave its id empty.
ListView::ListView(std::string id, element::Region region, bool visible,
                   std::vector<ListItem> items, std::int64_t scrollOffset, std::int64_t selected)
    : Items(std::move(items)),
      ScrollOffset(scrollOffset),
      Selected(selected),
      id_(std::move(id)),
      region_(region),
      visible_(visible) {}

// The parameter type is written element::Region because Region alone names the accessor inside the
// class.
Button::Button(std::string id, element::Region region, bool visible, std::string text, bool enabled,
               bool primary)
    : Text(std::move(text)),
      Enabled(enabled),
      Primary(primary),
      id_(std::move(id)),
      region_(region),
      visible_(visible) {}

// Color is qualified for a similar reason: the record has a field of that name.
Label::Label(std::string id, element::Region region, bool visible, std::string text,
             TextAlign align, float fontSizeSp, element::Color color, bool bold)
    : Text(std::move(text)),
      Align(align),
      FontSize(fontSizeSp),
      Color(color),
      Bold(bold),
      id_(std::move(id)),
      region_(region),
      visible_(visible) {}

StatusBar::StatusBar(std::string id, element::Region region, bool visible, std::string filename,
                     std::vector<std::string> iconLeft, std::vector<std::string> iconRow,
                     bool conflictIcon, bool search)
    : Filename(std::move(filename)),
      IconLeft(std::move(iconLeft)),
      IconRow(std::move(iconRow)),
      ConflictIcon(conflictIcon),
      Search(search),
      id_(std::move(id)),
      region_(region),
      visible_(visible) {}

BottomBar::BottomBar(std::string id, element::Region region, bool visible, std::string cursorPos,
                     BarAlignment cursorAlign, std::string bytePos, BarAlignment bytePosAlign,
                     bool wordWrap, BarAlignment wrapAlign)
    : CursorPos(std::move(cursorPos)),
      CursorAlign(cursorAlign),
      BytePos(std::move(bytePos)),
      BytePosAlign(bytePosAlign),
      WordWrap(wordWrap),
      WrapAlign(wrapAlign),
      id_(std::move(id)),
      region_(region),
      visible_(visible) {}

// Each record type has to offer Region() and Visible(), or these visits do not compile.
element::Region Element::Region() const {
  return std::visit([](const auto& record) { return record.Region(); }, record_);
}

bool Element::Visible() const {
  return std::visit([](const auto& record) { return record.Visible(); }, record_);
}

// The four flags marked maybe_unused do not change the record: the left icon is "cut" whatever
// they say. With an empty id, the accessible tree names the bar by kind and place, as in
// "statusbar:0".
StatusBar NewStatusBar(element::Region region, std::string filename,
                       [[maybe_unused]] bool filenameExp, [[maybe_unused]] bool cutCopy,
                       [[maybe_unused]] bool copy, [[maybe_unused]] bool paste, bool conflictIcon,
                       bool search) {
  return StatusBar("", region, true, std::move(filename), {"cut"}, {"search"}, conflictIcon,
                   search);
}

// The alignments are fixed: cursor position left, byte position in the centre, wrap state right.
BottomBar NewBottomBar(element::Region region, std::string cursorPos, std::string bytePos,
                       bool wordWrap) {
  return BottomBar("", region, true, std::move(cursorPos), BarAlignment::BarLeft,
                   std::move(bytePos), BarAlignment::BarCenter, wordWrap, BarAlignment::BarRight);
}

// For text that is read as a setting; describe.cpp uses it for WordWrap.
std::string boolToString(bool b) { return b ? "On" : "Off"; }

}  // namespace vell::element
