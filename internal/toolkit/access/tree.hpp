// The accessible tree the bridge exposes: plain nodes described whole each time (role, name,
// text, bounds, states) with ids that stay the same from one tree to the next, and the diff
// that turns two such trees into the changes a screen reader is told about.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vell::toolkit::access {

enum class Role { Application, Frame, StatusBar, Label, Icon, List, ListItem, PushButton };

// A node's states, as bits.
enum State : std::uint32_t {
  Visible = 1u << 0,
  Showing = 1u << 1,
  Enabled = 1u << 2,   // also sensitive
  Selected = 1u << 3,  // also selectable
  // The node that takes the keyboard focus while its window has it (one in the tree).
  Focusable = 1u << 4,
};
using States = std::uint32_t;

// Whole pixels; for a node, relative to the window's top-left corner.
struct Rect {
  std::int64_t X = 0, Y = 0, W = 0, H = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << r.X << "," << r.Y << " " << r.W << "x" << r.H;
}

// A text attribute as AT-SPI names them ("size", "fg-color", ...).
struct TextAttribute {
  std::string Name, Value;
  friend bool operator==(const TextAttribute&, const TextAttribute&) = default;
};

struct Node {
  std::string Id;  // unique among its siblings and stable from tree to tree
  access::Role Role = Role::Label;
  std::string Name;                 // whole, as it is to be read out
  std::string Description;          // what tells it from a sibling of the same name, or more
  std::optional<std::string> Text;  // the node's text, for the nodes that have one
  std::string ShownText;            // what is drawn, where that is not all of it (or a glyph)
  Rect BoundsPx;
  // Text nodes: where each character of Text is drawn, one box per code point, in the
  // window's pixels and visual order of the line. A character not drawn (cut off by a
  // shortening) has the box of what stands in for it ("..."). Empty: not known.
  std::vector<Rect> CharBoxesPx;
  std::vector<TextAttribute> TextAttributes;  // of the whole text, which is one run
  access::States States = 0;
  std::vector<Node> Children;
  friend bool operator==(const Node&, const Node&) = default;
};

// Two nodes with the same id are the same object only where they are of the same kind: a
// node whose role changes, or that gains or loses its text, is another object.
bool SameKind(const Node& a, const Node& b);

// The keys siblings are matched by: their ids, a repeated id made unique by its occurrence
// ("x", "x#2", ...), so that a careless tree still diffs.
std::vector<std::string> SiblingKeys(const std::vector<Node>& children);

enum class ChangeKind {
  ChildRemoved,  // Index: in the old children
  ChildAdded,    // Index: in the new children
  NameChanged,
  DescriptionChanged,
  TextChanged,
  ShownTextChanged,
  BoundsChanged,
  StatesChanged,
};

struct Change {
  ChangeKind Kind;
  std::vector<std::string> Path;  // sibling keys from below the root to the node changed
  std::string Child;              // child events: the child's key
  std::size_t Index = 0;
  friend bool operator==(const Change&, const Change&) = default;
};

// What changed from `before` to `after`, two trees with the same root, in an order that can
// be applied one by one: under each parent its removals (from the last), then its additions
// (from the first), then what changed in the children it kept. Children that kept their id
// but moved among their siblings count as removed and added again.
std::vector<Change> Diff(const Node& before, const Node& after);

// The tree as text, a node a line, indented by depth, for tests and tools:
//   label "Ln 47, Col 12" text="Ln 47, Col 12" shown="..." @18,816 85x19 visible showing enabled
std::string Describe(const Node& node);
const char* RoleName(Role role);

}  // namespace vell::toolkit::access
