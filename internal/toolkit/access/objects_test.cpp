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
  atk_component_get_extents(ATK_COMPONENT(frame), &x, &y, &w, &h, ATK_XY_SCREEN);
  EXPECT_EQ((std::vector<gint>{x, y, w, h}), (std::vector<gint>{100, 50, 390, 844}));

  AtkObject* status = Child(frame, 0);
  EXPECT_EQ(atk_object_get_role(status), ATK_ROLE_STATUSBAR);
  EXPECT_EQ(atk_object_get_index_in_parent(Child(frame, 1)), 1);
  AtkObject* name = Child(status, 0);
  EXPECT_EQ(Id(name), "status/filename");
  EXPECT_STREQ(atk_object_get_name(name), "a_long_file_name.txt");
  ASSERT_TRUE(ATK_IS_TEXT(name));
  gchar* text = atk_text_get_text(ATK_TEXT(name), 0, -1);
  EXPECT_STREQ(text, "a_long_file_name.txt");
  g_free(text);
  EXPECT_EQ(atk_text_get_character_count(ATK_TEXT(name)), 20);
  AtkAttributeSet* attributes = atk_object_get_attributes(name);
  ASSERT_NE(attributes, nullptr);
  EXPECT_STREQ(static_cast<AtkAttribute*>(attributes->data)->name, "shown-text");
  EXPECT_STREQ(static_cast<AtkAttribute*>(attributes->data)->value, "a_long...");
  atk_attribute_set_free(attributes);
  for (auto [coords, want] : {std::pair{ATK_XY_SCREEN, std::vector<gint>{146, 62, 120, 19}},
                              std::pair{ATK_XY_WINDOW, std::vector<gint>{46, 12, 120, 19}},
                              std::pair{ATK_XY_PARENT, std::vector<gint>{36, 2, 120, 19}}}) {
    atk_component_get_extents(ATK_COMPONENT(name), &x, &y, &w, &h, coords);
    EXPECT_EQ((std::vector<gint>{x, y, w, h}), want) << coords;
  }
  AtkStateSet* states = atk_object_ref_state_set(name);
  EXPECT_TRUE(atk_state_set_contains_state(states, ATK_STATE_SHOWING));
  EXPECT_TRUE(atk_state_set_contains_state(states, ATK_STATE_SENSITIVE));
  EXPECT_FALSE(atk_state_set_contains_state(states, ATK_STATE_SELECTED));
  g_object_unref(states);
  EXPECT_FALSE(ATK_IS_TEXT(status));
}

