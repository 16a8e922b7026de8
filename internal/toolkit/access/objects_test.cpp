// The ATK objects without a bus: what they answer for a tree, and which ATK signals a new
// tree makes them emit (heard the way atk-bridge hears them, through emission hooks).
#include "internal/toolkit/access/objects.hpp"

#include <atk/atk.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vell::toolkit::access {
namespace {

// Every box starts out visible, showing and enabled, with no Text, so its object does not offer
// AtkText; a test sets just the fields it is about.
Node Box(std::string id, Role role, std::string name, Rect bounds,
         std::vector<Node> children = {}) {
  Node n;
  n.Id = std::move(id);
  n.Role = role;
  n.Name = std::move(name);
  n.BoundsPx = bounds;
  n.States = Visible | Showing | Enabled;
  n.Children = std::move(children);
  return n;
}

// `text` becomes both the Name and the Text, so a label whose text changes reports a name change
// as well as a text change.
Node TextBox(std::string id, std::string text, Rect bounds, std::string shown = "") {
  // `text` is copied here because the next line moves from it.
  Node n = Box(std::move(id), Role::Label, text, bounds);
  n.Text = std::move(text);
  n.ShownText = std::move(shown);
  return n;
}

// A frame with a status bar (a long name shortened, an icon) and a bottom bar.
Node Screen(std::int64_t heightPx, std::string name = "a_long_file_name.txt") {
  // Only the frame's height and the bottom bar's position depend on `heightPx`: at 844 the bar
  // sits at y 810, at 900 at y 866. The status bar keeps its place, which lets a test tell moved
  // nodes from unmoved ones.
  return Box("frame", Role::Frame, "Vell", {0, 0, 390, heightPx},
             {Box("status", Role::StatusBar, "", {10, 10, 370, 80},
                  {TextBox("status/filename", name, {46, 12, 120, 19}, "a_long...")}),
              Box("bottom", Role::StatusBar, "", {10, heightPx - 34, 370, 24},
                  {TextBox("bottom/cursor", "Ln 47, Col 12", {18, heightPx - 34, 85, 19})})});
}

// Returns a borrowed pointer, good only while the tree keeps that node. A test that looks at an
// object after its node has gone must take a reference of its own first.
AtkObject* Child(AtkObject* parent, int i) {
  AtkObject* child = atk_object_ref_accessible_child(parent, i);
  g_object_unref(child);  // the tree keeps its own reference
  return child;
}

std::string Id(gpointer object) {
  // A std::string must not be built from a null pointer, so an object without an id reads as "".
  const gchar* id = atk_object_get_accessible_id(ATK_OBJECT(object));
  return id != nullptr ? id : "";
}

TEST(Objects, AnswerForTheTree) {
  Objects objects("Vell", [] { return frame::Point{100, 50}; });
  objects.Apply(Screen(844));
  AtkObject* app = objects.Application();
  EXPECT_STREQ(atk_object_get_name(app), "Vell");
  EXPECT_EQ(atk_object_get_role(app), ATK_ROLE_APPLICATION);
  EXPECT_FALSE(ATK_IS_COMPONENT(app));
  ASSERT_EQ(atk_object_get_n_accessible_children(app), 1);

  AtkObject* frame = Child(app, 0);
  EXPECT_EQ(atk_object_get_role(frame), ATK_ROLE_FRAME);
  EXPECT_EQ(atk_object_get_parent(frame), app);
  gint x, y, w, h;
  // Screen extents are the node's bounds moved by the window origin: the frame at 0,0 is reported
  // at 100,50, its size untouched.
  atk_component_get_extents(ATK_COMPONENT(frame), &x, &y, &w, &h, ATK_XY_SCREEN);
  EXPECT_EQ((std::vector<gint>{x, y, w, h}), (std::vector<gint>{100, 50, 390, 844}));

  AtkObject* status = Child(frame, 0);
  EXPECT_EQ(atk_object_get_role(status), ATK_ROLE_STATUSBAR);
  EXPECT_EQ(atk_object_get_index_in_parent(Child(frame, 1)), 1);
  AtkObject* name = Child(status, 0);
  EXPECT_EQ(Id(name), "status/filename");
  EXPECT_STREQ(atk_object_get_name(name), "a_long_file_name.txt");
  ASSERT_TRUE(ATK_IS_TEXT(name));
  // An end offset of -1 means up to the end of the text. The string returned belongs to the
  // caller, hence the g_free.
  gchar* text = atk_text_get_text(ATK_TEXT(name), 0, -1);
  EXPECT_STREQ(text, "a_long_file_name.txt");
  g_free(text);
  EXPECT_EQ(atk_text_get_character_count(ATK_TEXT(name)), 20);
  // The shortened form travels as an object attribute, while name and text stay whole. The list is
  // the caller's to free, and the null check has to stop the test before `data` is read.
  AtkAttributeSet* attributes = atk_object_get_attributes(name);
  ASSERT_NE(attributes, nullptr);
  EXPECT_STREQ(static_cast<AtkAttribute*>(attributes->data)->name, "shown-text");
  EXPECT_STREQ(static_cast<AtkAttribute*>(attributes->data)->value, "a_long...");
  atk_attribute_set_free(attributes);
  // One rectangle in three coordinate systems. The node is at 46,12 in the window; adding the
  // origin 100,50 gives 146,62 on the screen, and taking away the status bar's own corner 10,10
  // gives 36,2 in the parent.
  for (auto [coords, want] : {std::pair{ATK_XY_SCREEN, std::vector<gint>{146, 62, 120, 19}},
                              std::pair{ATK_XY_WINDOW, std::vector<gint>{46, 12, 120, 19}},
                              std::pair{ATK_XY_PARENT, std::vector<gint>{36, 2, 120, 19}}}) {
    atk_component_get_extents(ATK_COMPONENT(name), &x, &y, &w, &h, coords);
    EXPECT_EQ((std::vector<gint>{x, y, w, h}), want) << coords;
  }
  AtkStateSet* states = atk_object_ref_state_set(name);
  EXPECT_TRUE(atk_state_set_contains_state(states, ATK_STATE_SHOWING));
  // The tree has no bit for sensitive: it follows from Enabled.
  EXPECT_TRUE(atk_state_set_contains_state(states, ATK_STATE_SENSITIVE));
  EXPECT_FALSE(atk_state_set_contains_state(states, ATK_STATE_SELECTED));
  g_object_unref(states);
  EXPECT_FALSE(ATK_IS_TEXT(status));
}

TEST(Objects, TextByCharacterAndWord) {
  Objects objects("Vell", [] { return frame::Point{}; });
  objects.Apply(Box("frame", Role::Frame, "Vell", {}, {TextBox("t", "Ln 47, Col 12", {})}));
  AtkText* text = ATK_TEXT(Child(Child(objects.Application(), 0), 0));
  gint start = 0, end = 0;
  // A word runs from its first character to the start of the next word, so offset 3 yields "47, "
  // with the comma and space, and the end offset 7 is where "Col" begins.
  gchar* got = atk_text_get_string_at_offset(text, 3, ATK_TEXT_GRANULARITY_WORD, &start, &end);
  EXPECT_STREQ(got, "47, ");
  EXPECT_EQ(start, 3);
  EXPECT_EQ(end, 7);
  g_free(got);
  got = atk_text_get_string_at_offset(text, 0, ATK_TEXT_GRANULARITY_CHAR, &start, &end);
  EXPECT_STREQ(got, "L");
  g_free(got);
  // Offsets count from 0, so 12 is the last of the 13 characters.
  EXPECT_EQ(atk_text_get_character_at_offset(text, 12), static_cast<gunichar>('2'));
}

// Every signal atk-bridge forwards, as "id signal[::detail] arguments".
class Heard {
 public:
  // Made after the first Apply in the tests, so the events of building that first tree are not
  // recorded.
  Heard() {
    // Class signals are registered when the class is initialised, and g_signal_lookup gives 0
    // before that. Taking and dropping a class reference forces it.
    g_type_class_unref(g_type_class_ref(ATK_TYPE_OBJECT));
    for (auto [type, name] : {std::pair{ATK_TYPE_OBJECT, "children-changed"},
                              {ATK_TYPE_OBJECT, "property-change"},
                              {ATK_TYPE_OBJECT, "state-change"},
                              {ATK_TYPE_OBJECT, "visible-data-changed"},
                              {ATK_TYPE_COMPONENT, "bounds-changed"},
                              {ATK_TYPE_TEXT, "text-insert"},
                              {ATK_TYPE_TEXT, "text-remove"}}) {
      const guint signal = g_signal_lookup(name, type);
      // Detail 0 hears every detail of the signal. Removing a hook takes both the signal and the
      // hook id, so the pair is kept.
      hooks_.push_back({signal, g_signal_add_emission_hook(signal, 0, Hook, this, nullptr)});
    }
  }
  // Emission hooks belong to the signal for the whole process, not to an object. Left in place,
  // they would call Hook with a destroyed Heard during a later test.
  ~Heard() {
    for (auto [signal, hook] : hooks_) g_signal_remove_emission_hook(signal, hook);
  }
  std::vector<std::string> Events;

