// What elements paint: clips under hidden overflow, opacity down the tree, element
// offsets set in prepaint, invisible boxes, default border colours, shadow order, text
// lines (wrapping, clamping, alignment, inherited style) and accessibility nodes. Text
// uses the fixed metric: 16 px text advances 8 px per grapheme, its line box is 20.8 px.
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace {

using namespace ui;

// A view whose render is given by the test.
struct Scratch {
  std::function<Div(Window&, App&)> build;
  Div render(Window& window, Context<Scratch>& cx) { return build(window, cx); }
};

struct Painted {
  test::TestApp app;
  std::optional<test::TestWindow<Scratch>> window;

  explicit Painted(std::function<Div(Window&, App&)> build, Size size = {400, 300}) {
    window.emplace(app.open_window<Scratch>(size, [&](Window&, App& cx) {
      return cx.new_entity<Scratch>([&](Context<Scratch>&) { return Scratch{std::move(build)}; });
    }));
  }
  const Scene& scene() const { return window->scene(); }
  std::vector<Quad> quads() const {
    std::vector<Quad> out;
    for (const Primitive& p : scene().primitives())
      if (const Quad* q = std::get_if<Quad>(&p)) out.push_back(*q);
    return out;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const SceneTextRun& run : scene().text_runs())
      out.emplace_back(run.text.view());
    return out;
  }
};

TEST(Paint, HiddenOverflowClipsDescendantsToTheRoundedBox) {
  Painted p([](Window&, App&) {
    return div().p(px(10)).child(
        div().size(px(100)).overflow_hidden().rounded(px(12)).bg(black()).child(
            div().w(px(300)).h(px(20)).bg(white()).child(
                div().overflow_x_hidden().w(px(50)).h(px(20)).child(
                    div().w(px(80)).h(px(40)).bg(rgb(0xff0000))))));
  });
  std::vector<Quad> quads = p.quads();
  ASSERT_EQ(quads.size(), 3u);
  // The clipping box itself is not clipped by its own mask.
  EXPECT_EQ(quads[0].content_mask.bounds, (Bounds{{0, 0}, {400, 300}}));
  EXPECT_EQ(quads[1].content_mask.bounds, (Bounds{{10, 10}, {100, 100}}));
  EXPECT_EQ(quads[1].content_mask.rounded, Corners<float>::all(12));
  // A clip on one axis narrows that axis only; the rounded corners of the outer clip
  // still apply.
  EXPECT_EQ(quads[2].content_mask.bounds, (Bounds{{10, 10}, {50, 100}}));
  EXPECT_EQ(quads[2].content_mask.rounded, Corners<float>::all(12));
}

TEST(Paint, OpacityMultipliesDownTheTree) {
  Painted p([](Window&, App&) {
    return div().opacity(.5f).bg(black()).size(px(50)).child(
        div()
            .opacity(.5f)
            .size(px(10))
            .bg(white().opacity(.8f))
            .shadow(BoxShadow{black(), {0, 0}, 2, 0})
            .child(text("a").text_color(black())));
  });
  std::vector<Quad> quads = p.quads();
  ASSERT_EQ(quads.size(), 2u);
  EXPECT_FLOAT_EQ(std::get<Hsla>(quads[0].background.value).a, .5f);
  EXPECT_FLOAT_EQ(std::get<Hsla>(quads[1].background.value).a, .8f * .25f);
  for (const Primitive& prim : p.scene().primitives()) {
    if (const Shadow* s = std::get_if<Shadow>(&prim)) {
      EXPECT_FLOAT_EQ(s->color.a, .25f);
    }
  }
  ASSERT_EQ(p.scene().text_runs().size(), 1u);
  EXPECT_FLOAT_EQ(p.scene().text_runs()[0].color.a, .25f);
}

// Moves its child by an offset at prepaint, as scrolling and overlays do.
class Shifted final : public Element {
 public:
  Shifted(Point by, AnyElement child) : by_(by), child_(std::move(child)) {}
  LayoutId request_layout(Window& window, App& app) override {
    LayoutId inner = child_.request_layout(window, app);
    return window.request_layout(Style{}, std::span(&inner, 1));
  }
  void prepaint(const Bounds&, Window& window, App& app) override {
    window.with_element_offset(by_, [&] { child_.prepaint(window, app); });
  }
  void paint(const Bounds&, Window& window, App& app) override { child_.paint(window, app); }

 private:
  Point by_;
  AnyElement child_;
};

