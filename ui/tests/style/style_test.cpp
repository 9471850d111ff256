// Styles: how refinements merge, which changes need a layout, and what the builder calls
// do to boxes. The layout rows put one styled child ("it") in a 200 × 100 row container
// at (0, 0), beside a 20 × 20 sibling where the case needs one, and read where it went.
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace {

using namespace ui;

// Two refinements are merged first and only then applied to a default Style, so the test covers
// both kinds of refine call. Setting all four sides with p and then one with p_l shows that
// merging goes side by side: the left padding becomes 10 while the top stays 4.
TEST(StyleRefinement, LaterValuesWinFieldByFieldAndUnsetOnesKeepEarlierOnes) {
  StyleRefinement merged = style().p(px(4)).bg(black()).text_color(white()).rounded(px(3));
  merged.refine(style().p_l(px(10)).bg(white()).rounded_tl(px(8)));

  Style result;
  result.refine(merged);
  EXPECT_EQ(result.layout.padding.top, px(4));
  EXPECT_EQ(result.layout.padding.left, px(10));
  EXPECT_EQ(result.background, Fill(white()));
  EXPECT_EQ(result.text.color, white());
  // Only the top left corner was set again, so it reads 8 and the other three keep the 3 from the
  // first refinement.
  EXPECT_EQ(result.resolved_radii({100, 100}, 16), (Corners<float>{8, 3, 3, 3}));
}

// Each row sets fields of one kind only, so a wrong answer points at those fields. Related pairs
// sit on opposite sides: border colour is paint but border width is layout, and text colour is
// paint but font size is layout.
TEST(StyleRefinement, TellsLayoutChangesFromPaintChanges) {
  struct Case {
    const char* name;
    StyleRefinement refinement;
    bool layout;
  };
  const Case cases[] = {
      {"background", style().bg(white()), false},
      {"opacity and visibility", style().opacity(.5f).invisible(), false},
      {"cursor and text colour", style().cursor_pointer().text_color(black()), false},
      {"shadow and border colour", style().shadow_none().border_color(black()), false},
      {"padding", style().p_t(px(1)), true},
      {"width", style().w(px(3)), true},
      {"border width", style().border_b(1), true},
      {"font size", style().text_size(px(20)), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.refinement.touches_layout(), c.layout);
  }
}

// The same 1.5 refinement is applied twice to show that it compounds: 16 px becomes 24, then 24
// becomes 36. The unitless line height is kept as a factor and multiplied by the current font
// size, giving 24 × 1.3 = 31.2 px.
TEST(TextStyle, FractionsAreOfTheInheritedSizeAndLineHeightsOfTheFontSize) {
  TextStyle base; // 1 rem, line height 1.3
  TextStyleRefinement bigger;
  bigger.font_size = relative(1.5f);
  TextStyle outer = refined(base, bigger, 16);
  EXPECT_FLOAT_EQ(font_size_px(outer, 16), 24);
  EXPECT_FLOAT_EQ(line_height_px(outer, 16), 24 * 1.3f);
  TextStyle inner = refined(outer, bigger, 16);
  EXPECT_FLOAT_EQ(font_size_px(inner, 16), 36);
  TextStyleRefinement fixed_line;
  // A line height in pixels ignores the font size, so it stays 20 even though the text is now 36
  // px.
  fixed_line.line_height = px(20);
  EXPECT_FLOAT_EQ(line_height_px(refined(inner, fixed_line, 16), 16), 20);
}

struct LayoutCase {
  const char* name;
  std::function<Div(Div)> style_it;     // the child under test
  std::function<Div(Div)> style_parent; // the 200 × 100 container
  bool with_sibling;                    // a 20 × 20 box after it
  // Origin first, then size, in window coordinates. These equal container coordinates because the
  // container sits at (0, 0).
  Bounds expected;
};

// Stands in for style_parent in rows that need nothing beyond the plain 200 × 100 container.
Div identity(Div d) {
  return d;
}

struct Host {
  // Borrowed, not owned. render dereferences it without a check, so it must be set before the
  // first frame and the case must outlive the window.
  const LayoutCase* c = nullptr;
  Div render(Window&, Context<Host>&) {
    // The base size is set before style_parent runs, so a row adds its styles on top of the 200 ×
    // 100 box.
    Div parent = c->style_parent(div().id("parent").w(px(200)).h(px(100)));
    // The styled child is added before the sibling, which makes it the first item in the flow; the
    // expected origins depend on that order.
    parent.child(c->style_it(div().id("it")));
    if (c->with_sibling) parent.child(div().size(px(20)));
    return div().child(std::move(parent));
  }
};

TEST(StyleBuilders, PlaceBoxes) {
  // Free space explains most numbers. flex_1 gets 200 - 20 = 180 beside the sibling; center gives
  // (200 - 20) / 2 = 90 and (100 - 20) / 2 = 40; self_center gives (100 - 10) / 2 = 45. Parent
  // padding leaves 200 - 20 = 180 by 100 - 5 - 15 = 80, and vertical margins of 6 leave a
  // stretched height of 88. The absolute box lands at 200 - 5 - 20 = 175 and 100 - 10 - 20 = 70.
  // With no content, border and padding alone make the height 2 × 2 + 2 × 3 = 10. Two rems are 32
  // px.
  const LayoutCase cases[] = {
      {"stretched across a row by default",
       [](Div d) { return std::move(d).w(px(30)); },
       identity,
       false,
       {{0, 0}, {30, 100}}},
      {"flex_1 takes the free space",
       [](Div d) { return std::move(d).flex_1(); },
       identity,
       true,
       {{0, 0}, {180, 100}}},
      {"flex_none keeps its width when the row overflows",
       [](Div d) { return std::move(d).flex_none().w(px(250)); },
       identity,
       true,
       {{0, 0}, {250, 100}}},
      // Both shrink, in proportion to their widths: 70 px × 250 / 270.
      {"shrinks by default when the row overflows",
       [](Div d) { return std::move(d).w(px(250)); },
       identity,
       true,
       {{0, 0}, {250 - 70.0f * 250 / 270, 100}}},
      {"flex_col stacks, gap_y between",
       [](Div d) { return std::move(d).h(px(10)); },
       [](Div d) { return std::move(d).flex_col().gap_y(px(5)); },
       true,
       {{0, 0}, {200, 10}}},
      {"gap_x moves the sibling, not the first item",
       [](Div d) { return std::move(d).w(px(10)); },
       [](Div d) { return std::move(d).gap_x(px(7)); },
       true,
       {{0, 0}, {10, 100}}},
      {"center places both ways",
       [](Div d) { return std::move(d).size(px(20)); },
       [](Div d) { return std::move(d).center(); },
       false,
       {{90, 40}, {20, 20}}},
      {"justify_end and items_end",
       [](Div d) { return std::move(d).size(px(20)); },
       [](Div d) { return std::move(d).justify_end().items_end(); },
       false,
       {{180, 80}, {20, 20}}},
      {"justify_between pushes the first item to the start",
       [](Div d) { return std::move(d).size(px(20)); },
       [](Div d) { return std::move(d).justify_between(); },
       true,
       {{0, 0}, {20, 20}}},
      {"self_center overrides the parent's stretch",
       [](Div d) { return std::move(d).w(px(10)).h(px(10)).self_center(); },
       identity,
       false,
       {{0, 45}, {10, 10}}},
      {"padding of the parent offsets it",
       [](Div d) { return std::move(d).flex_1(); },
       [](Div d) { return std::move(d).p_x(px(10)).p_t(px(5)).p_b(px(15)); },
       false,
       {{10, 5}, {180, 80}}},
      {"margins, negative included",
       [](Div d) { return std::move(d).w(px(10)).m_l(px(-4)).m_y(px(6)); },
       identity,
       false,
       {{-4, 6}, {10, 88}}},
      {"m_l_auto pushes it to the end",
       [](Div d) { return std::move(d).size(px(20)).m_l_auto(); },
       identity,
       false,
       {{180, 0}, {20, 20}}},
      {"percentages of the parent",
       [](Div d) { return std::move(d).w(pct(25)).h(pct(50)); },
       identity,
       false,
       {{0, 0}, {50, 50}}},
      {"size_full",
       [](Div d) { return std::move(d).size_full(); },
       identity,
       false,
       {{0, 0}, {200, 100}}},
      {"min_w beats a smaller width",
       [](Div d) { return std::move(d).w(px(10)).min_w(px(40)); },
       identity,
       false,
       {{0, 0}, {40, 100}}},
      {"max_h caps the stretch",
       [](Div d) { return std::move(d).w(px(10)).max_h(px(30)); },
       identity,
       false,
       {{0, 0}, {10, 30}}},
      {"aspect_ratio from the width",
       [](Div d) { return std::move(d).w(px(40)).aspect_ratio(2); },
       [](Div d) { return std::move(d).items_start(); },
       false,
       {{0, 0}, {40, 20}}},
      {"rems follow the window's rem size",
       [](Div d) { return std::move(d).w(rems(2)).h(rems(1)); },
       [](Div d) { return std::move(d).items_start(); },
       false,
       {{0, 0}, {32, 16}}},
      {"absolute with insets, out of the flow",
       [](Div d) { return std::move(d).absolute().right(px(5)).bottom(px(10)).size(px(20)); },
       identity,
       true,
       {{175, 70}, {20, 20}}},
      {"absolute inset fills the padding box",
       [](Div d) { return std::move(d).absolute().inset(px(0)); },
       [](Div d) { return std::move(d).p(px(10)); },
       false,
       {{0, 0}, {200, 100}}},
      {"relative offsets shift without moving the flow",
       [](Div d) { return std::move(d).size(px(20)).top(px(3)).left(px(4)); },
       identity,
       false,
       {{4, 3}, {20, 20}}},
      {"border widths count inside the box (border-box)",
       [](Div d) { return std::move(d).w(px(30)).border(2).p(px(3)); },
       [](Div d) { return std::move(d).items_start(); },
       false,
       {{0, 0}, {30, 10}}},
      {"flex_wrap moves an overflowing item to the next line",
       [](Div d) { return std::move(d).w(px(150)).h(px(10)); },
       [](Div d) { return std::move(d).flex_wrap().items_start(); },
       false,
       {{0, 0}, {150, 10}}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own app and window, so no layout or element state carries over from the
    // row before.
    test::TestApp app;
    auto window = app.open_window<Host>({400, 300}, [&](Window&, App& cx) {
      // c is a reference into cases, so the stored pointer names the array element, which outlives
      // the window opened here.
      return cx.new_entity<Host>([&](Context<Host>&) { return Host{&c}; });
    });
    Bounds it = window.bounds_of("it");
    // The comparison has a tolerance because some results are not whole numbers: the shrinking row
    // ends at about 185.185 px. A failure prints the whole box, not just the one coordinate.
    EXPECT_NEAR(it.origin.x, c.expected.origin.x, 1e-3) << to_string(it);
    EXPECT_NEAR(it.origin.y, c.expected.origin.y, 1e-3) << to_string(it);
    EXPECT_NEAR(it.size.width, c.expected.size.width, 1e-3) << to_string(it);
    EXPECT_NEAR(it.size.height, c.expected.size.height, 1e-3) << to_string(it);
  }
}

// Two 150 px items need 300 px and the container has 200, so the second one wraps. The table above
// reads only the first item, which is why this case has a host of its own.
TEST(StyleBuilders, WrappedItemGoesBelowTheFirstLine) {
  struct Wrap {
    Div render(Window&, Context<Wrap>&) {
      return div()
          .flex_wrap()
          .w(px(200))
          .gap_y(px(4))
          .items_start()
          .child(div().id("a").w(px(150)).h(px(10)))
          .child(div().id("b").w(px(150)).h(px(10)));
    }
  };
  test::TestApp app;
  auto window = app.open_window<Wrap>({400, 300}, [](Window&, App& cx) {
    return cx.new_entity<Wrap>([](Context<Wrap>&) { return Wrap{}; });
  });
  // The first line is 10 high and the row gap is 4, so b starts at y = 14. It returns to x = 0 and
  // keeps its full width, since alone on its line it has no need to shrink.
  EXPECT_EQ(window.bounds_of("b"), (Bounds{{0, 14}, {150, 10}}));
}

} // namespace