// Both calls screen readers use (the older ones are deprecated in ATK, not in their use by
// atk-bridge), each unit, at, before and after an offset.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
TEST(Objects, TextByEveryUnit) {
  Objects objects("Vell", [] { return frame::Point{}; });
  objects.Apply(Box("frame", Role::Frame, "Vell", {},
                    {TextBox("t", "Ln 47, Col 12", {}), TextBox("s", "Saved. Now on page 2", {})}));
  AtkText* text = ATK_TEXT(Child(Child(objects.Application(), 0), 0));
  AtkText* sentences = ATK_TEXT(Child(Child(objects.Application(), 0), 1));
  enum Call { At, Before, After, StringAt };
  const struct {
    AtkText* text;
    Call call;
    int unit;  // an AtkTextBoundary, or for StringAt an AtkTextGranularity
    gint offset;
    const char* want;
    gint start, end;
  } cases[] = {
      {text, At, ATK_TEXT_BOUNDARY_CHAR, 0, "L", 0, 1},
      {text, At, ATK_TEXT_BOUNDARY_CHAR, 13, "", 13, 13},
      {text, Before, ATK_TEXT_BOUNDARY_CHAR, 3, " ", 2, 3},
      {text, After, ATK_TEXT_BOUNDARY_CHAR, 3, "7", 4, 5},
      {text, At, ATK_TEXT_BOUNDARY_WORD_START, 3, "47, ", 3, 7},
      {text, At, ATK_TEXT_BOUNDARY_WORD_START, 5, "47, ", 3, 7},
      {text, Before, ATK_TEXT_BOUNDARY_WORD_START, 3, "Ln ", 0, 3},
      {text, After, ATK_TEXT_BOUNDARY_WORD_START, 3, "Col ", 7, 11},
      {text, At, ATK_TEXT_BOUNDARY_WORD_START, 12, "12", 11, 13},
      {text, At, ATK_TEXT_BOUNDARY_WORD_START, 13, "12", 11, 13},
      {text, After, ATK_TEXT_BOUNDARY_WORD_START, 12, "", 13, 13},
      {text, At, ATK_TEXT_BOUNDARY_WORD_END, 3, " 47", 2, 5},
      {text, At, ATK_TEXT_BOUNDARY_WORD_END, 0, "Ln", 0, 2},
      {text, At, ATK_TEXT_BOUNDARY_LINE_START, 4, "Ln 47, Col 12", 0, 13},
      {text, At, ATK_TEXT_BOUNDARY_LINE_END, 13, "Ln 47, Col 12", 0, 13},
      {text, Before, ATK_TEXT_BOUNDARY_LINE_START, 4, "", 0, 0},
      {text, After, ATK_TEXT_BOUNDARY_LINE_START, 4, "", 13, 13},
      {text, At, ATK_TEXT_BOUNDARY_SENTENCE_START, 4, "Ln 47, Col 12", 0, 13},
      {sentences, At, ATK_TEXT_BOUNDARY_SENTENCE_START, 2, "Saved. ", 0, 7},
      {sentences, At, ATK_TEXT_BOUNDARY_SENTENCE_START, 9, "Now on page 2", 7, 20},
      {sentences, After, ATK_TEXT_BOUNDARY_SENTENCE_START, 2, "Now on page 2", 7, 20},
      {sentences, At, ATK_TEXT_BOUNDARY_SENTENCE_END, 9, " Now on page 2", 6, 20},
      {text, StringAt, ATK_TEXT_GRANULARITY_CHAR, 0, "L", 0, 1},
      {text, StringAt, ATK_TEXT_GRANULARITY_WORD, 3, "47, ", 3, 7},
      {text, StringAt, ATK_TEXT_GRANULARITY_LINE, 8, "Ln 47, Col 12", 0, 13},
      {sentences, StringAt, ATK_TEXT_GRANULARITY_SENTENCE, 12, "Now on page 2", 7, 20},
      {text, StringAt, ATK_TEXT_GRANULARITY_PARAGRAPH, 0, "Ln 47, Col 12", 0, 13},
  };
  for (const auto& c : cases) {
    gint start = -1, end = -1;
    const auto boundary = static_cast<AtkTextBoundary>(c.unit);
    gchar* got = c.call == At
                     ? atk_text_get_text_at_offset(c.text, c.offset, boundary, &start, &end)
                 : c.call == Before
                     ? atk_text_get_text_before_offset(c.text, c.offset, boundary, &start, &end)
                 : c.call == After
                     ? atk_text_get_text_after_offset(c.text, c.offset, boundary, &start, &end)
                     : atk_text_get_string_at_offset(
                           c.text, c.offset, static_cast<AtkTextGranularity>(c.unit), &start, &end);
    EXPECT_STREQ(got, c.want) << c.call << " unit " << c.unit << " at " << c.offset;
    EXPECT_EQ((std::pair{start, end}), (std::pair{c.start, c.end}))
        << c.call << " unit " << c.unit << " at " << c.offset;
    g_free(got);
  }
  EXPECT_EQ(atk_text_get_character_count(text), 13);
  EXPECT_EQ(atk_text_get_character_at_offset(text, 12), static_cast<gunichar>('2'));
}
#pragma GCC diagnostic pop

std::string AttributesText(AtkAttributeSet* set) {
  std::string out;
  for (GSList* l = set; l != nullptr; l = l->next) {
    const auto* a = static_cast<AtkAttribute*>(l->data);
    out += std::string(a->name) + "=" + a->value + ";";
  }
  atk_attribute_set_free(set);
  return out;
}

