// Deferred elements (their order, place and hitboxes) and anchored placement.
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <ui/test/scene_matchers.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace {

using namespace ui;

struct Page {
  std::function<AnyElement()> build;
  AnyElement render(Window&, Context<Page>&) { return build(); }
};

test::TestWindow<Page> open(test::TestApp& app, std::function<AnyElement()> build,
                            Size size = {400, 300}) {
  return app.open_window<Page>(size, [build = std::move(build)](Window&, App& cx) {
    return cx.new_entity<Page>([&](Context<Page>&) { return Page{build}; });
  });
}

// The widths of the painted quads, in paint order: each test gives its boxes distinct
// widths.
std::vector<float> paint_order(const Scene& scene) {
  std::vector<float> widths;
  for (const Primitive& p : scene.primitives())
    if (const Quad* quad = std::get_if<Quad>(&p)) widths.push_back(quad->bounds.size.width);
  return widths;
}

Div box(float width) {
  return std::move(div().w(px(width)).h(px(10)).bg(rgb(0x336699)));
}

TEST(Deferred, PaintsAfterTheMainTreeInPriorityDepthAndAppearanceOrder) {
  test::TestApp app;
  auto w = open(app, [] {
    // Widths name the boxes: 1 main, 2 priority 200, 3 and 4 priority 100 (in
    // appearance order), 5 a layer of 120 holding 6, a panel of priority 100.
    return into_any_element(
        div()
            .flex_col()
            .child(deferred(box(2)).priority(200))
            .child(deferred(box(3)).priority(100))
            .child(deferred(div().flex_col().child(box(5)).child(deferred(box(6)).priority(100)))
                       .priority(120))
            .child(deferred(box(4)).priority(100))
            .child(box(1)));
  });
  EXPECT_EQ(paint_order(w.scene()), (std::vector<float>{1, 3, 4, 5, 6, 2}));
}

TEST(Deferred, StandsWhereItWasPlacedTakesNoRoomAndIsNotClipped) {
  test::TestApp app;
  auto w = open(app, [] {
    return into_any_element(div()
                                .flex_col()
                                .p(px(20))
                                .child(div().id("before").w(px(50)).h(px(30)))
                                .child(div().w(px(40)).h(px(5)).overflow_hidden().child(deferred(
                                    div().id("overlay").w(px(100)).h(px(60)).bg(rgb(0xff0000)))))
                                .child(div().id("after").w(px(50)).h(px(30))));
  });
  EXPECT_EQ(w.bounds_of("after").origin, (Point{20, 55}));
  EXPECT_EQ(w.bounds_of("overlay"), (Bounds{{20, 50}, {100, 60}}));
  const Quad* overlay = test::quad_at(w.scene(), {100, 100});
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->content_mask.bounds, (Bounds{{0, 0}, {400, 300}}));
}

TEST(Deferred, ItsHitboxesLieAboveTheMainTreesAndKeyedStateKeepsItsPath) {
  test::TestApp app;
  auto w = open(app, [] {
    return into_any_element(div()
                                .id("root")
                                .size_full()
                                .child(deferred(div().id("layer").size_full().window_drag_area()))
                                .child(div().id("main").size_full().window_drag_area()));
  });
  auto hitboxes = w.window().hitboxes();
  ASSERT_EQ(hitboxes.size(), 2u);
  EXPECT_EQ(hitboxes[1].bounds, w.bounds_of("layer")); // inserted last: on top
  // Its id path is the one it stood under.
  bool layer_under_root = false;
  for (const auto& [path, bounds] : w.window().debug_elements()) {
    if (path.last().to_string() == "layer")
      layer_under_root = path.to_string().ends_with("root/layer");
  }
  EXPECT_TRUE(layer_under_root);
}

// A list builds its rows only once the main tree has been laid out: what a row defers
// is still drawn, where the row stands and above the rest, and so is what that one
// defers in turn.
TEST(Deferred, ARowOfAListDrawsWhatItDefers) {
  test::TestApp app;
  auto w = open(app, [] {
    auto rows = [](Range range, Window&, App&) {
      std::vector<AnyElement> out;
      for (std::size_t i = range.start; i < range.end; ++i) {
        Div row = std::move(div().h(px(20)).w(px(7)).bg(rgb(0x224466)));
        if (i == 1)
          row.child(
              deferred(div()
                           .id("menu")
                           .w(px(90))
                           .h(px(40))
                           .bg(rgb(0xff0000))
                           .child(deferred(div().id("submenu").w(px(30)).h(px(10))).priority(5))));
        out.push_back(into_any_element(std::move(row)));
      }
      return out;
    };
    return into_any_element(
        div().flex_col().p(px(10)).child(uniform_list("rows", 3, rows).w(px(200)).h(px(100))));
  });
  EXPECT_EQ(w.bounds_of("menu"), (Bounds{{10, 30}, {90, 40}}));
  EXPECT_EQ(w.bounds_of("submenu").origin, (Point{10, 30}));
  // Painted after the rows.
  const std::vector<float> order = paint_order(w.scene());
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.back(), 90);
}

TEST(Anchored, PlacesItsBoxByTheChosenCornerInWindowCoordinates) {
  struct Case {
    Corner corner;
    Point origin;
  };
  const Case cases[] = {
      {Corner::TopLeft, {110, 55}},
      {Corner::TopRight, {50, 55}},
      {Corner::BottomLeft, {110, 15}},
      {Corner::BottomRight, {50, 15}},
  };
  for (const Case& c : cases) {
    test::TestApp app;
    auto w = open(app, [corner = c.corner] {
      return into_any_element(div().p(px(30)).child(
          div().p(px(7)).child(anchored().position({100, 50}).offset({10, 5}).anchor(corner).child(
              div().id("panel").w(px(60)).h(px(40))))));
    });
    EXPECT_EQ(w.bounds_of("panel"), (Bounds{c.origin, {60, 40}}));
  }
  // Without a position it anchors where it stands.
  test::TestApp app;
  auto w = open(app, [] {
    return into_any_element(div().p(px(30)).child(
        anchored().anchor(Corner::BottomLeft).child(div().id("panel").w(px(60)).h(px(40)))));
  });
  EXPECT_EQ(w.bounds_of("panel"), (Bounds{{30, -10}, {60, 40}}));
}

} // namespace
