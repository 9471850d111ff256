// The scrollbar over a uniform list: its thumb, dragging it (with the pointer held
// outside the window), paging by the track, and when it shows.
#include <gtest/gtest.h>

#include <ui/test/scene_matchers.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>
#include <ui/widgets/widgets.hpp>

namespace {

using namespace ui;
using namespace std::chrono_literals;
using widgets::ScrollbarVisibility;

struct Scrolled {
  UniformListScrollHandle handle;
  ScrollbarVisibility visibility = ScrollbarVisibility::Always;
  std::shared_ptr<int> paints = std::make_shared<int>(0); // walks of the view's paint

  AnyElement render(Window&, Context<Scrolled>&) {
    auto painted = paints;
    // 100 rows of 20 px in a 200 px view: a tenth of the content shows.
    return into_any_element(
        div()
            .relative()
            .w(px(300))
            .h(px(200))
            .child(canvas([](Bounds, Window&, App&) {}, [painted](Bounds, Window&, App&) { ++*painted; })
                       .absolute()
                       .size(px(1)))
            .child(uniform_list("rows", 100,
                                [](Range range, Window&, App&) {
                                  std::vector<AnyElement> rows;
                                  for (std::size_t i = range.start; i < range.end; ++i)
                                    rows.push_back(into_any_element(div().h(px(20))));
                                  return rows;
                                })
                       .track_scroll(handle)
                       .size_full())
            .child(widgets::scrollbar(handle, widgets::Axis::Vertical).visibility(visibility)));
  }
};

struct Fixture {
  test::TestApp app;
  UniformListScrollHandle handle;
  std::optional<test::TestWindow<Scrolled>> w;

  explicit Fixture(ScrollbarVisibility visibility = ScrollbarVisibility::Always) {
    widgets::init(app.cx());
    w.emplace(app.open_window<Scrolled>({400, 300}, [&](Window&, App& cx) {
      return cx.new_entity<Scrolled>([&](Context<Scrolled>&) { return Scrolled{handle, visibility}; });
    }));
  }
  // The thumb: the quad painted last at the track's middle column.
  const Quad* thumb_at(float y) { return test::quad_at(w->scene(), {300 - 3 - 3, y}); }
};

TEST(Scrollbar, TheThumbShowsTheViewAndDraggingItScrolls) {
  Fixture f;
  const Quad* thumb = f.thumb_at(10);
  ASSERT_NE(thumb, nullptr);
  // A track of 194 px (inset 3 at both ends); a tenth is 19.4, so the minimum 60 holds.
  EXPECT_EQ(thumb->bounds.origin.y, 3);
  EXPECT_EQ(thumb->bounds.size.height, 60);

  // Drag the thumb down by half its room (134 / 2 = 67 px), ending outside the window.
  f.w->simulate_mouse_down({294, 20});
  f.w->simulate_mouse_move({294, 87}, MouseButton::Left);
  EXPECT_NEAR(-f.handle.offset().y, 900, 0.5); // half of 1800
  f.w->simulate_mouse_move({294, 900}, MouseButton::Left);
  EXPECT_EQ(-f.handle.offset().y, 1800);
  f.w->simulate_mouse_up({294, 900});
  f.w->simulate_mouse_move({294, 50});
  EXPECT_EQ(-f.handle.offset().y, 1800); // released: moves no longer scroll
}

TEST(Scrollbar, PressingTheTrackPages) {
  Fixture f;
  f.w->simulate_click({294, 150}); // below the thumb
  EXPECT_EQ(-f.handle.offset().y, 200);
  f.w->simulate_click({294, 150});
  EXPECT_EQ(-f.handle.offset().y, 400);
}

TEST(Scrollbar, WhileScrollingItShowsUntilTheHideDelayHasPassed) {
  Fixture f(ScrollbarVisibility::Scrolling);
  EXPECT_EQ(f.thumb_at(10), nullptr);
  f.w->simulate_scroll({100, 100}, ScrollDelta{ScrollDelta::Unit::Pixels, {0, -100}});
  ASSERT_NE(f.thumb_at(20), nullptr);
  f.app.advance_clock(500ms);
  EXPECT_NE(f.thumb_at(20), nullptr);
  f.app.advance_clock(600ms); // the theme's delay is 1 s
  EXPECT_EQ(f.thumb_at(20), nullptr);
}

// A thumb that no move shows (one always shown, one shown only under the pointer, one
// shown while scrolling with no delay) has nothing to hide once the delay has passed:
// the view that holds it is not walked again for it.
TEST(Scrollbar, AThumbThatNoMoveShowsWaitsForNoHide) {
  struct Case {
    const char* thumb;
    ScrollbarVisibility visibility;
    Duration delay;
  };
  const std::vector<Case> cases = {
      {"always shown", ScrollbarVisibility::Always, 1s},
      {"shown under the pointer", ScrollbarVisibility::Hover, 1s},
      {"shown while scrolling, no delay", ScrollbarVisibility::Scrolling, Duration::zero()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.thumb);
    Fixture f(c.visibility);
    f.app.cx().update_global<widgets::Theme>(
        [&](widgets::Theme& t, App&) { t.scrollbar_hide_delay = c.delay; });
    f.app.run_until_parked();
    f.w->simulate_scroll({100, 100}, ScrollDelta{ScrollDelta::Unit::Pixels, {0, -100}});
    EXPECT_EQ(-f.handle.offset().y, 100);
    const int paints = *f.w->update([](Scrolled& v, Window&, Context<Scrolled>&) { return v.paints; });
    f.app.advance_clock(2s);
    EXPECT_EQ(*f.w->update([](Scrolled& v, Window&, Context<Scrolled>&) { return v.paints; }), paints);
  }
}

} // namespace
