// The accessible tree of drawn screens, with the real shaper and the compiled-in fonts: every
// role, name, text and box as literal values, at 1 and 1.5 pixels per Dp.
#include "internal/ui/access/access.hpp"

#include <atk/atk.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/editor/state/state.hpp"
#include "internal/toolkit/access/objects.hpp"
#include "internal/toolkit/fonts/fonts.hpp"

namespace vell::access {
namespace {

using toolkit::access::Describe;
using toolkit::access::Node;

// Builds element lists by hand or with state::EditorLayout, runs them through Tree with a real
// shaper and renderer, and compares the nodes with literal ids, texts and pixel boxes. ListOf and
// At put together the Drawn that Tree reads, and the AccessTree fixture owns the shaper and
// renderer its tests work with. DrawnText goes one step further: it applies the tree to ATK
// objects and reads the character boxes back through ATK calls, in window and in screen
// coordinates. Two plain tests check the name functions and Screen's hand-over without a fixture.
element::List ListOf(std::vector<element::Element> elems) {
  return std::make_shared<const std::vector<element::Element>>(std::move(elems));
}

// A frame of the window's size at `scale` pixels per Dp (and per Sp).
Drawn At(element::List elems, float scale, std::int64_t widthPx, std::int64_t heightPx) {
  // OriginPx stays at its default here, so boxes in the tree equal those in the drawing area; a
  // test that wants an offset sets it afterwards.
  Drawn d;
  d.Elems = std::move(elems);
  d.Scale = scale;
  // Smallest and largest size are the same, which fixes the drawing area; Tree takes the frame's
  // size from the largest.
  d.Constraints = {{widthPx, heightPx}, {widthPx, heightPx}};
  d.Metric = {scale, scale};
  return d;
}

// A new shaper and renderer are made for each test. Within one test the renderer serves several
// calls at different scales, which works because Tree sets the scale anew at its start.
class AccessTree : public ::testing::Test {
 protected:
  Node Make(const Drawn& drawn) { return Tree(*renderer, drawn, "Vell"); }

