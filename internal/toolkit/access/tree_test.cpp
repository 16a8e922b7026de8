// Diff on small trees: what each kind of change between two trees is reported as.
#include "internal/toolkit/access/tree.hpp"

#include <gtest/gtest.h>

namespace vell::toolkit::access {
namespace {

using Kind = ChangeKind;

// Text, bounds and states keep their defaults, so two leaves differ only in what is passed here.
Node Leaf(std::string id, std::string name = "", Role role = Role::Label) {
  Node n;
  n.Id = std::move(id);
  n.Role = role;
  n.Name = std::move(name);
  return n;
}

Node Parent(std::string id, std::vector<Node> children) {
  Node n = Leaf(std::move(id), "", Role::StatusBar);
  n.Children = std::move(children);
  return n;
}

Node Frame(std::vector<Node> children) {
  Node n = Leaf("frame", "Vell", Role::Frame);
  n.Children = std::move(children);
  return n;
}

TEST(Diff, SameTreeNoChanges) {
  const Node t = Frame({Parent("bar", {Leaf("a", "A"), Leaf("b", "B")})});
  EXPECT_TRUE(Diff(t, t).empty());
}

TEST(Diff, EachPropertyIsItsOwnChangeAtItsPath) {
  const Node before = Frame({Parent("bar", {Leaf("a", "A")})});
  // Each case edits one field of a fresh copy of `before`, so exactly one kind of change may come
  // out. The lambdas capture nothing, which lets them be plain function pointers.
  struct Case {
    const char* what;
    void (*change)(Node&);
    Kind kind;
  } cases[] = {
      {"name", [](Node& n) { n.Name = "Z"; }, Kind::NameChanged},
      {"text", [](Node& n) { n.Text = "t"; }, Kind::TextChanged},
      {"shown", [](Node& n) { n.ShownText = "A..."; }, Kind::ShownTextChanged},
      {"bounds", [](Node& n) { n.BoundsPx.W = 5; }, Kind::BoundsChanged},
      {"states", [](Node& n) { n.States = Visible; }, Kind::StatesChanged},
  };
  for (const Case& c : cases) {
    Node after = before;
    c.change(after.Children[0].Children[0]);
    if (c.kind == Kind::TextChanged) {
      // Gaining a text makes another kind of object: it is replaced, not changed.
      EXPECT_EQ(Diff(before, after), (std::vector<Change>{{Kind::ChildRemoved, {"bar"}, "a", 0},
                                                          {Kind::ChildAdded, {"bar"}, "a", 0}}));
      continue;
    }
    EXPECT_EQ(Diff(before, after), (std::vector<Change>{{c.kind, {"bar", "a"}, "", 0}})) << c.what;
  }
  // TextChanged needs a text on both sides, so it gets its own pair of trees.
  Node withText = before;
  withText.Children[0].Children[0].Text = "old";
  Node newText = withText;
  newText.Children[0].Children[0].Text = "new";
  EXPECT_EQ(Diff(withText, newText),
            (std::vector<Change>{{Kind::TextChanged, {"bar", "a"}, "", 0}}));
}

TEST(Diff, RemovalsFromTheLastThenAdditionsFromTheFirst) {
  const Node before = Frame({Leaf("a"), Leaf("b"), Leaf("c"), Leaf("d")});
  const Node after = Frame({Leaf("x"), Leaf("a"), Leaf("c"), Leaf("y")});
  // a and c are kept, at old indexes 0 and 2. Removing d at 3 first leaves b at 1; then x goes in
  // at 0, and y at 3 lands after x, a and c.
  EXPECT_EQ(Diff(before, after), (std::vector<Change>{{Kind::ChildRemoved, {}, "d", 3},
                                                      {Kind::ChildRemoved, {}, "b", 1},
                                                      {Kind::ChildAdded, {}, "x", 0},
                                                      {Kind::ChildAdded, {}, "y", 3}}));
}

TEST(Diff, MovedOrChangedKindIsRemovedAndAddedAgain) {
  const Node before = Frame({Leaf("a"), Leaf("b")});
  // b comes first in the new order and is kept, so a, now behind it, is the one that counts as
  // moved.
  EXPECT_EQ(
      Diff(before, Frame({Leaf("b"), Leaf("a")})),
      (std::vector<Change>{{Kind::ChildRemoved, {}, "a", 0}, {Kind::ChildAdded, {}, "a", 1}}));
  // The id and the place are the same, but the new role alone makes it another object.
  EXPECT_EQ(
      Diff(before, Frame({Leaf("a"), Leaf("b", "", Role::Icon)})),
      (std::vector<Change>{{Kind::ChildRemoved, {}, "b", 1}, {Kind::ChildAdded, {}, "b", 1}}));
}

TEST(Diff, RepeatedIdsAreMatchedByOccurrence) {
  EXPECT_EQ(SiblingKeys({Leaf("x"), Leaf("y"), Leaf("x"), Leaf("x")}),
            (std::vector<std::string>{"x", "y", "x#2", "x#3"}));
  // The second x is matched as "x#2", and the path carries that key rather than the bare id.
  const Node before = Frame({Leaf("x", "1"), Leaf("x", "2")});
  const Node after = Frame({Leaf("x", "1"), Leaf("x", "3")});
  EXPECT_EQ(Diff(before, after), (std::vector<Change>{{Kind::NameChanged, {"x#2"}, "", 0}}));
}

TEST(Diff, ChangesBelowAParentComeAfterItsChildEvents) {
  const Node before = Frame({Parent("bar", {Leaf("a", "A")}), Leaf("gone")});
  Node after = Frame({Parent("bar", {Leaf("a", "B")})});
  // The root changes as well, to show the full order: its own property with an empty path, then
  // its removed child, and last the name two levels down.
  after.BoundsPx.W = 10;
  EXPECT_EQ(Diff(before, after), (std::vector<Change>{{Kind::BoundsChanged, {}, "", 0},
                                                      {Kind::ChildRemoved, {}, "gone", 1},
                                                      {Kind::NameChanged, {"bar", "a"}, "", 0}}));
}

}  // namespace
}  // namespace vell::toolkit::access
