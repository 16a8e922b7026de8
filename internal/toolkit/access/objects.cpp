// The ATK side of the tree: GObject types (a plain node for the application, a box with
// AtkComponent, and boxes that add AtkWindow for the frame, AtkText for texts, AtkImage for
// icons), the entries that tie each object to its node, and Apply, which reconciles the
// entries with a new tree and emits the signals of its diff.
#include "internal/toolkit/access/objects.hpp"

#include "internal/toolkit/access/text_units.hpp"

#include <atk/atk.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace vell::toolkit::access {

// One node's object. An entry owns a reference to its object; the object points back at its
// entry until the entry goes, after which it answers as a defunct object (atk-bridge may
// hold it a little longer).
struct Entry {
  // Borrowed: gives the object's callbacks the window origin, the focus flag and the whole tree.
  Objects::Impl* owner = nullptr;
  // Borrowed from the tree that Impl::app holds. Apply points it into the new tree before the old
  // one is freed.
  const Node* node = nullptr;
  // Set by reconcile on entries it keeps; makeEntry leaves it null. Once Apply returns, the tree
  // it points into is gone, so it must not be read outside Apply.
  const Node* before = nullptr;  // during Apply: the node this entry had in the last tree
  Entry* parent = nullptr;
  // The key SiblingKeys gave this node among its siblings: reconcile matches old and new children
  // by it, and find follows a path of such keys. Empty for the application.
  std::string key;
  std::vector<std::unique_ptr<Entry>> children;
  // The reference g_object_new returned, given back by the destructor.
  AtkObject* object = nullptr;
  ~Entry();
};

}  // namespace vell::toolkit::access

namespace {

using vell::toolkit::access::Entry;
using vell::toolkit::access::Node;
using vell::toolkit::access::Rect;
using vell::toolkit::access::Role;
using vell::toolkit::access::TextAttribute;
using vell::toolkit::access::TextSpan;
using vell::toolkit::access::TextUnit;

}  // namespace

extern "C" {

// The instance of every type here starts with this one, as GObject wants the parent instance
// first. GObject allocates it as raw zeroed memory and runs no C++ constructor or destructor, so
// it may hold only plain members such as this unowned pointer.
struct VellNode {
  AtkObject parent_instance;
  Entry* entry;
};
struct VellNodeClass {
  AtkObjectClass parent_class;
};
// Adds no data: the type exists to carry AtkComponent, which the text, frame and icon types then
// inherit from it.
struct VellBox {
  VellNode parent_instance;
};
struct VellBoxClass {
  VellNodeClass parent_class;
};
struct VellTextBox {
  VellBox parent_instance;
};
struct VellTextBoxClass {
  VellBoxClass parent_class;
};
struct VellFrame {
  VellBox parent_instance;
};
struct VellFrameClass {
  VellBoxClass parent_class;
};
struct VellIcon {
  VellBox parent_instance;
};
struct VellIconClass {
  VellBoxClass parent_class;
};

// Declared ahead because the type macros below name them; they are defined at the end, after the
// functions they install.
static void vell_box_component_init(AtkComponentIface* iface);
static void vell_text_box_text_init(AtkTextIface* iface);
static void vell_frame_window_init(AtkWindowIface* iface);
static void vell_icon_image_init(AtkImageIface* iface);

// Each macro defines a get_type function and declares the init and class_init functions found at
// the end. The parent types come first, since the derived ones call their get_type functions.
G_DEFINE_TYPE(VellNode, vell_node, ATK_TYPE_OBJECT)
G_DEFINE_TYPE_WITH_CODE(VellBox, vell_box, vell_node_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, vell_box_component_init))
G_DEFINE_TYPE_WITH_CODE(VellTextBox, vell_text_box, vell_box_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, vell_text_box_text_init))
G_DEFINE_TYPE_WITH_CODE(VellFrame, vell_frame, vell_box_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_WINDOW, vell_frame_window_init))
G_DEFINE_TYPE_WITH_CODE(VellIcon, vell_icon, vell_box_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_IMAGE, vell_icon_image_init))

}  // extern "C"

namespace vell::toolkit::access {

struct Objects::Impl {
  std::string appName;
  std::function<frame::Point()> windowOrigin;
  // Declared before appEntry and so destroyed after it: the entries, which point into this tree,
  // go first.
  std::unique_ptr<Node> app;  // the application node; its one child is the tree's root
  std::unique_ptr<Entry> appEntry;
  bool active = false;  // the window has the keyboard focus

  // Null until the first Apply gives the application its one child.
  Entry* frame() const {
    return appEntry->children.empty() ? nullptr : appEntry->children[0].get();
  }
  // The node that has the focus while the window has it: the tree's first focusable one.
  Entry* focusable() const;
  // The result is to be subtracted from window pixels to get `coords`, or added to a point in
  // `coords` to get window pixels.
  frame::Point toWindow(const Entry& entry, AtkCoordType coords) const;

