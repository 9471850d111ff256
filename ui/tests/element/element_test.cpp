// The ways into the tree: components, strings, ranges of elements, cached views, canvas
// state from prepaint to paint, measured custom elements; and text laid out with a real
// font registered from memory, Vietnamese included.
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include <ui/test/real_text.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace {

using namespace ui;

struct Scratch {
  Fn<Div(Window&, App&)> build;
  Div render(Window& window, Context<Scratch>& cx) { return build(window, cx); }
};

template <class F>
test::TestWindow<Scratch> open(test::TestApp& app, F build, Size size = {300, 200}) {
  return app.open_window<Scratch>(size, [&](Window&, App& cx) {
    return cx.new_entity<Scratch>([&](Context<Scratch>&) { return Scratch{std::move(build)}; });
  });
}

// A component: a value rendered once, during its parent's layout.
struct Badge {
  SharedString label;
  int* renders;
  Div render(Window& window, App&) && {
    ++*renders;
    // By now the parent's id scope is on the stack.
    return div().id(ElementId::child(window.current_global_id().last(), "badge")).child(label);
  }
};

TEST(Elements, ComponentsRenderDuringTheirParentsLayoutUnderItsId) {
  test::TestApp app;
  int renders = 0;
  auto window = open(app, [&](Window&, App&) {
    return div().child(div().id("card").child(Badge{"New", &renders}));
  });
  EXPECT_EQ(renders, 1);
  EXPECT_EQ(window.bounds_of("card.badge").size, (Size{24, 20.8f}));
  ASSERT_EQ(window.scene().text_runs().size(), 1u);
  EXPECT_EQ(window.scene().text_runs()[0].text, "New");
}

TEST(Elements, RangesAndStringsBecomeChildrenInOrder) {
  test::TestApp app;
  auto window = open(app, [](Window&, App&) {
    std::vector<AnyElement> items;
    for (const char* word : {"one", "two"})
      items.push_back(into_any_element(text(word).id(word)));
    std::vector<std::string> more = {"three"};
    return div().flex_col().children(std::move(items)).children(more).child("four");
  });
  EXPECT_EQ(window.bounds_of("two").origin, (Point{0, 20.8f}));
  std::vector<std::string> shown;
  for (const SceneTextRun& run : window.scene().text_runs())
    shown.emplace_back(run.text.view());
  EXPECT_EQ(shown, (std::vector<std::string>{"one", "two", "three", "four"}));
}

struct Island {
  int renders = 0;
  Div render(Window&, Context<Island>&) {
    ++renders;
    return div().id("island").size_full().bg(black());
  }
};

TEST(Elements, ACachedViewSitsInABoxOfItsOuterStyle) {
  test::TestApp app;
  Entity<Island> island = app.cx().new_entity<Island>([](Context<Island>&) { return Island{}; });
  auto window = open(app, [&](Window&, App&) {
    return div().child(AnyView(island).cached(style().w(px(50)).h(px(30))));
  });
  EXPECT_EQ(window.bounds_of("island"), (Bounds{{0, 0}, {50, 30}}));
  window.draw();
  EXPECT_EQ(island.read(app.cx()).renders, 1); // nothing it read changed: its tree is kept
}

TEST(Elements, CanvasHandsItsPrepaintStateToPaint) {
  test::TestApp app;
  std::vector<Bounds> painted;
  auto window = open(app, [&](Window&, App&) {
    return div().p(px(5)).child(
        canvas([](Bounds bounds, Window&, App&) { return bounds.size.width * 2; },
               [&](Bounds bounds, float& doubled, Window& w, App&) {
                 painted.push_back(bounds);
                 w.paint_quad(
                     PaintQuad{.bounds = {bounds.origin, {doubled, 1}}, .background = white()});
               })
            .w(px(20))
            .h(px(4)));
  });
  ASSERT_EQ(painted.size(), 1u);
  EXPECT_EQ(painted[0], (Bounds{{5, 5}, {20, 4}}));
  const Quad& quad = std::get<Quad>(window.scene().primitives().back());
  EXPECT_EQ(quad.bounds, (Bounds{{5, 5}, {40, 1}}));
}

// A custom leaf measured through the window, as images and custom text do.
class Square final : public Element {
 public:
  LayoutId request_layout(Window& window, App&) override {
    Style style;
    return window.request_measured_layout(style, [](AvailableSize space, Window&, App&) {
      float side = space.width.is_definite() ? space.width.value / 4 : 12;
      return Size{side, side};
    });
  }
};

TEST(Elements, MeasuredCustomElementsGetTheRoomTheyAreOffered) {
  test::TestApp app;
  auto window = open(app, [](Window&, App&) {
    return div()
        .flex_col()
        .child(div().id("free").items_start().child(Square()))
        .child(div().id("stretched").flex_col().w(px(100)).child(Square()));
  });
  EXPECT_EQ(window.bounds_of("free").size.height, 12);
  EXPECT_EQ(window.bounds_of("stretched").size.height, 25);
}

using test::RealText;

TEST_F(RealText, VietnameseTextLaysOutAndPaintsInTheRegisteredFont) {
  test::TestApp& app = app_;
  const std::string phrase = "Tiếng Việt có dấu";
  auto window = open(app, [&](Window&, App&) {
    return div()
        .flex_col()
        .items_start()
        .font_family("DejaVu Sans")
        .text_size(px(20))
        .child(text(phrase).id("whole"))
        .child(text(phrase).id("cut").w(px(80)).truncate());
  });
  TextSystem& system = app.cx().text_system();
  Font font;
  font.family = "DejaVu Sans";
  ShapedLine line =
      system.shape_line(phrase, 20, std::vector<TextRun>{{phrase.size(), font, black()}});
  // The box is as wide as the shaped line: layout and paint measure the same glyphs.
  EXPECT_FLOAT_EQ(window.bounds_of("whole").size.width, line.width());
  ASSERT_EQ(window.scene().text_runs().size(), 2u);
  const SceneTextRun& whole = window.scene().text_runs()[0];
  EXPECT_EQ(whole.text, phrase);
  EXPECT_EQ(whole.font_family, "DejaVu Sans");
  const std::string cut(window.scene().text_runs()[1].text.view());
  ASSERT_GT(cut.size(), 3u);
  EXPECT_EQ(cut.substr(cut.size() - 3), "\u2026");
  EXPECT_EQ(phrase.rfind(cut.substr(0, cut.size() - 3), 0), 0u); // a prefix of the phrase
  // Every glyph of the cut text, the ellipsis included, lies inside its 80 px box.
  const Bounds cut_box = window.bounds_of("cut");
  int cut_glyphs = 0;
  for (const Primitive& p : window.scene().primitives()) {
    const auto* sprite = std::get_if<MonochromeSprite>(&p);
    if (sprite && sprite->text_run == 1u) {
      ++cut_glyphs;
      EXPECT_GE(sprite->bounds.left(), cut_box.left() - 1);
      EXPECT_LE(sprite->bounds.right(), cut_box.left() + 80 + 1);
    }
  }
  EXPECT_GE(cut_glyphs, 2);
}

} // namespace