  // Has to stand before the renderer, which is given its address: members are built in this order
  // and destroyed in the reverse one.
  toolkit::text::Shaper shaper{toolkit::fonts::Default()};
  std::unique_ptr<render::Renderer> renderer = render::New(render::Theme{14}, &shaper);
};

// Has to equal the file name in state::EditorLayout's status bar, which DemonstrationScreen checks
// against it. It is plain ASCII, so its size in bytes is also its number of characters; the
// DrawnText test counts on that.
const std::string kDemoName =
    "very_long_filename_that_does_not_fit_on_a_single_line_and_it_just_keeps_on_going_and_going_"
    "and_going_and_going_and_going.txt";

// Collects ids depth first, a node before its children and the children in order, so the result
// also pins the reading order of the tree.
std::vector<std::string> Ids(const Node& n) {
  std::vector<std::string> ids = {n.Id};
  for (const Node& child : n.Children) {
    for (std::string& id : Ids(child)) ids.push_back(std::move(id));
  }
  return ids;
}

TEST_F(AccessTree, DemonstrationScreen) {
  // The name and the text carry the whole file name; only the shown text is shortened. The pieces
  // below are joined into the lines Describe prints, one node to a line, indented by depth.
  const std::string name = "\"" + kDemoName + "\" text=\"" + kDemoName + "\"";
  const std::string shown = " shown=\"very_long_filename_that_does_not_...\"";
  const std::string on = " visible showing enabled\n";
  // Of the nodes on this screen, the file name alone is focusable.
  const std::string focusable = " visible showing enabled focusable\n";
  const std::string file = "status bar \"File\" (" + kDemoName + ")";
  // Region boxes grow exactly with the scale, 10,10 370x80 becoming 15,15 555x120 at 1.5. Text
  // boxes need not: a glyph 13 wide at scale 1 is 19 wide at 1.5, and the name goes from 243 to
  // 365. Multiplying the first set of values therefore does not give the second.
  EXPECT_EQ(Describe(Make(At(state::EditorLayout(390, 844), 1, 390, 844))),
            "frame \"Vell\" @0,0 390x844" + on +                                   //
                "  " + file + " @10,10 370x80" + on +                              //
                "    icon \"Cut\" (1 of 2) @18,12 16x16" + on +                    //
                "    label " + name + shown + " @46,12 243x20" + focusable +       //
                "    icon \"Cut\" (2 of 2) @18,36 16x16" + on +                    //
                "    icon \"Next page\" (1 of 2) shown=\"⎘\" @54,36 13x23" + on +  //
                "    icon \"Next page\" (2 of 2) shown=\"⎘\" @90,36 13x23" + on +  //
                "    icon \"Search\" shown=\"🔍\" @336,36 17x19" + on +             //
                "  status bar \"Status\" @10,810 370x24" + on +                    //
                "    label \"Ln 47, Col 12\" text=\"Ln 47, Col 12\" shown=\"Ln 47, Col 12\"" +
                " @18,810 83x20" + on +  //
                "    label \"1024 / 50000\" text=\"1024 / 50000\" shown=\"1024 / 50000\"" +
                " @153,810 84x20" + on +  //
                "    label \"Wrap:On\" text=\"Wrap:On\" shown=\"Wrap:On\" @314,810 58x20" + on);
  // At 1.5 the layout is 390 × 844 Dp drawn in 585 × 1266 pixels.
  EXPECT_EQ(Describe(Make(At(state::EditorLayout(390, 844), 1.5, 585, 1266))),
            "frame \"Vell\" @0,0 585x1266" + on +                                   //
                "  " + file + " @15,15 555x120" + on +                              //
                "    icon \"Cut\" (1 of 2) @27,18 24x24" + on +                     //
                "    label " + name + shown + " @69,18 365x30" + focusable +        //
                "    icon \"Cut\" (2 of 2) @27,54 24x24" + on +                     //
                "    icon \"Next page\" (1 of 2) shown=\"⎘\" @81,54 19x35" + on +   //
                "    icon \"Next page\" (2 of 2) shown=\"⎘\" @135,54 19x35" + on +  //
                "    icon \"Search\" shown=\"🔍\" @504,54 26x29" + on +              //
                "  status bar \"Status\" @15,1215 555x36" + on +                    //
                "    label \"Ln 47, Col 12\" text=\"Ln 47, Col 12\" shown=\"Ln 47, Col 12\"" +
                " @27,1215 125x30" + on +  //
                "    label \"1024 / 50000\" text=\"1024 / 50000\" shown=\"1024 / 50000\"" +
                " @229,1215 126x30" + on +  //
                "    label \"Wrap:On\" text=\"Wrap:On\" shown=\"Wrap:On\" @471,1215 87x30" + on);
}

// Ids are made of kind, order and part, with nothing of position or size in them, so the same
// screen laid out at 390 x 844 and at 500 x 600 gives the same ids.
TEST_F(AccessTree, IdsStayFromListToList) {
  // The cut icon of row 2 has no "#2", because "cut" and "row/cut" are counted as different parts.
  // The second "⎘" shares its part name with the first and so gets the suffix.
  const std::vector<std::string> ids = {
      "frame",
      "statusbar:0",
      "statusbar:0/cut",
      "statusbar:0/filename",
      "statusbar:0/row/cut",
      "statusbar:0/row/⎘",
      "statusbar:0/row/⎘#2",
      "statusbar:0/row/🔍",
      "bottombar:0",
      "bottombar:0/cursor",
      "bottombar:0/bytes",
      "bottombar:0/wrap",
  };
  EXPECT_EQ(Ids(Make(At(state::EditorLayout(390, 844), 1, 390, 844))), ids);
  EXPECT_EQ(Ids(Make(At(state::EditorLayout(500, 600), 1, 500, 600))), ids);
  // An element's own id comes first; a repeated one is told apart by its occurrence.
  element::Label a("note", {0, 0, 50, 20}, true, "a", element::TextAlign::AlignStart, 0, {}, false);
  // The copy keeps the id "note", which makes the clash the next check needs.
  element::Label b = a;
  EXPECT_EQ(Ids(Make(At(ListOf({a, b}), 1, 390, 844))),
            (std::vector<std::string>{"frame", "note", "note#2"}));
}

TEST_F(AccessTree, ConflictFlaggedBarNamesItsGlyphsLeftToRight) {
  const element::StatusBar bar = element::NewStatusBar({10, 10, 370, 80}, kDemoName, false, true,
                                                       true, true, /*conflictIcon=*/true, true);
  const Node tree = Make(At(ListOf({bar}), 1, 390, 844));
  // A failed ASSERT ends the test here, before the indexing below could read past the end.
  ASSERT_EQ(tree.Children.size(), 1u);
  const std::vector<Node>& parts = tree.Children[0].Children;
  // Cut icon, file name, cut icon of row 2, two "⎘", search and warning, in that order.
  ASSERT_EQ(parts.size(), 7u);
  // Drawn from the right: the conflict glyph outermost, search inside it.
  EXPECT_EQ(Describe(parts[5]),
            "icon \"Search\" shown=\"🔍\" @300,36 17x19 visible showing enabled\n");
  // The warning sits at x 336, where search is when there is no conflict; search has moved left to
  // 300. Sorting by left edge puts the warning last although it is drawn first.
  EXPECT_EQ(Describe(parts[6]),
            "icon \"Warning\" shown=\"⚠\" @336,36 12x24 visible showing enabled\n");
  // The glyph takes its room from the name.
  EXPECT_EQ(parts[1].ShownText, "very_long_filename_that_does_...");
  // Without the conflict glyph the name shows "not_" as well and is 243 wide; losing those four
  // characters makes it 28 pixels narrower.
  EXPECT_EQ(parts[1].BoundsPx, (toolkit::access::Rect{46, 12, 215, 20}));
}

TEST_F(AccessTree, LongNonLatinNameIsWholeAndShownShortened) {
  const std::string name = "تقرير_المبيعات_السنوي_٢٠٢٤_النسخة_النهائية.xlsx";
  const element::StatusBar bar =
      element::NewStatusBar({10, 10, 370, 80}, name, false, true, true, true, false, true);
  // The same characters are kept at both scales, but the height goes from 31 to 45, not to 1.5
  // times 31, so the boxes are given for each scale.
  const struct {
    float scale;
    std::int64_t widthPx, heightPx;
    std::string shown;
    toolkit::access::Rect boundsPx;
  } cases[] = {
      {1, 390, 844, "تقرير_المبيعات_السنوي_٢٠٢٤_النسخة_النها...", {46, 12, 246, 31}},
      {1.5, 585, 1266, "تقرير_المبيعات_السنوي_٢٠٢٤_النسخة_النها...", {69, 18, 369, 45}},
  };
  for (const auto& c : cases) {
    const Node tree = Make(At(ListOf({bar}), c.scale, c.widthPx, c.heightPx));
    // Child 1 is the file name because one left icon comes before it. With at() a missing node
    // throws instead of reading past the end.
    const Node& label = tree.Children.at(0).Children.at(1);
    EXPECT_EQ(label.Role, toolkit::access::Role::Label);
    EXPECT_EQ(label.Name, name);
    EXPECT_EQ(label.Text, name);
    EXPECT_EQ(label.ShownText, c.shown) << c.scale;
    EXPECT_EQ(label.BoundsPx, c.boundsPx) << c.scale;
  }
}

// So narrow that no room is left for "...": the name goes to the shaper whole, and the line
// it lays out ends in the shaper's own truncator; that is what is shown.
TEST_F(AccessTree, ShownTextIsWhatTheShaperDrew) {
  const element::StatusBar bar = element::NewStatusBar({10, 10, 125, 80}, "quarterly_report.txt",
                                                       false, true, true, true, false, true);
  const Node tree = Make(At(ListOf({bar}), 1, 390, 844));
  const Node& label = tree.Children.at(0).Children.at(1);
  EXPECT_EQ(label.Name, "quarterly_report.txt");
  // The last character is the single code point "…", not the three dots the bar appends when it
  // shortens a name itself.
  EXPECT_EQ(label.ShownText, "q…");
  // The box covers the two characters drawn, not the width the whole name would need.
  EXPECT_EQ(label.BoundsPx, (toolkit::access::Rect{46, 12, 19, 20}));
}

TEST_F(AccessTree, ListButtonAndLabelInvisibleLeftOut) {
  const std::vector<element::ListItem> items = {
      {"Alpha", "", false}, {"Beta", "", true}, {"Gamma", "", false}};
  // The region is 40 high and a row takes 20, so two rows fit: Alpha at 100 and Beta at 120.
  const element::ListView list("files", {10, 100, 200, 40}, true, items, 0, 1);
  // Disabled but visible: the node stays in the tree and merely lacks "enabled" in its states.
  const element::Button save("save", {220, 100, 100, 30}, true, "Save", /*enabled=*/false, true);
  const element::Label hidden("", {0, 0, 10, 10}, false, "hidden", element::TextAlign::AlignStart,
                              0, {}, false);
  const element::Label hello("", {10, 150, 300, 20}, true, "Hello", element::TextAlign::AlignStart,
                             0, {}, false);
  // The nodes follow this order, not the positions on screen; the hidden label leaves no gap.
  const element::List elems = ListOf({list, save, hidden, hello});
  const std::string on = " visible showing enabled";
  // Gamma would start at the region's bottom: it is not drawn, so not there.
  EXPECT_EQ(Describe(Make(At(elems, 1, 390, 844))),
            "frame \"Vell\" @0,0 390x844" + on + "\n" +                                         //
                "  list \"\" @10,100 200x40" + on + "\n" +                                      //
                "    list item \"Alpha\" text=\"Alpha\" shown=\"Alpha\" @10,100 200x20" + on +  //
                "\n    list item \"Beta\" text=\"Beta\" shown=\"Beta\" @10,120 200x20" + on +   //
                " selected\n" +                                                                 //
                "  push button \"Save\" text=\"Save\" shown=\"Save\" @220,100 100x30 visible "
                "showing\n" +  //
                "  label \"Hello\" text=\"Hello\" shown=\"Hello\" @10,150 300x20" +
                on + "\n");
  EXPECT_EQ(Describe(Make(At(elems, 1.5, 585, 1266))),
            "frame \"Vell\" @0,0 585x1266" + on + "\n" +                                        //
                "  list \"\" @15,150 300x60" + on + "\n" +                                      //
                "    list item \"Alpha\" text=\"Alpha\" shown=\"Alpha\" @15,150 300x30" + on +  //
                "\n    list item \"Beta\" text=\"Beta\" shown=\"Beta\" @15,180 300x30" + on +   //
                " selected\n" +                                                                 //
                "  push button \"Save\" text=\"Save\" shown=\"Save\" @330,150 150x45 visible "
                "showing\n" +  //
                "  label \"Hello\" text=\"Hello\" shown=\"Hello\" @15,225 450x30" +
                on + "\n");
}

TEST_F(AccessTree, BoundsAreInWindowPixelsPastTheDrawingAreasOrigin) {
  Drawn drawn = At(state::EditorLayout(390, 844), 1, 390, 844);
  // The frame still starts at 0,0 and grows by the origin, to 5 + 390 = 395 by 7 + 844 = 851. What
  // is drawn inside moves by it: the first bottom label goes from 18,810 to 23,817.
  drawn.OriginPx = {5, 7};
  const Node tree = Make(drawn);
  EXPECT_EQ(tree.BoundsPx, (toolkit::access::Rect{0, 0, 395, 851}));
  EXPECT_EQ(tree.Children[1].Children[0].BoundsPx, (toolkit::access::Rect{23, 817, 83, 20}));
}

TEST(Names, IconsAndGlyphs) {
  EXPECT_EQ(IconName("cut"), "Cut");
  // An icon name that is not in the table comes back unchanged.
  EXPECT_EQ(IconName("nope"), "nope");
  EXPECT_EQ(GlyphName("⚠"), "Warning");
  EXPECT_EQ(GlyphName("🔍"), "Search");
  EXPECT_EQ(GlyphName("⎘"), "Next page");
  // No fixed meaning exists for this one, so its Unicode name is used, with everything after the
  // first letter in lower case.
  EXPECT_EQ(GlyphName("é"), "Latin small letter e with acute");
  // A lone 0xFF byte is not valid UTF-8, so there is no character to name and the bytes are
  // returned as they are.
  EXPECT_EQ(GlyphName("\xFF"), "\xFF");
}

TEST(ScreenHandOver, ShowsOnlyWhatChangedAndMakesTheTreeOfTheLatest) {
  Screen screen(render::Theme{14}, "Vell");
  // Kept in a variable because Show compares lists by pointer: another list with equal elements
  // would count as a change.
  const element::List elems = state::EditorLayout(390, 844);
  EXPECT_TRUE(screen.Show(At(elems, 1, 390, 844)));
  EXPECT_FALSE(screen.Show(At(elems, 1, 390, 844)));
  // The same list in a taller drawing area is still a change.
  EXPECT_TRUE(screen.Show(At(elems, 1, 390, 900)));
  EXPECT_TRUE(screen.Show(At(state::EditorLayout(390, 900), 1, 390, 900)));
  const Node tree = screen.Tree();
  EXPECT_EQ(tree.BoundsPx.H, 900);
  // The bottom bar keeps its distance of 34 from the lower edge: 844 - 34 = 810 before, 900 - 34 =
  // 866 now.
  EXPECT_EQ(tree.Children.at(1).BoundsPx.Y, 866);
}

// The text interface over the drawn name, through the ATK objects a screen reader reads:
// every character's box (shown ones in reading order within the name's box, cut-off ones on
// the "..." that stands for them), and each box's middle back to its character.
class DrawnText : public AccessTree {
 protected:
  struct Seen {
    std::vector<toolkit::access::Rect> boxes;  // window pixels, from atk_text
    std::vector<gint> offsetsAtMiddles;
    toolkit::access::Rect label, range;
  };

