// Readable text for elements and element lists: one line an element, fields by name.
#include <sstream>

#include "internal/ui/element/element.hpp"

namespace vell::element {
namespace {

// Writes elements as one-line text with named fields. Streaming an Element visits its record and
// lands in the write overload for that type; writeCommon opens the brace and puts the shared
// fields first, and each overload adds its own fields and closes the brace. Both Describe
// functions go through that operator, so an element reads the same alone and in a list.
void writeStrings(std::ostream& out, const std::vector<std::string>& names) {
  out << '[';
  for (std::size_t i = 0; i < names.size(); ++i) {
    out << (i ? ", " : "") << '"' << names[i] << '"';
  }
  out << ']';
}

const char* boolText(bool b) { return b ? "true" : "false"; }

// Works for any record type with ID, Region and Visible. It leaves the brace open, so the caller
// has to write the closing one.
template <class Record>
void writeCommon(std::ostream& out, const char* kind, const Record& record) {
  out << kind << "{id=\"" << record.ID() << "\" region=" << record.Region()
      << " visible=" << boolText(record.Visible());
}

const char* alignName(BarAlignment align) {
  // Without a default case, compilers that check enum switches can point out a missing enumerator;
  // a value outside the enum gets the text after the switch.
  switch (align) {
    case BarAlignment::BarLeft:
      return "BarLeft";
    case BarAlignment::BarCenter:
      return "BarCenter";
    case BarAlignment::BarRight:
      return "BarRight";
  }
  return "BarAlignment(?)";
}

const char* alignName(TextAlign align) {
  switch (align) {
    case TextAlign::AlignStart:
      return "AlignStart";
    case TextAlign::AlignCenter:
      return "AlignCenter";
    case TextAlign::AlignEnd:
      return "AlignEnd";
  }
  return "TextAlign(?)";
}

void write(std::ostream& out, const ListView& list) {
  writeCommon(out, "ListView", list);
  out << " Items=[";
  for (std::size_t i = 0; i < list.Items.size(); ++i) {
    const ListItem& item = list.Items[i];
    // An item reads {"Beta", "", selected}. Its own flag is printed here and the list's Selected
    // index at the end, so a mismatch between them can be seen.
    out << (i ? ", " : "") << "{\"" << item.Text << "\", \"" << item.Subtext << "\", "
        << (item.Selected ? "selected" : "not selected") << '}';
  }
  out << "] ScrollOffset=" << list.ScrollOffset << " Selected=" << list.Selected << '}';
}

void write(std::ostream& out, const Button& button) {
  writeCommon(out, "Button", button);
  out << " Text=\"" << button.Text << "\" Enabled=" << boolText(button.Enabled)
      << " Primary=" << boolText(button.Primary) << '}';
}

void write(std::ostream& out, const Label& label) {
  writeCommon(out, "Label", label);
  const element::Color& c = label.Color;
  // int{} makes the channels print as numbers even where their type is character-sized, which a
  // stream would print as characters.
  out << " Text=\"" << label.Text << "\" Align=" << alignName(label.Align)
      << " FontSize=" << label.FontSize << " Color=(" << int{c.R} << ", " << int{c.G} << ", "
      << int{c.B} << ", " << int{c.A} << ") Bold=" << boolText(label.Bold) << '}';
}

void write(std::ostream& out, const StatusBar& bar) {
  writeCommon(out, "StatusBar", bar);
  out << " Filename=\"" << bar.Filename << "\" IconLeft=";
  writeStrings(out, bar.IconLeft);
  out << " IconRow=";
  writeStrings(out, bar.IconRow);
  out << " ConflictIcon=" << boolText(bar.ConflictIcon) << " Search=" << boolText(bar.Search)
      << '}';
}

void write(std::ostream& out, const BottomBar& bar) {
  writeCommon(out, "BottomBar", bar);
  // WordWrap reads On or Off through boolToString, unlike the other flags, which read true or
  // false.
  out << " CursorPos=\"" << bar.CursorPos << "\" CursorAlign=" << alignName(bar.CursorAlign)
      << " BytePos=\"" << bar.BytePos << "\" BytePosAlign=" << alignName(bar.BytePosAlign)
      << " WordWrap=" << boolToString(bar.WordWrap) << " WrapAlign=" << alignName(bar.WrapAlign)
      << '}';
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Region& region) {
  // Order is x, y, width, height: {10, 10, 370, 80} ends at x = 380.
  return out << '{' << region.X << ", " << region.Y << ", " << region.W << ", " << region.H << '}';
}

std::ostream& operator<<(std::ostream& out, const Element& elem) {
  // The overload is chosen per record type at compile time, so a new type without a write function
  // does not build.
  std::visit([&out](const auto& record) { write(out, record); }, elem.Record());
  return out;
}

std::string Describe(const Element& elem) {
  std::ostringstream out;
  out << elem;
  return out.str();
}

std::string Describe(const List& elems) {
  std::ostringstream out;
  // The list pointer must not be null. Each line ends in a newline, the last one too, and an empty
  // list gives an empty string.
  for (const Element& elem : *elems) {
    out << elem << '\n';
  }
  return out.str();
}

}  // namespace vell::element