  // Makes objects for a whole subtree. `node` has to stay at its address for as long as the entry
  // points at it.
  std::unique_ptr<Entry> makeEntry(const Node& node, Entry* parent, std::string key);
  // Points `entry` and its subtree at `node`, keeping the children that `kept` allows and
  // moving the others to `dropped`.
  void reconcile(
      Entry& entry, const Node& node, std::vector<std::string>& path,
      const std::set<std::pair<std::vector<std::string>, std::string>>& added,
      std::map<std::pair<std::vector<std::string>, std::string>, std::unique_ptr<Entry>>& dropped);
  // Follows sibling keys down from the application; an empty path gives the application itself, an
  // unknown key null.
  Entry* find(const std::vector<std::string>& path) const;
  AtkRectangle screenBounds(const Node& node) const;
};

namespace {

// The cast holds for each type here, as a VellNode lies at the start of their instances. Null once
// the entry is gone, so callers check it before using it.
Entry* EntryOf(gpointer object) { return reinterpret_cast<VellNode*>(object)->entry; }

// A null node means a defunct object; a live entry has a node from makeEntry on.
const Node* NodeOf(gpointer object) {
  const Entry* entry = EntryOf(object);
  return entry != nullptr ? entry->node : nullptr;
}

// Without a default case, a compiler that warns about unhandled enum values can point at a Role
// added later. The return after the switch covers values outside the enum.
AtkRole ToAtkRole(Role role) {
  switch (role) {
    case Role::Application:
      return ATK_ROLE_APPLICATION;
    case Role::Frame:
      return ATK_ROLE_FRAME;
    case Role::StatusBar:
      return ATK_ROLE_STATUSBAR;
    case Role::Label:
      return ATK_ROLE_LABEL;
    case Role::Icon:
      return ATK_ROLE_ICON;
    case Role::List:
      return ATK_ROLE_LIST;
    case Role::ListItem:
      return ATK_ROLE_LIST_ITEM;
    case Role::PushButton:
      return ATK_ROLE_PUSH_BUTTON;
  }
  return ATK_ROLE_UNKNOWN;
}

// The ATK states of a node's state bits.
std::vector<AtkStateType> AtkStates(States states) {
  // One bit may give two ATK states, and StatesChanged in Apply compares these lists, so losing
  // Enabled is told as both ENABLED and SENSITIVE going off. ACTIVE and FOCUSED are not here: they
  // follow the window's focus, not the node's bits.
  std::vector<AtkStateType> out;
  if (states & Visible) out.push_back(ATK_STATE_VISIBLE);
  if (states & Showing) out.push_back(ATK_STATE_SHOWING);
  if (states & Enabled) {
    out.push_back(ATK_STATE_ENABLED);
    out.push_back(ATK_STATE_SENSITIVE);
  }
  if (states & Selected) {
    out.push_back(ATK_STATE_SELECTABLE);
    out.push_back(ATK_STATE_SELECTED);
  }
  if (states & Focusable) out.push_back(ATK_STATE_FOCUSABLE);
  return out;
}

// ---- AtkObject ----

const gchar* NodeName(AtkObject* object) {
  // The string stays the node's: the pointer holds only until a later Apply replaces the tree.
  const Node* node = NodeOf(object);
  return node != nullptr ? node->Name.c_str() : nullptr;
}

// Borrowed, with no reference added, unlike NodeRefChild. The application has no parent and gives
// null.
AtkObject* NodeParent(AtkObject* object) {
  const Entry* entry = EntryOf(object);
  return entry != nullptr && entry->parent != nullptr ? entry->parent->object : nullptr;
}

gint NodeChildCount(AtkObject* object) {
  const Entry* entry = EntryOf(object);
  return entry != nullptr ? static_cast<gint>(entry->children.size()) : 0;
}

AtkObject* NodeRefChild(AtkObject* object, gint i) {
  const Entry* entry = EntryOf(object);
  if (entry == nullptr || i < 0 || static_cast<std::size_t>(i) >= entry->children.size()) {
    return nullptr;
  }
  // The caller owns this reference and gives it back, so the child object may outlive its entry.
  return ATK_OBJECT(g_object_ref(entry->children[static_cast<std::size_t>(i)]->object));
}

// Searches the parent's present children. A dropped entry still has its parent pointer while Apply
// sends the signals, but is no longer among those children, and gets -1.
gint NodeIndexInParent(AtkObject* object) {
  const Entry* entry = EntryOf(object);
  if (entry == nullptr || entry->parent == nullptr) return -1;
  const auto& siblings = entry->parent->children;
  for (std::size_t i = 0; i < siblings.size(); ++i) {
    if (siblings[i].get() == entry) return static_cast<gint>(i);
  }
  return -1;
}

AtkRole NodeRole(AtkObject* object) {
  const Node* node = NodeOf(object);
  return node != nullptr ? ToAtkRole(node->Role) : ATK_ROLE_INVALID;
}

// A new set the caller owns. A defunct object has the DEFUNCT state alone.
AtkStateSet* NodeStateSet(AtkObject* object) {
  AtkStateSet* set = atk_state_set_new();
  const Node* node = NodeOf(object);
  if (node == nullptr) {
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  for (AtkStateType state : AtkStates(node->States)) atk_state_set_add_state(set, state);
  const Entry* entry = EntryOf(object);
  // Read from the flag at each call, so a frame made after SetActive(true) is active from its
  // first query. With the window inactive, neither ACTIVE nor FOCUSED is reported.
  if (entry->owner->active) {
    if (node->Role == Role::Frame) atk_state_set_add_state(set, ATK_STATE_ACTIVE);
    if (entry == entry->owner->focusable()) atk_state_set_add_state(set, ATK_STATE_FOCUSED);
  }
  return set;
}

const gchar* NodeDescription(AtkObject* object) {
  const Node* node = NodeOf(object);
  return node != nullptr ? node->Description.c_str() : nullptr;
}

// The text as drawn, where it is not the name.
AtkAttributeSet* NodeAttributes(AtkObject* object) {
  const Node* node = NodeOf(object);
  if (node == nullptr || node->ShownText.empty()) return nullptr;
  // The caller frees the list with atk_attribute_set_free, which calls g_free on the struct and
  // both strings, so all three come from GLib's allocator.
  auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
  attribute->name = g_strdup("shown-text");
  attribute->value = g_strdup(node->ShownText.c_str());
  return g_slist_append(nullptr, attribute);
}

// ---- AtkComponent ----

// A box in window pixels as `coords` has it, for a part of `entry`.
Rect InCoords(const Entry& entry, Rect box, AtkCoordType coords) {
  // With the window at (100, 50) on the screen, toWindow gives (-100, -50) for screen coordinates,
  // and a box at (10, 20) comes out at (110, 70). Only the corner moves; the size stays.
  const frame::Point origin = entry.owner->toWindow(entry, coords);
  box.X -= origin.X;
  box.Y -= origin.Y;
  return box;
}

// Callers may leave out what they do not want: IconPosition passes no size and IconSize no
// position.
void PutRect(const Rect& box, gint* x, gint* y, gint* width, gint* height) {
  if (x != nullptr) *x = static_cast<gint>(box.X);
  if (y != nullptr) *y = static_cast<gint>(box.Y);
  if (width != nullptr) *width = static_cast<gint>(box.W);
  if (height != nullptr) *height = static_cast<gint>(box.H);
}

void BoxExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                AtkCoordType coords) {
  const Entry* entry = EntryOf(component);
  Rect box;
  if (entry != nullptr) box = InCoords(*entry, entry->node->BoundsPx, coords);
  PutRect(box, x, y, width, height);
}

// Focus is not moved from the accessibility side: the request is answered as not done.
gboolean BoxGrabFocus(AtkComponent*) { return FALSE; }

// The frame is the one node in the window layer; a defunct object falls to the widget layer.
AtkLayer BoxLayer(AtkComponent* component) {
  const Node* node = NodeOf(component);
  return node != nullptr && node->Role == Role::Frame ? ATK_LAYER_WINDOW : ATK_LAYER_WIDGET;
}

// ---- AtkText ----

const char* TextOf(gpointer object) {
  // Gives an empty string, not null, for a defunct object or a node without text, so the text
  // functions below need no check of their own. The pointer is into the node and holds until the
  // tree is replaced.
  const Node* node = NodeOf(object);
  return node != nullptr && node->Text ? node->Text->c_str() : "";
}

// One element for each character, so that an index here is the same as an ATK text offset. Text
// has to be valid UTF-8: g_utf8_next_char steps by what the lead byte says and does not check the
// rest.
std::u32string CodePointsOf(gpointer object) {
  std::u32string out;
  for (const char* p = TextOf(object); *p != '\0'; p = g_utf8_next_char(p)) {
    out.push_back(g_utf8_get_char(p));
  }
  return out;
}

// In characters, not bytes, as all ATK offsets are: "é" counts 1 though it takes two bytes.
gint TextLength(AtkText* text) { return static_cast<gint>(g_utf8_strlen(TextOf(text), -1)); }

gchar* TextBetween(AtkText* text, gint start, gint end) {
  const gint length = TextLength(text);
  // A negative end means the end of the text. Clamping start to the corrected end keeps the range
  // in order: for "hello", 2 to -1 gives "llo", and 9 to -1 becomes 5 to 5, an empty string. The
  // result is newly allocated and the caller's to free.
  if (end < 0 || end > length) end = length;
  start = std::clamp(start, 0, end);
  return g_utf8_substring(TextOf(text), start, end);
}

gunichar TextCharacterAt(AtkText* text, gint offset) {
  // Checked before the offset is turned into a pointer, since g_utf8_offset_to_pointer does not
  // stop at the end of the string.
  if (offset < 0 || offset >= TextLength(text)) return 0;
  return g_utf8_get_char(g_utf8_offset_to_pointer(TextOf(text), offset));
}

// There is no caret to follow: the offset is fixed at 0, and a request to move it is refused.
gint TextCaret(AtkText*) { return 0; }
gboolean TextSetCaret(AtkText*, gint) { return FALSE; }

// The shared end of the four offset queries below: hands back the span's bounds, either of which
// the caller may leave out, and a new copy of its text.
gchar* SpanText(AtkText* text, TextSpan span, gint* start, gint* end) {
  if (start != nullptr) *start = span.Start;
  if (end != nullptr) *end = span.End;
  return TextBetween(text, span.Start, span.End);
}

TextUnit UnitOfBoundary(AtkTextBoundary boundary) {
  switch (boundary) {
    case ATK_TEXT_BOUNDARY_CHAR:
      return TextUnit::Char;
    case ATK_TEXT_BOUNDARY_WORD_START:
      return TextUnit::WordStart;
    case ATK_TEXT_BOUNDARY_WORD_END:
      return TextUnit::WordEnd;
    case ATK_TEXT_BOUNDARY_SENTENCE_START:
      return TextUnit::SentenceStart;
    case ATK_TEXT_BOUNDARY_SENTENCE_END:
      return TextUnit::SentenceEnd;
    case ATK_TEXT_BOUNDARY_LINE_START:
      return TextUnit::LineStart;
    case ATK_TEXT_BOUNDARY_LINE_END:
      return TextUnit::LineEnd;
  }
  return TextUnit::Char;
}

// A granularity does not say at which side a unit is cut, so the start variants are used; a
// paragraph is treated as a line.
TextUnit UnitOfGranularity(AtkTextGranularity granularity) {
  switch (granularity) {
    case ATK_TEXT_GRANULARITY_CHAR:
      return TextUnit::Char;
    case ATK_TEXT_GRANULARITY_WORD:
      return TextUnit::WordStart;
    case ATK_TEXT_GRANULARITY_SENTENCE:
      return TextUnit::SentenceStart;
    case ATK_TEXT_GRANULARITY_LINE:
    case ATK_TEXT_GRANULARITY_PARAGRAPH:
      return TextUnit::LineStart;
  }
  return TextUnit::Char;
}

gchar* TextAtOffset(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
  // The text is decoded anew at each call, so the span fits the node's present text and nothing
  // has to be refreshed after an Apply.
  return SpanText(text, UnitAt(CodePointsOf(text), offset, UnitOfBoundary(boundary)), start, end);
}

gchar* TextBeforeOffset(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start,
                        gint* end) {
  return SpanText(text, UnitBefore(CodePointsOf(text), offset, UnitOfBoundary(boundary)), start,
                  end);
}

gchar* TextAfterOffset(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start,
                       gint* end) {
  return SpanText(text, UnitAfter(CodePointsOf(text), offset, UnitOfBoundary(boundary)), start,
                  end);
}

gchar* TextStringAt(AtkText* text, gint offset, AtkTextGranularity granularity, gint* start,
                    gint* end) {
  return SpanText(text, UnitAt(CodePointsOf(text), offset, UnitOfGranularity(granularity)), start,
                  end);
}

// Where character `offset` is drawn, in window pixels: its own box, or the node's where the
// tree gives no boxes; none outside the text.
std::optional<Rect> CharBox(const Node& node, gint offset) {
  const auto count = static_cast<gint>(g_utf8_strlen(node.Text.value_or("").c_str(), -1));
  if (offset < 0 || offset >= count) return std::nullopt;
  // Boxes are used only when there is exactly one for each character. With 5 characters and 5
  // boxes, offset 2 gives the third box; with 5 characters and no boxes, any offset from 0 to 4
  // gives the whole node's box, and 5 gives none.
  if (node.CharBoxesPx.size() != static_cast<std::size_t>(count)) return node.BoundsPx;
  return node.CharBoxesPx[static_cast<std::size_t>(offset)];
}

void TextCharacterExtents(AtkText* text, gint offset, gint* x, gint* y, gint* width, gint* height,
                          AtkCoordType coords) {
  const Entry* entry = EntryOf(text);
  const std::optional<Rect> box = entry != nullptr ? CharBox(*entry->node, offset) : std::nullopt;
  // `box` is set only when there is an entry, so the entry may be dereferenced on that side.
  PutRect(box ? InCoords(*entry, *box, coords) : Rect{}, x, y, width, height);
}

void TextRangeExtents(AtkText* text, gint start, gint end, AtkCoordType coords,
                      AtkTextRectangle* rect) {
  const Entry* entry = EntryOf(text);
  std::optional<Rect> all;
  // `end` is exclusive. A start below 0 begins at the first character, and an end past the text
  // stops at the first offset without a box.
  for (gint i = std::max(start, 0); entry != nullptr && i < end; ++i) {
    const std::optional<Rect> box = CharBox(*entry->node, i);
    if (!box) break;
    if (!all) {
      all = box;
      continue;
    }
    // Grows the box to hold both. Corners are compared, not sizes: {10, 0, 8, 16} and {18, 0, 6,
    // 16} have right edges 18 and 24, which gives {10, 0, 14, 16}.
    const std::int64_t minX = std::min(all->X, box->X), minY = std::min(all->Y, box->Y);
    const std::int64_t maxX = std::max(all->X + all->W, box->X + box->W);
    const std::int64_t maxY = std::max(all->Y + all->H, box->Y + box->H);
    all = Rect{minX, minY, maxX - minX, maxY - minY};
  }
  if (rect == nullptr) return;
  // Converted once, after joining in window pixels. A set `all` also means there was an entry, as
  // the loop does not run without one.
  const Rect box = all ? InCoords(*entry, *all, coords) : Rect{};
  PutRect(box, &rect->x, &rect->y, &rect->width, &rect->height);
}

gint TextOffsetAtPoint(AtkText* text, gint x, gint y, AtkCoordType coords) {
  const Entry* entry = EntryOf(text);
  if (entry == nullptr) return -1;
  const frame::Point origin = entry->owner->toWindow(*entry, coords);
  // The point goes the other way from InCoords, so the origin is added: with the window at x 100,
  // screen x 115 becomes 115 + -100 = 15.
  const std::int64_t windowX = x + origin.X, windowY = y + origin.Y;
  const gint count = TextLength(text);
  for (gint i = 0; i < count; ++i) {
    // Always holds a value here, because `i` stays below the count CharBox checks against.
    const Rect box = *CharBox(*entry->node, i);
    // Right and bottom edges are outside, so for boxes 10 to 18 and 18 to 26, x 18 belongs to the
    // second. Where the characters share the node's box, a point inside it gives offset 0, the
    // first to match.
    if (windowX >= box.X && windowX < box.X + box.W && windowY >= box.Y &&
        windowY < box.Y + box.H) {
      return i;
    }
  }
  return -1;
}

// Builds a new list for the caller to free, in the order the node has its attributes; null when it
// has none.
AtkAttributeSet* Attributes(const Node& node) {
  AtkAttributeSet* set = nullptr;
  for (const TextAttribute& a : node.TextAttributes) {
    auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
    attribute->name = g_strdup(a.Name.c_str());
    attribute->value = g_strdup(a.Value.c_str());
    set = g_slist_append(set, attribute);
  }
  return set;
}

// The whole text is one run.
AtkAttributeSet* TextRunAttributes(AtkText* text, gint offset, gint* start, gint* end) {
  const gint length = TextLength(text);
  const Node* node = NodeOf(text);
  // The offset just past the last character counts as inside: with 5 characters, 0 to 5 give the
  // run 0 to 5, and 6 gives -1 for both bounds and no attributes.
  const bool inside = node != nullptr && offset >= 0 && offset <= length;
  if (start != nullptr) *start = inside ? 0 : -1;
  if (end != nullptr) *end = inside ? length : -1;
  return inside ? Attributes(*node) : nullptr;
}

AtkAttributeSet* TextDefaultAttributes(AtkText* text) {
  const Node* node = NodeOf(text);
  return node != nullptr ? Attributes(*node) : nullptr;
}

gint TextSelectionCount(AtkText*) { return 0; }
// Matches the count of 0 above: no text, and bounds set all the same so that the caller reads no
// stale values.
gchar* TextSelection(AtkText*, gint, gint* start, gint* end) {
  if (start != nullptr) *start = 0;
  if (end != nullptr) *end = 0;
  return nullptr;
}

// ---- AtkImage ----

void IconPosition(AtkImage* image, gint* x, gint* y, AtkCoordType coords) {
  const Entry* entry = EntryOf(image);
  const Rect box = entry != nullptr ? InCoords(*entry, entry->node->BoundsPx, coords) : Rect{};
  PutRect(box, x, y, nullptr, nullptr);
}

void IconSize(AtkImage* image, gint* width, gint* height) {
  // A size is the same in each coordinate system, so it needs no conversion and no entry.
  const Node* node = NodeOf(image);
  PutRect(node != nullptr ? node->BoundsPx : Rect{}, nullptr, nullptr, width, height);
}

// What tells the picture from others of its name ("1 of 2"): a screen reader says it after
// the name.
const gchar* IconDescription(AtkImage* image) {
  const Node* node = NodeOf(image);
  return node != nullptr ? node->Description.c_str() : nullptr;
}

}  // namespace

Entry::~Entry() {
  if (object != nullptr) {
    // Cut before the reference is given back: another holder may keep the object alive, and its
    // callbacks would otherwise read a freed entry. The children go after this body, as members
    // do, each cutting its own object loose in the same way.
    reinterpret_cast<VellNode*>(object)->entry = nullptr;
    g_object_unref(object);
  }
}

Entry* Objects::Impl::focusable() const {
  // A depth-first walk in document order with an explicit stack. It runs anew at each call, so the
  // answer follows the present tree; null when nothing is focusable.
  std::vector<Entry*> pending = {appEntry.get()};
  while (!pending.empty()) {
    Entry* entry = pending.back();
    pending.pop_back();
    if ((entry->node->States & Focusable) != 0) return entry;
    // Pushed last to first, so that the first child is popped next and its whole subtree is
    // searched before its siblings.
    for (auto it = entry->children.rbegin(); it != entry->children.rend(); ++it) {
      pending.push_back(it->get());
    }
  }
  return nullptr;
}

// Where the origin of `coords` is in window pixels.
frame::Point Objects::Impl::toWindow(const Entry& entry, AtkCoordType coords) const {
  if (coords == ATK_XY_SCREEN) {
    const frame::Point origin = windowOrigin();
    // Negated because this is the screen's origin seen from the window: with the window at (100,
    // 50), the screen's corner lies at (-100, -50).
    return {-origin.X, -origin.Y};
  }
  // The application has no box in the window, so a frame asked for parent coordinates gets window
  // ones, as does an entry without a parent. A child at x 40 in a parent at x 30 gets 10.
  if (coords == ATK_XY_PARENT && entry.parent != nullptr &&
      entry.parent->node->Role != Role::Application) {
    return {entry.parent->node->BoundsPx.X, entry.parent->node->BoundsPx.Y};
  }
  return {0, 0};
}

AtkRectangle Objects::Impl::screenBounds(const Node& node) const {
  // The origin is asked for each time, as the window may have moved. A node at (10, 20) in a
  // window at (100, 50) is at (110, 70).
  const frame::Point origin = windowOrigin();
  const Rect& b = node.BoundsPx;
  return {static_cast<gint>(origin.X + b.X), static_cast<gint>(origin.Y + b.Y),
          static_cast<gint>(b.W), static_cast<gint>(b.H)};
}

std::unique_ptr<Entry> Objects::Impl::makeEntry(const Node& node, Entry* parent, std::string key) {
  auto entry = std::make_unique<Entry>();
  entry->owner = this;
  entry->node = &node;
  entry->parent = parent;
  entry->key = std::move(key);
  // The order decides: a node with text gets the text type even when its role is Icon, and the
  // application gets the plain type, without AtkComponent. The type is fixed for the object's
  // life, so a node that needs another type needs a new object.
  const GType type = node.Role == Role::Application ? vell_node_get_type()
                     : node.Role == Role::Frame     ? vell_frame_get_type()
                     : node.Text                    ? vell_text_box_get_type()
                     : node.Role == Role::Icon      ? vell_icon_get_type()
                                                    : vell_box_get_type();
  entry->object = ATK_OBJECT(g_object_new(type, nullptr));
  // From here the callbacks work. The entry is on the heap, so this pointer stays right when its
  // unique_ptr moves between vectors and maps.
  reinterpret_cast<VellNode*>(entry->object)->entry = entry.get();
  if (!node.Id.empty()) atk_object_set_accessible_id(entry->object, node.Id.c_str());
  // reconcile uses the same function on the next tree, which is what makes keys comparable between
  // trees.
  const std::vector<std::string> keys = SiblingKeys(node.Children);
  for (std::size_t i = 0; i < node.Children.size(); ++i) {
    entry->children.push_back(makeEntry(node.Children[i], entry.get(), keys[i]));
  }
  return entry;
}

void Objects::Impl::reconcile(
    Entry& entry, const Node& node, std::vector<std::string>& path,
    const std::set<std::pair<std::vector<std::string>, std::string>>& added,
    std::map<std::pair<std::vector<std::string>, std::string>, std::unique_ptr<Entry>>& dropped) {
  // Saved before the node is replaced: Apply compares the two for the text and state signals.
  entry.before = entry.node;
  entry.node = &node;
  std::map<std::string, std::unique_ptr<Entry>> old;
  // The old children are taken out by key, so that they can be picked up in the new tree's order,
  // wherever they stood before.
  for (std::unique_ptr<Entry>& child : entry.children) old[child->key] = std::move(child);
  entry.children.clear();
  const std::vector<std::string> keys = SiblingKeys(node.Children);
  for (std::size_t i = 0; i < node.Children.size(); ++i) {
    auto it = old.find(keys[i]);
    // A key the diff lists as added gets a new object even if an old child has that key, as with a
    // node that gains a text and so changes type. The old child then stays in `old` and counts as
    // dropped. The second test gives any other unmatched child an object too.
    if (added.count({path, keys[i]}) != 0 || it == old.end()) {
      entry.children.push_back(makeEntry(node.Children[i], &entry, keys[i]));
      continue;
    }
    std::unique_ptr<Entry> kept = std::move(it->second);
    old.erase(it);
    // `path` names the entry being worked on, as in the diff, so a child's key is on it only
    // during that child's own pass.
    path.push_back(keys[i]);
    reconcile(*kept, node.Children[i], path, added, dropped);
    path.pop_back();
    entry.children.push_back(std::move(kept));
  }
  // What no new child took up. Kept alive under the parent's path and its own key, the pair by
  // which the ChildRemoved case looks it up.
  for (auto& [key, child] : old) dropped[{path, key}] = std::move(child);
}

Entry* Objects::Impl::find(const std::vector<std::string>& path) const {
  Entry* entry = appEntry.get();
  for (const std::string& key : path) {
    auto it = std::find_if(entry->children.begin(), entry->children.end(),
                           [&](const std::unique_ptr<Entry>& c) { return c->key == key; });
    if (it == entry->children.end()) return nullptr;
    entry = it->get();
  }
  return entry;
}

Objects::Objects(std::string appName, std::function<frame::Point()> windowOrigin)
    : impl_(std::make_unique<Impl>()) {
  impl_->appName = std::move(appName);
  impl_->windowOrigin = std::move(windowOrigin);
  impl_->app = std::make_unique<Node>();
  impl_->app->Role = Role::Application;
  impl_->app->Name = impl_->appName;
  // Made once and kept: reconcile changes this entry in place, so the application object is the
  // same for the life of Objects.
  impl_->appEntry = impl_->makeEntry(*impl_->app, nullptr, "");
}

Objects::~Objects() = default;

// Borrowed: the entry keeps the reference.
AtkObject* Objects::Application() const { return impl_->appEntry->object; }

void Objects::Apply(Node root) {
  // The copy carries over the application's own fields, so the diff finds no change there, only
  // below it. The new tree is built on the heap and later handed over by pointer, so the nodes the
  // entries point at do not move.
  auto app = std::make_unique<Node>(*impl_->app);
  app->Children.clear();
  app->Children.push_back(std::move(root));
  // Has to come before reconcile, which needs to know which children are to be made anew.
  const std::vector<Change> changes = Diff(*impl_->app, *app);

  std::set<std::pair<std::vector<std::string>, std::string>> added;
  for (const Change& c : changes) {
    if (c.Kind == ChangeKind::ChildAdded) added.insert({c.Path, c.Child});
  }
  std::map<std::pair<std::vector<std::string>, std::string>, std::unique_ptr<Entry>> dropped;
  const Entry* focusedBefore = impl_->focusable();
  // Only the address is kept, for the comparison at the end. It cannot be reused by a new object
  // meanwhile, as a replaced one is held in `dropped` until after that.
  const AtkObject* focusedObjectBefore = focusedBefore != nullptr ? focusedBefore->object : nullptr;
  std::vector<std::string> path;
  impl_->reconcile(*impl_->appEntry, *app, path, added, dropped);

  // Every object now answers from the new tree; what changed is told in the diff's order.
  for (const Change& c : changes) {
    Entry* entry = impl_->find(c.Path);
    // Paths are looked up in the new tree; a change at a path no longer there has no object to
    // tell it on.
    if (entry == nullptr) continue;
    AtkObject* object = entry->object;
    switch (c.Kind) {
      case ChangeKind::ChildRemoved: {
        // The removed object still has its entry and its old node here, so a listener that asks
        // about it during the signal gets its last name and role.
        auto it = dropped.find({c.Path, c.Child});
        if (it == dropped.end()) break;
        g_signal_emit_by_name(object, "children-changed::remove", static_cast<guint>(c.Index),
                              it->second->object);
        atk_object_notify_state_change(it->second->object, ATK_STATE_DEFUNCT, TRUE);
        break;
      }
      case ChangeKind::ChildAdded:
        // The index is a position in the new tree, where reconcile has already put the new child.
        if (c.Index < entry->children.size()) {
          g_signal_emit_by_name(object, "children-changed::add", static_cast<guint>(c.Index),
                                entry->children[c.Index]->object);
        }
        break;
      case ChangeKind::NameChanged:
        g_object_notify(G_OBJECT(object), "accessible-name");
        break;
      case ChangeKind::DescriptionChanged:
        g_object_notify(G_OBJECT(object), "accessible-description");
        break;
      case ChangeKind::TextChanged: {
        // Only between two texts: a node that gains or loses its text is another object.
        const std::string oldText = entry->before->Text.value_or("");
        const std::string newText = entry->node->Text.value_or("");
        // The whole text is replaced, with no search for a common part: "12:59" to "13:00" is a
        // removal of 5 characters at 0, then an insertion of 5 at 0. Lengths are in characters,
        // and an empty side sends nothing.
        if (!oldText.empty()) {
          g_signal_emit_by_name(object, "text-remove", 0,
                                static_cast<gint>(g_utf8_strlen(oldText.c_str(), -1)),
                                oldText.c_str());
        }
        if (!newText.empty()) {
          g_signal_emit_by_name(object, "text-insert", 0,
                                static_cast<gint>(g_utf8_strlen(newText.c_str(), -1)),
                                newText.c_str());
        }
        break;
      }
      case ChangeKind::ShownTextChanged:
        g_signal_emit_by_name(object, "visible-data-changed");
        break;
      case ChangeKind::BoundsChanged: {
        // The application object has no AtkComponent, and so no such signal to emit.
        if (!ATK_IS_COMPONENT(object)) break;
        AtkRectangle bounds = impl_->screenBounds(*entry->node);
        g_signal_emit_by_name(object, "bounds-changed", &bounds);
        break;
      }
      case ChangeKind::StatesChanged: {
        // States gone are told first, then states gained; one in both lists is not mentioned.
        const std::vector<AtkStateType> before = AtkStates(entry->before->States);
        const std::vector<AtkStateType> after = AtkStates(entry->node->States);
        for (AtkStateType state : before) {
          if (std::find(after.begin(), after.end(), state) == after.end()) {
            atk_object_notify_state_change(object, state, FALSE);
          }
        }
        for (AtkStateType state : after) {
          if (std::find(before.begin(), before.end(), state) == before.end()) {
            atk_object_notify_state_change(object, state, TRUE);
          }
        }
        break;
      }
    }
  }
  // The focus moves with its node when that is made anew.
  if (Entry* focused = impl_->focusable();
      impl_->active && focused != nullptr && focused->object != focusedObjectBefore) {
    // Sent only while the window is active. It also covers the first tree arriving after
    // SetActive(true), when SetActive had no frame to signal on.
    atk_object_notify_state_change(focused->object, ATK_STATE_FOCUSED, TRUE);
  }
  // The dropped entries go before the old tree they point into, which the next line frees. From
  // here their objects, if still held elsewhere, answer as defunct.
  dropped.clear();
  impl_->app = std::move(app);
}

void Objects::SetActive(bool active) {
  // A repeated call sends nothing, so each signal stands for a real change.
  if (active == impl_->active) return;
  // Set before any signal, so that a listener asking for the states during one already gets the
  // new answer.
  impl_->active = active;
  Entry* frame = impl_->frame();
  // No tree yet: the flag is kept, and NodeStateSet and Apply work from it once there is a frame.
  if (frame == nullptr) return;
  // As a desktop window does: the window's state, its activation, then its focused part.
  atk_object_notify_state_change(frame->object, ATK_STATE_ACTIVE, active);
  g_signal_emit_by_name(frame->object, active ? "activate" : "deactivate");
  if (Entry* focused = impl_->focusable()) {
    // Sent on loss too, with FALSE, though the node itself has not changed.
    atk_object_notify_state_change(focused->object, ATK_STATE_FOCUSED, active);
  }
}

}  // namespace vell::toolkit::access