TEST(Paint, ElementOffsetsMoveDescendantsAndAdd) {
  Painted p([](Window&, App&) {
    Shifted inner({1, 2}, into_any_element(div().id("inner").size(px(4)).bg(black())));
    Shifted outer({10, 5}, into_any_element(div().id("outer").child(std::move(inner))));
    return div().child(std::move(outer));
  });
  EXPECT_EQ(p.window->bounds_of("outer").origin, (Point{10, 5}));
  EXPECT_EQ(p.window->bounds_of("inner"), (Bounds{{11, 7}, {4, 4}}));
  ASSERT_EQ(p.quads().size(), 1u);
  EXPECT_EQ(p.quads()[0].bounds, (Bounds{{11, 7}, {4, 4}}));
}

TEST(Paint, InvisibleBoxesKeepTheirPlaceAndPaintNothing) {
  Painted p([](Window&, App&) {
    return div()
        .child(div().id("hidden").invisible().size(px(30)).bg(black()).child(
            div().size(px(5)).bg(black())))
        .child(div().id("next").size(px(10)).bg(white()));
  });
  EXPECT_EQ(p.window->bounds_of("next").origin, (Point{30, 0}));
  ASSERT_EQ(p.quads().size(), 1u);
  EXPECT_EQ(p.quads()[0].background, Fill(white()));
}

TEST(Paint, BordersDefaultToTheTextColourAndShadowsListFirstOnTop) {
  const Hsla red = rgb(0xff0000), blue = rgb(0x0000ff);
  Painted p([&](Window&, App&) {
    return div().text_color(red).child(div().size(px(20)).border(2).shadow(
        {BoxShadow{red, {1, 1}, 4, 0}, BoxShadow{blue, {0, 0}, 8, -2}}));
  });
  std::vector<Quad> quads = p.quads();
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_EQ(quads[0].border_color, red);
  EXPECT_TRUE(quads[0].background.is_transparent());
  std::vector<Shadow> shadows;
  for (const Primitive& prim : p.scene().primitives())
    if (const Shadow* s = std::get_if<Shadow>(&prim)) shadows.push_back(*s);
  ASSERT_EQ(shadows.size(), 2u);
  EXPECT_EQ(shadows[0].color, blue);                        // painted first, so below
  EXPECT_EQ(shadows[0].bounds, (Bounds{{2, 2}, {16, 16}})); // spread -2 shrinks it
  EXPECT_EQ(shadows[1].color, red);
}

TEST(Paint, GradientBackgroundsReachTheScene) {
  LinearGradient gradient = linear_gradient(135, stop(black(), 0), stop(white(), 1));
  Painted p([&](Window&, App&) { return div().size(px(10)).bg(gradient); });
  ASSERT_EQ(p.quads().size(), 1u);
  EXPECT_EQ(p.quads()[0].background, Fill(gradient));
}

TEST(Paint, CanvasPathsBecomeSpritesClippedToTheMask) {
  Painted p([](Window&, App&) {
    return div().p(px(10)).child(div().size(px(20)).overflow_hidden().child(
        canvas([](Bounds, Window&, App&) {},
               [](Bounds bounds, Window& w, App&) {
                 // A triangle that reaches past the clip on the right.
                 Result<Path> path = PathBuilder::fill()
                                         .move_to(bounds.origin)
                                         .line_to({bounds.left() + 40, bounds.top()})
                                         .line_to({bounds.left(), bounds.top() + 20})
                                         .close()
                                         .build();
                 ASSERT_TRUE(path.has_value());
                 ASSERT_TRUE(w.paint_path(*path, rgb(0x00ff00)).has_value());
               })
            .size_full()));
  });
  std::vector<PathSprite> paths;
  for (const Primitive& prim : p.scene().primitives())
    if (const PathSprite* s = std::get_if<PathSprite>(&prim)) paths.push_back(*s);
  ASSERT_EQ(paths.size(), 1u);
  ASSERT_NE(paths[0].raster, nullptr);
  EXPECT_EQ(paths[0].content_mask.bounds, (Bounds{{10, 10}, {20, 20}}));
  EXPECT_LE(paths[0].bounds.right(), 30.0f);
  EXPECT_GE(paths[0].bounds.left(), 10.0f);
}