  // Puts `name` in a status bar, applies its tree to ATK objects and asks them for each
  // character's box, then for the offset at that box's middle. Offsets count characters, not
  // bytes, so the vectors are indexed by character.
  Seen Read(const std::string& name) {
    const element::StatusBar bar =
        element::NewStatusBar({10, 10, 370, 80}, name, false, true, true, true, false, true);
    // The window is taken to be at 300,200 on the screen. Extents read in window coordinates do
    // not include this; the points looked up in screen coordinates must.
    toolkit::access::Objects objects("Vell", [] { return toolkit::frame::Point{300, 200}; });
    objects.Apply(Make(At(ListOf({bar}), 1, 390, 844)));
    // From the application to its first child, the frame, then to the frame's first child, the
    // status bar.
    AtkObject* barObject = atk_object_ref_accessible_child(
        atk_object_ref_accessible_child(objects.Application(), 0), 0);
    AtkText* text = ATK_TEXT(atk_object_ref_accessible_child(barObject, 1));
    Seen seen;
    const gint count = atk_text_get_character_count(text);
    for (gint i = 0; i < count; ++i) {
      gint x = 0, y = 0, w = 0, h = 0;
      atk_text_get_character_extents(text, i, &x, &y, &w, &h, ATK_XY_WINDOW);
      seen.boxes.push_back({x, y, w, h});
      // In screen coordinates, the window's origin added.
      seen.offsetsAtMiddles.push_back(
          atk_text_get_offset_at_point(text, 300 + x + w / 2, 200 + y + h / 2, ATK_XY_SCREEN));
    }
    gint x = 0, y = 0, w = 0, h = 0;
    // The label's own box is read through the component interface and the range box below through
    // the text interface, so comparing the two checks one against the other.
    atk_component_get_extents(ATK_COMPONENT(text), &x, &y, &w, &h, ATK_XY_WINDOW);
    seen.label = {x, y, w, h};
    AtkTextRectangle range{};
    atk_text_get_range_extents(text, 0, count, ATK_XY_WINDOW, &range);
    seen.range = {range.x, range.y, range.width, range.height};
    g_object_unref(text);
    g_object_unref(barObject);
    return seen;
  }
};

TEST_F(DrawnText, ShortenedNameCharacterBoxesAndOffsets) {
  const Seen seen = Read(kDemoName);
  ASSERT_EQ(seen.boxes.size(), kDemoName.size());
  // The 33 characters left of the "..."; index 33 is then the first character cut off.
  const std::size_t kept = std::string("very_long_filename_that_does_not_").size();
  const toolkit::access::Rect& dots = seen.boxes[kept];
  EXPECT_EQ(seen.range, seen.label) << "the characters' boxes make up the label's";
  for (std::size_t i = 0; i < seen.boxes.size(); ++i) {
    const toolkit::access::Rect& box = seen.boxes[i];
    EXPECT_GT(box.W, 0) << i;
    EXPECT_GE(box.X, seen.label.X) << i;
    EXPECT_LE(box.X + box.W, seen.label.X + seen.label.W) << i;
    EXPECT_EQ(box.Y, seen.label.Y) << i;
    if (i < kept) {
      // Left to right, each right after the last.
      if (i > 0) {
        EXPECT_EQ(box.X, seen.boxes[i - 1].X + seen.boxes[i - 1].W) << i;
      }
      // The middle of a kept character's box leads back to that very character.
      EXPECT_EQ(seen.offsetsAtMiddles[i], static_cast<gint>(i));
    } else {
      EXPECT_EQ(box, dots) << i << ": cut off, on the \"...\"";
      // All cut-off characters share one box, so a point in it can lead to just one of them: the
      // first, at 33.
      EXPECT_EQ(seen.offsetsAtMiddles[i], static_cast<gint>(kept)) << i;
    }
  }
  // With the first box at the label's left edge and no gap between neighbours, the dots ending at
  // its right edge mean the boxes cover the label's full width.
  EXPECT_EQ(dots.X + dots.W, seen.label.X + seen.label.W);
  EXPECT_EQ(seen.boxes[0].X, seen.label.X);
}

TEST_F(DrawnText, RightToLeftNameFollowsItsVisualOrder) {
  // Shown whole: an Arabic name that fits, with digits (a left-to-right run inside it).
  const std::string name = "تقرير_٢٠٢٤.txt";
  const Seen seen = Read(name);
  // Characters, not bytes: five letters, "_", four digits and ".txt". In UTF-8 the Arabic letters
  // and digits take two bytes each, so name.size() would be larger.
  ASSERT_EQ(seen.boxes.size(), 14u);
  EXPECT_EQ(seen.range, seen.label);
  for (std::size_t i = 0; i < seen.boxes.size(); ++i) {
    EXPECT_GT(seen.boxes[i].W, 0) << i;
    // Nothing is cut off, so no two characters share a box and each middle gives its own offset.
    EXPECT_EQ(seen.offsetsAtMiddles[i], static_cast<gint>(i)) << i;
  }
  // Read right to left: the first letter rightmost of the Arabic run, each next one to its
  // left; the digits run left to right, left of the letters; ".txt" at the right end.
  for (std::size_t i = 1; i < 6; ++i) {
    // Indices 0 to 5 are the five letters and the "_" after them: the right edge of each meets the
    // left edge of the one before.
    EXPECT_EQ(seen.boxes[i].X + seen.boxes[i].W, seen.boxes[i - 1].X) << i;
  }
  // Indices 6 to 9 are the digits, whose x grows with the index.
  for (std::size_t i = 7; i < 10; ++i) EXPECT_GT(seen.boxes[i].X, seen.boxes[i - 1].X) << i;
  // Digit 9 is the rightmost of its run, so the whole run lies left of the "_" at 5.
  EXPECT_LT(seen.boxes[9].X, seen.boxes[5].X);
  EXPECT_EQ(seen.boxes[13].X + seen.boxes[13].W, seen.label.X + seen.label.W);
  // The "." begins where the first letter ends, since that letter is the rightmost of the Arabic
  // run.
  EXPECT_EQ(seen.boxes[10].X, seen.boxes[0].X + seen.boxes[0].W);
}

}  // namespace
}  // namespace vell::access