extern "C" {

// Null until makeEntry ties the object to its entry; queried before that, it answers as defunct.
static void vell_node_init(VellNode* self) { self->entry = nullptr; }

// Set on the base class, so the derived types inherit these and their class_init functions stay
// empty. What is not set here keeps AtkObject's own behaviour.
static void vell_node_class_init(VellNodeClass* klass) {
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->get_name = vell::toolkit::access::NodeName;
  atk->get_parent = vell::toolkit::access::NodeParent;
  atk->get_n_children = vell::toolkit::access::NodeChildCount;
  atk->ref_child = vell::toolkit::access::NodeRefChild;
  atk->get_index_in_parent = vell::toolkit::access::NodeIndexInParent;
  atk->get_role = vell::toolkit::access::NodeRole;
  atk->ref_state_set = vell::toolkit::access::NodeStateSet;
  atk->get_attributes = vell::toolkit::access::NodeAttributes;
  atk->get_description = vell::toolkit::access::NodeDescription;
}

static void vell_box_init(VellBox*) {}
static void vell_box_class_init(VellBoxClass*) {}

static void vell_box_component_init(AtkComponentIface* iface) {
  iface->get_extents = vell::toolkit::access::BoxExtents;
  iface->get_layer = vell::toolkit::access::BoxLayer;
  iface->grab_focus = vell::toolkit::access::BoxGrabFocus;
}

static void vell_text_box_init(VellTextBox*) {}
static void vell_text_box_class_init(VellTextBoxClass*) {}

// The older boundary queries and the newer granularity one are both installed, and share the same
// span functions. Entries left out keep what ATK put there.
static void vell_text_box_text_init(AtkTextIface* iface) {
  iface->get_text = vell::toolkit::access::TextBetween;
  iface->get_character_count = vell::toolkit::access::TextLength;
  iface->get_character_at_offset = vell::toolkit::access::TextCharacterAt;
  iface->get_caret_offset = vell::toolkit::access::TextCaret;
  iface->get_string_at_offset = vell::toolkit::access::TextStringAt;
  iface->set_caret_offset = vell::toolkit::access::TextSetCaret;
  iface->get_text_at_offset = vell::toolkit::access::TextAtOffset;
  iface->get_text_before_offset = vell::toolkit::access::TextBeforeOffset;
  iface->get_text_after_offset = vell::toolkit::access::TextAfterOffset;
  iface->get_character_extents = vell::toolkit::access::TextCharacterExtents;
  iface->get_range_extents = vell::toolkit::access::TextRangeExtents;
  iface->get_offset_at_point = vell::toolkit::access::TextOffsetAtPoint;
  iface->get_run_attributes = vell::toolkit::access::TextRunAttributes;
  iface->get_default_attributes = vell::toolkit::access::TextDefaultAttributes;
  iface->get_n_selections = vell::toolkit::access::TextSelectionCount;
  iface->get_selection = vell::toolkit::access::TextSelection;
}

static void vell_frame_init(VellFrame*) {}
static void vell_frame_class_init(VellFrameClass*) {}
// The window's signals (activate, deactivate...) are the interface's own.
static void vell_frame_window_init(AtkWindowIface*) {}

static void vell_icon_init(VellIcon*) {}
static void vell_icon_class_init(VellIconClass*) {}

static void vell_icon_image_init(AtkImageIface* iface) {
  iface->get_image_position = vell::toolkit::access::IconPosition;
  iface->get_image_size = vell::toolkit::access::IconSize;
  iface->get_image_description = vell::toolkit::access::IconDescription;
}

}  // extern "C"