 private:
  // values[0] is the emitting object and the signal's own arguments start at values[1].
  static gboolean Hook(GSignalInvocationHint* hint, guint, const GValue* values, gpointer data) {
    std::string event = Id(g_value_get_object(&values[0])) + " " + g_signal_name(hint->signal_id);
    if (hint->detail != 0) event += std::string("::") + g_quark_to_string(hint->detail);
    const std::string signal = g_signal_name(hint->signal_id);
    if (signal == "children-changed") {
      event += " " + std::to_string(g_value_get_uint(&values[1])) + " " +
               Id(g_value_get_pointer(&values[2]));
    } else if (signal == "property-change") {
      event += std::string(" ") +
               static_cast<AtkPropertyValues*>(g_value_get_pointer(&values[1]))->property_name;
    } else if (signal == "state-change") {
      event += std::string(" ") + g_value_get_string(&values[1]) +
               (g_value_get_boolean(&values[2]) ? "=1" : "=0");
    } else if (signal == "bounds-changed") {
      const auto* r = static_cast<AtkRectangle*>(g_value_get_boxed(&values[1]));
      event += " " + std::to_string(r->x) + "," + std::to_string(r->y) + "," +
               std::to_string(r->width) + "," + std::to_string(r->height);
    } else if (signal == "text-insert" || signal == "text-remove") {
      event += std::string(" ") + g_value_get_string(&values[3]);
    }
    static_cast<Heard*>(data)->Events.push_back(event);
    // TRUE keeps the hook installed; FALSE would remove it after the first emission.
    return TRUE;
  }
  std::vector<std::pair<guint, gulong>> hooks_;
};

TEST(Objects, ANewTreeEmitsOnlyWhatChanged) {
  Objects objects("Vell", [] { return frame::Point{100, 50}; });
  objects.Apply(Screen(844));
  AtkObject* frame = Child(objects.Application(), 0);
  AtkObject* status = Child(frame, 0);
  AtkObject* bottom = Child(frame, 1);
  Heard heard;

  objects.Apply(Screen(844));
  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(heard.Events.empty()) << heard.Events.front();

  // Taller: the frame and the bottom bar move, the status bar stays. Same objects.
  objects.Apply(Screen(900));
  // Screen coordinates again: the bar's y is 900 - 34 + 50 = 916. The label inside is reported
  // too, as its bounds are relative to the window and not to the bar.
  EXPECT_EQ(heard.Events, (std::vector<std::string>{
                              "frame bounds-changed 100,50,390,900",
                              "bottom bounds-changed 110,916,370,24",
                              "bottom/cursor bounds-changed 118,916,85,19",
                          }));
  EXPECT_EQ(Child(frame, 0), status);
  EXPECT_EQ(Child(frame, 1), bottom);

  heard.Events.clear();
  objects.Apply(Screen(900, "other.txt"));
  // A new text is announced as the whole old text removed, then the whole new one inserted.
  // ShownText is "a_long..." in both trees, so there is no visible-data-changed.
  EXPECT_EQ(heard.Events, (std::vector<std::string>{
                              "status/filename property-change::accessible-name accessible-name",
                              "status/filename text-remove a_long_file_name.txt",
                              "status/filename text-insert other.txt",
                          }));

  // The bottom bar goes: its parent says so and the object it was is defunct.
  heard.Events.clear();
  // This reference keeps the object alive once Apply has dropped it, so that its state can still
  // be read below.
  g_object_ref(bottom);
  Node alone = Screen(900, "other.txt");
  alone.Children.pop_back();
  objects.Apply(alone);
  // The index is the child's place before the removal. The label inside the bar emits nothing of
  // its own.
  EXPECT_EQ(heard.Events, (std::vector<std::string>{"frame children-changed::remove 1 bottom",
                                                    "bottom state-change::defunct defunct=1"}));
  AtkStateSet* states = atk_object_ref_state_set(bottom);
  EXPECT_TRUE(atk_state_set_contains_state(states, ATK_STATE_DEFUNCT));
  g_object_unref(states);
  EXPECT_EQ(atk_object_get_n_accessible_children(frame), 1);
  g_object_unref(bottom);

  heard.Events.clear();
  objects.Apply(Screen(900, "other.txt"));
  // A subtree is announced by its top node alone, so the label in the bar adds no second event.
  ASSERT_EQ(heard.Events.size(), 1u);
  EXPECT_EQ(heard.Events[0], "frame children-changed::add 1 bottom");
  EXPECT_NE(Child(frame, 1), bottom);
}

TEST(Objects, StatesAndShownTextChanges) {
  Objects objects("Vell", [] { return frame::Point{}; });
  Node item = TextBox("item", "one", {0, 0, 10, 10});
  objects.Apply(Box("frame", Role::Frame, "Vell", {}, {item}));
  Heard heard;
  // One bit gives two state changes, selectable before selected. The first tree holds a copy of
  // `item`, so this edit reaches only the second.
  item.States |= Selected;
  item.ShownText = "on…";
  objects.Apply(Box("frame", Role::Frame, "Vell", {}, {item}));
  EXPECT_EQ(heard.Events, (std::vector<std::string>{"item visible-data-changed",
                                                    "item state-change::selectable selectable=1",
                                                    "item state-change::selected selected=1"}));
}

}  // namespace
}  // namespace vell::toolkit::access