// Boxes in window pixels, given per character (two shown, two cut off behind "..."), answered
// in window, screen and parent coordinates; a point back to its character.
TEST(Objects, TextExtentsOffsetsAndAttributes) {
  Objects objects("Vell", [] { return frame::Point{100, 50}; });
  Node name = TextBox("name", "abcd", {40, 12, 30, 20}, "ab...");
  name.CharBoxesPx = {{40, 12, 8, 20}, {48, 12, 7, 20}, {55, 12, 15, 20}, {55, 12, 15, 20}};
  name.TextAttributes = {{"size", "14"}, {"direction", "ltr"}};
  objects.Apply(Box("frame", Role::Frame, "Vell", {0, 0, 390, 844},
                    {Box("bar", Role::StatusBar, "File", {10, 10, 370, 80}, {name})}));
  AtkText* text = ATK_TEXT(Child(Child(Child(objects.Application(), 0), 0), 0));
  const struct {
    AtkCoordType coords;
    std::int64_t dx, dy;  // window pixels to these coordinates
  } systems[] = {{ATK_XY_WINDOW, 0, 0}, {ATK_XY_SCREEN, 100, 50}, {ATK_XY_PARENT, -10, -10}};
  for (const auto& sys : systems) {
    for (gint i = 0; i < 4; ++i) {
      const Rect& want = name.CharBoxesPx[static_cast<std::size_t>(i)];
      gint x = 0, y = 0, w = 0, h = 0;
      atk_text_get_character_extents(text, i, &x, &y, &w, &h, sys.coords);
      EXPECT_EQ((Rect{x, y, w, h}), (Rect{want.X + sys.dx, want.Y + sys.dy, want.W, want.H}))
          << i << " in " << sys.coords;
      // The middle of a box is its first character's.
      EXPECT_EQ(
          atk_text_get_offset_at_point(text, static_cast<gint>(want.X + sys.dx + want.W / 2),
                                       static_cast<gint>(want.Y + sys.dy + want.H / 2), sys.coords),
          std::min(i, 2))
          << i << " in " << sys.coords;
    }
    AtkTextRectangle range{};
    atk_text_get_range_extents(text, 1, 4, sys.coords, &range);
    EXPECT_EQ((Rect{range.x, range.y, range.width, range.height}),
              (Rect{48 + sys.dx, 12 + sys.dy, 22, 20}));
  }
  EXPECT_EQ(atk_text_get_offset_at_point(text, 39, 20, ATK_XY_WINDOW), -1);
  EXPECT_EQ(atk_text_get_offset_at_point(text, 45, 32, ATK_XY_WINDOW), -1);
  gint x = 7, y = 7, w = 7, h = 7;
  atk_text_get_character_extents(text, 4, &x, &y, &w, &h, ATK_XY_WINDOW);
  EXPECT_EQ((Rect{x, y, w, h}), (Rect{}));

  gint start = -1, end = -1;
  EXPECT_EQ(AttributesText(atk_text_get_run_attributes(text, 2, &start, &end)),
            "size=14;direction=ltr;");
  EXPECT_EQ((std::pair{start, end}), (std::pair{0, 4}));
  EXPECT_EQ(AttributesText(atk_text_get_default_attributes(text)), "size=14;direction=ltr;");
}

// A text whose boxes are not known answers with its own box for each character.
TEST(Objects, TextWithoutBoxesAnswersItsBox) {
  Objects objects("Vell", [] { return frame::Point{}; });
  objects.Apply(Box("frame", Role::Frame, "Vell", {}, {TextBox("t", "one", {5, 6, 30, 20})}));
  AtkText* text = ATK_TEXT(Child(Child(objects.Application(), 0), 0));
  gint x = 0, y = 0, w = 0, h = 0;
  atk_text_get_character_extents(text, 1, &x, &y, &w, &h, ATK_XY_WINDOW);
  EXPECT_EQ((Rect{x, y, w, h}), (Rect{5, 6, 30, 20}));
  EXPECT_EQ(atk_text_get_offset_at_point(text, 10, 10, ATK_XY_WINDOW), 0);
}

TEST(Objects, IconsHaveAnImage) {
  Objects objects("Vell", [] { return frame::Point{100, 50}; });
  Node first = Box("a", Role::Icon, "Next page", {54, 36, 13, 23});
  first.Description = "1 of 2";
  objects.Apply(Box("frame", Role::Frame, "Vell", {},
                    {Box("bar", Role::StatusBar, "File", {10, 10, 370, 80}, {first})}));
  AtkObject* bar = Child(Child(objects.Application(), 0), 0);
  AtkObject* icon = Child(bar, 0);
  EXPECT_STREQ(atk_object_get_name(bar), "File");
  EXPECT_STREQ(atk_object_get_description(icon), "1 of 2");
  ASSERT_TRUE(ATK_IS_IMAGE(icon));
  gint x = 0, y = 0, w = 0, h = 0;
  atk_image_get_image_position(ATK_IMAGE(icon), &x, &y, ATK_XY_SCREEN);
  atk_image_get_image_size(ATK_IMAGE(icon), &w, &h);
  EXPECT_EQ((Rect{x, y, w, h}), (Rect{154, 86, 13, 23}));
  EXPECT_STREQ(atk_image_get_image_description(ATK_IMAGE(icon)), "1 of 2");
  EXPECT_FALSE(ATK_IS_IMAGE(bar));
}

