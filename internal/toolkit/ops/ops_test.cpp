// Tests of the operation list: recording, nesting checks, macros and their readable form.
#include "internal/toolkit/ops/ops.hpp"

#include <gtest/gtest.h>

namespace vell::toolkit::ops {
namespace {

using Lines = std::vector<std::string>;

// Checks outlines, paths and operation lists by building them through the public calls and
// comparing the result, mostly as the lines Inspect gives. Tokens and recordings hold a plain
// pointer to their list, so each test keeps the list alive until they are closed. A macro goes
// through Record, its body, Stop and then Add, and the expected ranges are indices into the flat
// list. Unbalanced is also fed hand-built vectors, and the last test misuses tokens on purpose to
// reach the debug assertions.
TEST(Outline, BoundsCoverEveryControlPointAndKeysDiffer) {
  PathBuilder builder;
  builder.MoveTo({2, 3}).LineTo({10, 1}).QuadTo({12, 8}, {4, 9}).CubicTo({-1, 5}, {0, 4}, {2, 3});
  auto a = builder.Close().BuildOutline();
  // Both extremes mix control points with end points: -1 comes from the cubic's first control
  // point and 1 from the line's end, while below 12 is the quad's control point and 9 its end.
  EXPECT_EQ(a->BoundsMin(), (Point{-1, 1}));
  EXPECT_EQ(a->BoundsMax(), (Point{12, 9}));
  EXPECT_EQ(a->Verbs().size(), 5u);
  EXPECT_EQ(a->Points().size(), 7u);

  auto b = builder.MoveTo({0, 0}).LineTo({1, 0}).LineTo({0, 1}).Close().BuildOutline();
  EXPECT_NE(a->Key(), b->Key());
  EXPECT_EQ(b->Verbs().size(), 4u) << "the builder starts afresh after each build";
}

TEST(Path, DefaultIsEmptyAndBuildMakesOnePartAtTheOrigin) {
  EXPECT_TRUE(Path().Empty());
  EXPECT_TRUE(Path().Parts().empty());
  Path path = PathBuilder().MoveTo({0, 0}).LineTo({4, 0}).LineTo({0, 4}).Close().Build();
  ASSERT_EQ(path.Parts().size(), 1u);
  EXPECT_FALSE(path.Empty());
  EXPECT_EQ(path.Parts()[0].Offset, (Point{0, 0}));
  Path copy = path;
  // Compares the shared pointers, not the shapes, so a copy that duplicated the outline would fail
  // here.
  EXPECT_EQ(copy.Parts()[0].Shape, path.Parts()[0].Shape) << "copies share the outline";
}

TEST(OpList, InspectShowsEveryOpWithMacroBodiesIndented) {
  auto img = std::make_shared<const image::Image>(image::Image::Blank(48, 48));
  // Two parts with equal shapes at different offsets, the way a line of text holds its glyphs;
  // Inspect reports just their number.
  Path glyphs({PathPart{PathBuilder().MoveTo({0, 0}).LineTo({1, 1}).BuildOutline(), {0, 0}},
               PathPart{PathBuilder().MoveTo({0, 0}).LineTo({1, 1}).BuildOutline(), {5, 0}}});
  OpList list;
  ClipToken clip = list.PushClip(Rect{10, 10, 380, 90});
  list.SetColor({230, 230, 230, 255});
  list.Paint();
  Recording rec = list.Record();
  TransformToken offset = list.PushOffset({18.5f, 12});
  ClipToken text = list.PushClip(glyphs);
  list.SetImage(img);
  list.Paint();
  text.Pop();
  offset.Pop();
  Call call = rec.Stop();
  list.Add(call);
  // An empty call is still recorded as an op, so it takes index 11 and shows up in the listing.
  list.Add(Call());
  clip.Pop();

  // The ops are numbered from 0 with macro.begin at 3, so the body is 4 to 9 and the call reads
  // [4,10). The call is listed as one line and its body is not expanded again.
  EXPECT_EQ(Inspect(list), (Lines{
                               "clip.rect (10,10)-(380,90)",
                               "color (230,230,230,255)",
                               "paint",
                               "macro.begin",
                               "  transform (18.5,12)",
                               "  clip.path parts=2",
                               "  image 48x48",
                               "  paint",
                               "  clip.pop",
                               "  transform.pop",
                               "call [4,10)",
                               "call (empty)",
                               "clip.pop",
                           }));
  EXPECT_EQ(call.List(), &list);
  // The marker's End equals the call's End, the index just past transform.pop, which is what lets
  // a player jump over the body.
  EXPECT_EQ(std::get<MacroBegin>(list.Ops()[3]).End, 10u);
}

TEST(OpList, NestedMacrosIndentPerLevel) {
  OpList list;
  Recording outer = list.Record();
  list.Paint();
  Recording inner = list.Record();
  list.Paint();
  Call innerCall = inner.Stop();
  list.Add(innerCall);
  Call outerCall = outer.Stop();
  list.Add(outerCall);
  // The inner marker sits at 2, so its body is the single paint at 3. The outer body runs from 1
  // through the inner call at 4, hence [1,5).
  EXPECT_EQ(Inspect(list), (Lines{"macro.begin", "  paint", "  macro.begin", "    paint",
                                  "  call [3,4)", "call [1,5)"}));
}

TEST(OpList, ResetEmptiesAndKeepsCapacity) {
  OpList list;
  for (int i = 0; i < 100; ++i) list.Paint();
  // Taken after the list has grown to 100 ops, so the same address after the refill shows that the
  // storage was kept.
  const Op* storage = list.Ops().data();
  list.Reset();
  EXPECT_TRUE(list.Ops().empty());
  for (int i = 0; i < 100; ++i) list.Paint();
  EXPECT_EQ(list.Ops().data(), storage) << "refilling after Reset must not reallocate";
}

TEST(Call, RetainingKeepsTheOtherListAlive) {
  auto other = std::make_shared<OpList>();
  Recording rec = other->Record();
  other->SetColor({1, 2, 3, 4});
  other->Paint();
  // The call now shares ownership of the list. Without Retaining it would hold just a plain
  // pointer, and the reset below would leave that dangling.
  Call call = rec.Stop().Retaining(other);
  std::weak_ptr<OpList> watch = other;
  other.reset();
  ASSERT_FALSE(watch.expired());
  // Begin is 1, since the macro marker takes index 0, so the first op of the body is the colour.
  EXPECT_EQ(ToString(call.List()->Ops()[call.Begin()]), "color (1,2,3,4)");
  // Assigning an empty call drops the last owner, and the list goes with it.
  call = Call();
  EXPECT_TRUE(watch.expired());
}

TEST(Unbalanced, FindsPopsOfTheWrongKindOpenPushesAndLeakyMacros) {
  OpList list;
  Recording macro = list.Record();
  TransformToken offset = list.PushOffset({1, 2});
  ClipToken clip = list.PushClip(Rect{0, 0, 4, 4});
  list.Paint();
  clip.Pop();
  offset.Pop();
  list.Add(macro.Stop());
  // An empty string means balanced: the transform and the clip close inside the body, innermost
  // first.
  EXPECT_EQ(Unbalanced(list.Ops()), "");

  // Hand-made lists, since OpList itself refuses to record these.
  const std::vector<Op> wrongKind{PushClipRect{}, PopTransform{}};
  // The pop at index 1 meets a clip push on top, so it counts as unmatched although a push is
  // open.
  EXPECT_EQ(Unbalanced(wrongKind), "unmatched transform.pop at 1");
  const std::vector<Op> leftOpen{PushTransform{}, PushClipRect{}, PopClip{}};
  // The clip pair closes, which leaves the transform from index 0 as the one open push.
  EXPECT_EQ(Unbalanced(leftOpen), "1 push(es) never popped");
  // A body that pushes and leaves it to the code after the macro is unbalanced too.
  const std::vector<Op> leakyMacro{MacroBegin{2}, PushClipRect{}, PopClip{}};
  // The body is index 1 alone, because End is 2. Counted flat, the push and the pop would match,
  // so this shows that a body is judged by itself.
  EXPECT_EQ(Unbalanced(leakyMacro), "1 push(es) never popped");
  const std::vector<Op> pastTheEnd{MacroBegin{5}, Paint{}};
  // End is 5 in a list of 2 ops.
  EXPECT_EQ(Unbalanced(pastTheEnd), "macro at 0 ends outside its list");
}

TEST(OpListDeathTest, MisnestedPopsAndUnbalancedMacrosAssert) {
  // This style starts the test program afresh for each death check instead of continuing from a
  // fork, which suits a process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Where NDEBUG is defined, EXPECT_DEBUG_DEATH simply runs the statement and expects no death, so
  // these blocks also execute in the test process itself.
  EXPECT_DEBUG_DEATH(
      {
        OpList list;
        ClipToken outer = list.PushClip(Rect{0, 0, 1, 1});
        ClipToken inner = list.PushClip(Rect{0, 0, 1, 1});
        outer.Pop();
        inner.Pop();
      },
      "out of order");
  // A copied token carries the same depth, and the pop through the original has already closed
  // that level.
  EXPECT_DEBUG_DEATH(
      {
        OpList list;
        TransformToken t = list.PushOffset({1, 1});
        TransformToken copy = t;
        t.Pop();
        copy.Pop();
      },
      "out of order");
  // The same token used again gives a different message from a used copy.
  EXPECT_DEBUG_DEATH(
      {
        OpList list;
        TransformToken t = list.PushOffset({1, 1});
        t.Pop();
        t.Pop();
      },
      "popped twice");
  // The clip is still open when the recording stops, so the body would leave a push behind.
  EXPECT_DEBUG_DEATH(
      {
        OpList list;
        Recording rec = list.Record();
        ClipToken clip = list.PushClip(Rect{0, 0, 1, 1});
        Call call = rec.Stop();
        clip.Pop();
      },
      "unbalanced");
  // The reverse case: the body pops a clip that was pushed before the recording began.
  EXPECT_DEBUG_DEATH(
      {
        OpList list;
        ClipToken clip = list.PushClip(Rect{0, 0, 1, 1});
        Recording rec = list.Record();
        clip.Pop();
        Call call = rec.Stop();
      },
      "unbalanced");
  EXPECT_DEBUG_DEATH(
      {
        OpList list;
        Recording outer = list.Record();
        Recording inner = list.Record();
        Call a = outer.Stop();
        Call b = inner.Stop();
      },
      "innermost first");
}

}  // namespace
}  // namespace vell::toolkit::ops
