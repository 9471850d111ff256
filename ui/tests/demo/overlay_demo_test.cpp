// The overlay demo, headless: a modal over a list. A uniform list of 10 000 rows of
// 32 px in a 320 px view, a measured list of notes of two heights, and a dialog: a
// deferred layer (priority 120) anchored at the window's corner, an occluding backdrop
// and a panel that fades in over 300 ms (ease-out), holding a focus trap of three
// buttons, a bar following a transition and a select panel deferred at priority 100.
#include <algorithm>
#include <chrono>
#include <variant>

#include <gtest/gtest.h>

#include <ui/test/scene_matchers.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>
#include <ui/widgets/widgets.hpp>

#include "../../demo/overlay_view.hpp"

namespace {

using namespace ui;
using namespace std::chrono_literals;
using ui_demo::OverlayView;

struct Demo {
  test::TestApp app;
  std::optional<test::TestWindow<OverlayView>> w;
  std::shared_ptr<ui_demo::OverlayLog> log;
  UniformListScrollHandle rows;
  ListState notes{0};

  explicit Demo(bool dialog_open, std::function<void(OverlayView&)> before = {},
                test::TestOptions options = {})
      : app(std::move(options)) {
    widgets::init(app.cx());
    w.emplace(app.open_window<OverlayView>({800, 480}, [&](Window&, App& cx) {
      Entity<OverlayView> view = ui_demo::make_overlay_view(cx, 10'000, 50);
      view.update(cx, [&](OverlayView& v, Context<OverlayView>&) {
        v.dialog_open = dialog_open;
        if (before) before(v);
        log = v.log;
        rows = v.rows;
        notes = v.notes;
      });
      return view;
    }));
  }
  template <class F> void change(F f) {
    w->update([&](OverlayView& v, Window&, Context<OverlayView>& cx) {
      f(v);
      cx.notify();
    });
  }
  bool dialog_open() {
    return w->update([](OverlayView& v, Window&, Context<OverlayView>&) { return v.dialog_open; });
  }
  std::uint64_t frames() { return w->platform_window().frames_presented(); }
  // The index in paint order of the quad with this size.
  std::optional<std::size_t> quad_index(Size size) {
    const auto primitives = w->scene().primitives();
    for (std::size_t i = 0; i < primitives.size(); ++i)
      if (const Quad* q = std::get_if<Quad>(&primitives[i]); q && q->bounds.size == size) return i;
    return std::nullopt;
  }
};

TEST(OverlayDemo, TheUniformListRendersOnlyTheRowsInView) {
  Demo demo(false);
  EXPECT_EQ(demo.log->ranges.back(), (Range{0, 10}));
  EXPECT_EQ(demo.w->bounds_of("rows").size.height, 320);
}

TEST(OverlayDemo, AScrollToTheMiddleBeforeTheFirstLayoutLandsCentred) {
  Demo demo(false, [](OverlayView& v) { v.rows.scroll_to_item(5000, ScrollStrategy::Center); });
  EXPECT_EQ(-demo.rows.offset().y, 5000 * 32 - 160 + 16);
  EXPECT_EQ(demo.w->bounds_of("row:5000").origin.y, 16 + 160 - 16);
}

TEST(OverlayDemo, TheMeasuredListKeepsEveryMeasurementWhenRowsAreAppended) {
  Demo demo(false);
  demo.notes.scroll_to_reveal_item(49);
  demo.change([](OverlayView&) {});
  const std::size_t measured = demo.notes.measure_count();
  EXPECT_GT(measured, 0u);
  demo.notes.splice({50, 50}, 10);
  demo.change([](OverlayView&) {});
  // The new rows below the view are measured as they come within the overdraw; no old
  // row is measured again.
  EXPECT_LE(demo.notes.measure_count(), measured + 10);
  demo.notes.scroll_to_reveal_item(59);
  demo.change([](OverlayView&) {});
  EXPECT_EQ(demo.notes.measure_count(), measured + 10); // only the new rows
  EXPECT_EQ(demo.notes.bounds_for_item(59)->bottom(), 16 + 320);
}

TEST(OverlayDemo, APressOutsideThePanelReachesOnlyTheBackdrop) {
  Demo demo(true);
  demo.w->simulate_mouse_down({400, 240}); // on the panel
  demo.w->simulate_mouse_up({400, 240});
  EXPECT_EQ(demo.log->panel_presses, 1);
  EXPECT_EQ(demo.log->backdrop_presses, 0);
  EXPECT_TRUE(demo.dialog_open());

  demo.w->simulate_mouse_down({40, 40}); // on a row, under the backdrop
  demo.w->simulate_mouse_up({40, 40});
  EXPECT_EQ(demo.log->backdrop_presses, 1);
  EXPECT_EQ(demo.log->row_presses, 0);
  EXPECT_EQ(demo.log->panel_presses, 1);
  EXPECT_FALSE(demo.dialog_open()); // and it closed the dialog

  demo.w->simulate_mouse_down({40, 40}); // now the row itself
  EXPECT_EQ(demo.log->row_presses, 1);
}

TEST(OverlayDemo, TheSelectPanelInsideTheDialogPaintsAfterIt) {
  Demo demo(true);
  demo.app.advance_clock(400ms); // faded in
  const auto panel = demo.quad_index({360, 220});
  const auto select = demo.quad_index({160, 90});
  ASSERT_TRUE(panel && select);
  EXPECT_GT(*select, *panel);
  const auto backdrop = demo.quad_index({800, 480});
  ASSERT_TRUE(backdrop);
  EXPECT_LT(*backdrop, *panel);
  // Where they overlap, the select panel shows.
  const Quad* top = test::quad_at(demo.w->scene(), {800 / 2 + 50, 480 / 2 + 70});
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->bounds.size, (Size{160, 90}));
}

TEST(OverlayDemo, TheDialogFadesInOverItsDurationAndThenAsksForNoFrames) {
  Demo demo(true);
  EXPECT_EQ(demo.log->fade.front(), 0);
  demo.app.advance_clock(150ms);
  demo.w->draw();
  EXPECT_NEAR(demo.log->fade.back(), ease::ease_out(0.5f), 1e-5);
  demo.app.advance_clock(150ms);
  demo.w->draw();
  EXPECT_EQ(demo.log->fade.back(), 1);
  demo.app.advance_clock(20ms); // the frame asked for before the end was reached
  const auto frames = demo.frames();
  demo.app.advance_clock(2s);
  EXPECT_EQ(demo.frames(), frames);
}

TEST(OverlayDemo, WithReducedMotionTheDialogIsThereAtOnce) {
  test::TestOptions options;
  options.reduced_motion = true;
  Demo demo(true, {}, options);
  EXPECT_EQ(demo.log->fade.front(), 1);
  const auto frames = demo.frames();
  demo.app.advance_clock(1s);
  EXPECT_EQ(demo.frames(), frames);
}

TEST(OverlayDemo, TheFocusTrapCyclesTabAmongItsThreeButtons) {
  Demo demo(true);
  demo.w->update([](OverlayView& v, Window& window, Context<OverlayView>&) { v.first.focus(window); });
  auto focused = [&]() -> std::string {
    return demo.w->update([](OverlayView& v, Window& window, Context<OverlayView>&) {
      if (v.first.is_focused(window)) return "first";
      if (v.second.is_focused(window)) return "second";
      if (v.third.is_focused(window)) return "third";
      if (v.outside.is_focused(window)) return "outside";
      return "none";
    });
  };
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    demo.w->simulate_keystrokes("tab");
    seen.push_back(focused());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"second", "third", "first", "second"}));
  demo.w->simulate_keystrokes("shift-tab shift-tab");
  EXPECT_EQ(focused(), "third");
}

TEST(OverlayDemo, ATransitionRetargetedHalfwayStartsFromTheValueShown) {
  Demo demo(true);
  demo.change([](OverlayView& v) { v.accent_target = 1; });
  demo.app.advance_clock(150ms);
  demo.w->draw();
  EXPECT_NEAR(demo.log->accent.back(), 0.5f, 1e-4);
  demo.change([](OverlayView& v) { v.accent_target = 0.25f; });
  EXPECT_NEAR(demo.log->accent.back(), 0.5f, 1e-4);
  demo.app.advance_clock(150ms);
  demo.w->draw();
  EXPECT_NEAR(demo.log->accent.back(), 0.375f, 1e-4); // halfway from 0.5 to 0.25
  EXPECT_NEAR(demo.w->bounds_of("accent").size.width, 20 + 300 * 0.375f, 1e-2);
}

} // namespace