bool HasState(AtkObject* object, AtkStateType state) {
  AtkStateSet* set = atk_object_ref_state_set(object);
  const bool has = atk_state_set_contains_state(set, state) != 0;
  g_object_unref(set);
  return has;
}

// Every signal atk-bridge forwards, as "id signal[::detail] arguments".
class Heard {
 public:
  Heard() {
    g_type_class_unref(g_type_class_ref(ATK_TYPE_OBJECT));
    g_type_default_interface_unref(g_type_default_interface_ref(ATK_TYPE_WINDOW));
    for (auto [type, name] : {std::pair{ATK_TYPE_OBJECT, "children-changed"},
                              {ATK_TYPE_WINDOW, "activate"},
                              {ATK_TYPE_WINDOW, "deactivate"},
                              {ATK_TYPE_OBJECT, "property-change"},
                              {ATK_TYPE_OBJECT, "state-change"},
                              {ATK_TYPE_OBJECT, "visible-data-changed"},
                              {ATK_TYPE_COMPONENT, "bounds-changed"},
                              {ATK_TYPE_TEXT, "text-insert"},
                              {ATK_TYPE_TEXT, "text-remove"}}) {
      const guint signal = g_signal_lookup(name, type);
      hooks_.push_back({signal, g_signal_add_emission_hook(signal, 0, Hook, this, nullptr)});
    }
  }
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

// The window's focus: the frame active, activated, and its focusable node focused; said
// once per change, and again for a focused node made anew.
TEST(Objects, FocusActivatesTheFrameAndFocusesItsNode) {
  Objects objects("Vell", [] { return frame::Point{}; });
  Node screen = Screen(844);
  screen.Children[0].Children[0].States |= Focusable;
  objects.Apply(screen);
  AtkObject* frame = Child(objects.Application(), 0);
  AtkObject* filename = Child(Child(frame, 0), 0);
  EXPECT_TRUE(ATK_IS_WINDOW(frame));
  EXPECT_TRUE(HasState(filename, ATK_STATE_FOCUSABLE));
  EXPECT_FALSE(HasState(frame, ATK_STATE_ACTIVE));
  EXPECT_FALSE(HasState(filename, ATK_STATE_FOCUSED));
  Heard heard;

  objects.SetActive(true);
  objects.SetActive(true);
  EXPECT_EQ(heard.Events, (std::vector<std::string>{
                              "frame state-change::active active=1",
                              "frame activate",
                              "status/filename state-change::focused focused=1",
                          }));
  EXPECT_TRUE(HasState(frame, ATK_STATE_ACTIVE));
  EXPECT_TRUE(HasState(filename, ATK_STATE_FOCUSED));
  EXPECT_FALSE(HasState(Child(Child(frame, 1), 0), ATK_STATE_FOCUSED));

  // The same tree again says nothing; a name that is no longer a text is another object,
  // which has the focus now.
  heard.Events.clear();
  objects.Apply(screen);
  EXPECT_TRUE(heard.Events.empty());
  Node changed = screen;
  changed.Children[0].Children[0].Text.reset();
  objects.Apply(changed);
  AtkObject* renewed = Child(Child(frame, 0), 0);
  ASSERT_NE(renewed, filename);
  EXPECT_TRUE(HasState(renewed, ATK_STATE_FOCUSED));
  EXPECT_EQ(heard.Events.back(), "status/filename state-change::focused focused=1");

  heard.Events.clear();
  objects.SetActive(false);
  EXPECT_EQ(heard.Events, (std::vector<std::string>{
                              "frame state-change::active active=0",
                              "frame deactivate",
                              "status/filename state-change::focused focused=0",
                          }));
  EXPECT_FALSE(HasState(frame, ATK_STATE_ACTIVE));
  EXPECT_FALSE(HasState(renewed, ATK_STATE_FOCUSED));
}

}  // namespace
}  // namespace vell::toolkit::access
