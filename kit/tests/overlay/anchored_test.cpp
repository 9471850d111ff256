#include <kelvane/overlay/anchored.hpp>

#include <gtest/gtest.h>

#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace kelvane::overlay {
namespace {

// A panel of 80 × 30 beside an anchor at `anchor_at`, inside a deferred element.
struct Floating {
  AnchorCell anchor = std::make_shared<ui::Bounds>();
  ui::Point anchor_at{100, 10};
  ui::Point stands_at{0, 0}; // where the deferred panel stands in the layout
  std::optional<Placement> placed;

  ui::Div render(ui::Window&, ui::Context<Floating>& cx) {
    PlacementOptions options;
    options.gap = 8;
    options.margin = 8;
    options.align = Align::Center;
    options.side = Side::Top;
    return std::move(
        ui::div()
            .size_full()
            .child(ui::div()
                       .absolute()
                       .left(ui::px(anchor_at.x))
                       .top(ui::px(anchor_at.y))
                       .w(ui::px(40))
                       .h(ui::px(20))
                       .child(bounds_probe(anchor)))
            .child(ui::div().absolute().left(ui::px(stands_at.x)).top(ui::px(stands_at.y)).child(ui::deferred(
                Anchored(anchor, options)
                    .on_placed([weak = cx.weak_entity()](const ui::Bounds& b, Align a, Side s,
                                                         ui::Window&, ui::App& app) {
                      (void)weak.update(app, [&](Floating& f, ui::Context<Floating>&) {
                        f.placed = Placement{b.origin.x, b.origin.y, a, s};
                      });
                    })
                    .child(ui::div().id("panel").w(ui::px(80)).h(ui::px(30)))))));
  }
};

TEST(Anchored, PlacesThePanelBesideTheAnchorOfTheSameFrame) {
  ui::test::TestApp app;
  auto w = app.open_window<Floating>({800, 600}, [](ui::Window&, ui::App& cx) {
    return cx.new_entity<Floating>([](ui::Context<Floating>&) { return Floating{}; });
  });
  // Above overflows the top edge, so the panel goes below.
  EXPECT_EQ(w.bounds_of("panel"), (ui::Bounds{{80, 38}, {80, 30}}));
  w.update([](Floating& f, ui::Window&, ui::Context<Floating>& cx) {
    f.anchor_at = {100, 100};
    cx.notify();
  });
  EXPECT_EQ(w.bounds_of("panel"), (ui::Bounds{{80, 62}, {80, 30}}));
  const auto placed = w.update([](Floating& f, ui::Window&, ui::Context<Floating>&) { return f.placed; });
  ASSERT_TRUE(placed.has_value());
  EXPECT_EQ(placed->side, Side::Top);
}

// The panel is placed from the anchor alone, wherever the deferred element stands: also
// when that lies above and left of the window, so the children are first laid out at
// negative coordinates and the union of their bounds must not start from (0, 0).
TEST(Anchored, WhereThePanelStandsInTheLayoutDoesNotMoveIt) {
  ui::test::TestApp app;
  auto w = app.open_window<Floating>({800, 600}, [](ui::Window&, ui::App& cx) {
    return cx.new_entity<Floating>([](ui::Context<Floating>&) { return Floating{}; });
  });
  for (const ui::Point stands : {ui::Point{-300, -200}, ui::Point{-30, -10}, ui::Point{250, 170}}) {
    w.update([&](Floating& f, ui::Window&, ui::Context<Floating>& cx) {
      f.anchor_at = {100, 100};
      f.stands_at = stands;
      cx.notify();
    });
    EXPECT_EQ(w.bounds_of("panel"), (ui::Bounds{{80, 62}, {80, 30}}))
        << "standing at " << stands.x << ", " << stands.y;
  }
}

} // namespace
} // namespace kelvane::overlay