TEST(TextPaint, LinesWrapClampAndAlign) {
  struct Case {
    const char* name;
    std::function<Text(Text)> style;
    float width;
    std::vector<std::string> lines;
    std::vector<float> xs;
  };
  const Case cases[] = {
      // "aaa bbb ccc" is 88 px on one line; 64 px fits "aaa bbb".
      {"wraps at spaces", [](Text t) { return t; }, 64, {"aaa bbb", "ccc"}, {0, 0}},
      {"nowrap keeps one line",
       [](Text t) { return std::move(t).whitespace_nowrap(); },
       64,
       {"aaa bbb ccc"},
       {0}},
      // The ellipsis (8 px) fits after "aaa bbb" (56 px) in 64 px.
      {"line_clamp(1) ends in the ellipsis",
       [](Text t) { return std::move(t).line_clamp(1); },
       64,
       {"aaa bbb\u2026"},
       {0}},
      {"centred lines",
       [](Text t) { return std::move(t).text_center(); },
       64,
       {"aaa bbb", "ccc"},
       {4, 20}},
      {"right-aligned lines",
       [](Text t) { return std::move(t).text_right(); },
       64,
       {"aaa bbb", "ccc"},
       {8, 40}},
      {"a word wider than the box breaks between graphemes",
       [](Text t) { return t; },
       20,
       {"aa", "a", "bb", "b", "cc", "c"},
       {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Painted p([&](Window&, App&) {
      return div().items_start().child(c.style(text("aaa bbb ccc").w(px(c.width))));
    });
    EXPECT_EQ(p.texts(), c.lines);
    ASSERT_EQ(p.scene().text_runs().size(), c.xs.size());
    for (size_t i = 0; i < c.xs.size(); ++i) {
      const SceneTextRun& run = p.scene().text_runs()[i];
      EXPECT_FLOAT_EQ(run.origin.x, c.xs[i]);
      // Each line box is 20.8 px; the baseline sits 2.4 + 12.8 px into it.
      EXPECT_FLOAT_EQ(run.origin.y, 20.8f * static_cast<float>(i) + 15.2f);
    }
  }
}

TEST(TextPaint, TextBoxesSizeToTheirLines) {
  Painted p([](Window&, App&) {
    return div()
        .flex_col()
        .items_start()
        .child(text("aaa bbb ccc").id("wrapped").max_w(px(64)))
        .child(text("aaa bbb ccc").id("clamped").max_w(px(64)).line_clamp(1))
        .child(text("héllo").id("hug"));
  });
  // Fit-content: its 88 px line capped at 64 px, and as high as it wraps there.
  EXPECT_EQ(p.window->bounds_of("wrapped").size, (Size{64, 41.6f}));
  EXPECT_EQ(p.window->bounds_of("clamped").size.height, 20.8f);
  EXPECT_EQ(p.window->bounds_of("hug").size, (Size{40, 20.8f})); // é is one grapheme
}

TEST(TextPaint, InheritsTheTextStyleOfItsAncestors) {
  const Hsla green = rgb(0x00ff00);
  Painted p([&](Window&, App&) {
    return div().text_color(green).text_size(px(20)).font_weight(kSemibold).child(
        div().child("inner").child(text("own").text_size(relative(0.5f))));
  });
  ASSERT_EQ(p.scene().text_runs().size(), 2u);
  const SceneTextRun& inner = p.scene().text_runs()[0];
  EXPECT_EQ(inner.text, "inner");
  EXPECT_EQ(inner.color, green);
  EXPECT_FLOAT_EQ(inner.font_size, 20);
  EXPECT_FLOAT_EQ(inner.font_weight, 600);
  const SceneTextRun& own = p.scene().text_runs()[1];
  EXPECT_FLOAT_EQ(own.font_size, 10);
  EXPECT_FLOAT_EQ(own.origin.x, 5 * 10); // after "inner": 5 graphemes of 10 px
}

TEST(Accessibility, RolesFormATreeOfPaintedNodes) {
  Painted p([](Window&, App&) {
    return div()
        .role(Role::List)
        .a11y_label("Songs")
        .flex_col()
        .child(div()
                   .role(Role::ListItem)
                   .a11y_label("One")
                   .a11y_position_in_set(1, 2)
                   .a11y_selected(true)
                   .h(px(10)))
        .child(div().child(
            div().role(Role::ListItem).a11y_label("Two").a11y_position_in_set(2, 2).h(px(10))))
        .child(div().invisible().role(Role::Button).a11y_label("Hidden"));
  });
  const AccessibilityTree& tree = p.window->accessibility_tree();
  ASSERT_EQ(tree.roots().size(), 1u);
  const AccessibilityNode& list = tree.nodes()[tree.roots()[0]];
  EXPECT_EQ(list.role, Role::List);
  ASSERT_EQ(list.children.size(), 2u);
  const AccessibilityNode& two = tree.nodes()[list.children[1]];
  EXPECT_EQ(two.label, "Two");
  EXPECT_EQ(two.bounds, (Bounds{{0, 10}, {0, 10}})); // an empty box in a row has no width
  EXPECT_EQ(two.position_in_set, (PositionInSet{2, 2}));
  EXPECT_TRUE(tree.find("One")->selected);
  EXPECT_EQ(tree.find("Hidden"), nullptr);
}

} // namespace
