// Diff: matches children by key, level by level, and lists what changed.
#include "internal/toolkit/access/tree.hpp"

#include <map>

namespace vell::toolkit::access {

// Turns two accessible trees into an ordered list of changes, and prints a tree as text. Diff
// starts a recursion that shares one path and one output list between its levels. At each level
// the node's own differences come first, then its children are paired by SiblingKeys and SameKind,
// and unpaired ones become removals and additions. Only paired children are descended into, so an
// added or removed subtree is reported as a single change.
bool SameKind(const Node& a, const Node& b) {
  return a.Role == b.Role && a.Text.has_value() == b.Text.has_value();
}

std::vector<std::string> SiblingKeys(const std::vector<Node>& children) {
  std::vector<std::string> keys;
  keys.reserve(children.size());
  std::map<std::string, int> seen;
  for (const Node& child : children) {
    // The count starts at 1, so ids a, b, a give the keys a, b, a#2.
    const int n = ++seen[child.Id];
    keys.push_back(n == 1 ? child.Id : child.Id + "#" + std::to_string(n));
  }
  return keys;
}

namespace {

void diffNode(const Node& before, const Node& after, std::vector<std::string>& path,
              std::vector<Change>& out) {
  // Each change copies the path as it stands, so later pushes and pops don't alter it.
  auto changed = [&](ChangeKind kind) { out.push_back({kind, path, "", 0}); };
  if (before.Name != after.Name) changed(ChangeKind::NameChanged);
  if (before.Description != after.Description) changed(ChangeKind::DescriptionChanged);
  if (before.Text != after.Text) changed(ChangeKind::TextChanged);
  if (before.ShownText != after.ShownText || before.CharBoxesPx != after.CharBoxesPx) {
    changed(ChangeKind::ShownTextChanged);
  }
  if (before.BoundsPx != after.BoundsPx) changed(ChangeKind::BoundsChanged);
  if (before.States != after.States) changed(ChangeKind::StatesChanged);

  const std::vector<std::string> oldKeys = SiblingKeys(before.Children);
  const std::vector<std::string> newKeys = SiblingKeys(after.Children);
  std::map<std::string, std::size_t> oldIndex;
  for (std::size_t i = 0; i < oldKeys.size(); ++i) oldIndex[oldKeys[i]] = i;
  // Kept: same key and kind, in the same order as before (a child found before one already
  // kept has moved).
  std::vector<std::size_t> keptOld(newKeys.size(), SIZE_MAX);
  std::vector<bool> oldKept(oldKeys.size(), false);
  std::size_t lastKept = 0;
  bool anyKept = false;
  for (std::size_t j = 0; j < newKeys.size(); ++j) {
    auto it = oldIndex.find(newKeys[j]);
    if (it == oldIndex.end()) continue;
    const std::size_t i = it->second;
    // A child whose kind changed stays unmarked on both sides, so its key is both removed and
    // added.
    if (!SameKind(before.Children[i], after.Children[j])) continue;
    // Old a, b, c against new c, a, b: c is kept first at old index 2, so a (0) and b (1) count as
    // moved.
    if (anyKept && i < lastKept) continue;
    keptOld[j] = i;
    oldKept[i] = true;
    lastKept = i;
    anyKept = true;
  }
  // Going from the last, each index still holds once the later removals are applied. In that
  // example b leaves at 1, then a at 0.
  for (std::size_t i = oldKeys.size(); i-- > 0;) {
    if (!oldKept[i]) out.push_back({ChangeKind::ChildRemoved, path, oldKeys[i], i});
  }
  // Ascending order makes each index right on insertion: to the remaining c, a is added at 1 and b
  // at 2.
  for (std::size_t j = 0; j < newKeys.size(); ++j) {
    if (keptOld[j] == SIZE_MAX) out.push_back({ChangeKind::ChildAdded, path, newKeys[j], j});
  }
  for (std::size_t j = 0; j < newKeys.size(); ++j) {
    if (keptOld[j] == SIZE_MAX) continue;
    // A kept child has the same key in both trees, so the path names it in either.
    path.push_back(newKeys[j]);
    diffNode(before.Children[keptOld[j]], after.Children[j], path, out);
    path.pop_back();
  }
}

}  // namespace

std::vector<Change> Diff(const Node& before, const Node& after) {
  std::vector<Change> out;
  std::vector<std::string> path;
  // The path starts empty, so a change to the root itself carries an empty path.
  diffNode(before, after, path, out);
  return out;
}

const char* RoleName(Role role) {
  switch (role) {
    case Role::Application:
      return "application";
    case Role::Frame:
      return "frame";
    case Role::StatusBar:
      return "status bar";
    case Role::Label:
      return "label";
    case Role::Icon:
      return "icon";
    case Role::List:
      return "list";
    case Role::ListItem:
      return "list item";
    case Role::PushButton:
      return "push button";
  }
  // Reached only by a value outside the enumerators.
  return "unknown";
}

namespace {

void describe(const Node& n, int depth, std::string& out) {
  out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + RoleName(n.Role) + " \"" + n.Name +
         "\"";
  if (!n.Description.empty()) out += " (" + n.Description + ")";
  if (n.Text) out += " text=\"" + *n.Text + "\"";
  if (!n.ShownText.empty()) out += " shown=\"" + n.ShownText + "\"";
  out += " @" + std::to_string(n.BoundsPx.X) + "," + std::to_string(n.BoundsPx.Y) + " " +
         std::to_string(n.BoundsPx.W) + "x" + std::to_string(n.BoundsPx.H);
  for (auto [bit, name] : {std::pair{Visible, "visible"},
                           {Showing, "showing"},
                           {Enabled, "enabled"},
                           {Selected, "selected"},
                           {Focusable, "focusable"}}) {
    if (n.States & bit) out += std::string(" ") + name;
  }
  out += "\n";
  for (const Node& child : n.Children) describe(child, depth + 1, out);
}

}  // namespace

std::string Describe(const Node& node) {
  std::string out;
  describe(node, 0, out);
  return out;
}

}  // namespace vell::toolkit::access
