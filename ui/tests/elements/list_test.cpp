// The measured list: measurements kept across appends, estimates, scrolling, revealing a
// row, an auto height, bottom alignment, and frames taking its drawing over.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ui/detail/frame_reuse.hpp>
#include <ui/detail/frame_walks.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace {

using namespace ui;

// Rows alternate between 20 and 40 px.
float height_of(std::size_t i) {
  return i % 2 ? 40.0f : 20.0f;
}

struct Rows {
  ListState state{50};
  float height = 2000; // of the list; 0 leaves it auto
  float max_height = 0;

  AnyElement render(Window&, Context<Rows>&) {
    auto l = list(state, [](std::size_t i, Window&, App&) {
               return into_any_element(div().id(ElementId("row", static_cast<std::int64_t>(i))).h(px(height_of(i))));
             })
                 .id("rows")
                 .w(px(200));
    if (height > 0) std::move(l).h(px(height));
    if (max_height > 0) std::move(l).max_h(px(max_height));
    return into_any_element(div().flex_col().child(std::move(l)).child(div().id("below").h(px(5))));
  }
};

struct Fixture {
  test::TestApp app;
  std::optional<test::TestWindow<Rows>> w;
  ListState state{0};

  void open(ListState s, float height = 2000, float max_height = 0) {
    state = s;
    w.emplace(app.open_window<Rows>({400, 2100}, [=](Window&, App& cx) {
      return cx.new_entity<Rows>([&](Context<Rows>&) { return Rows{s, height, max_height}; });
    }));
  }
  void redraw() {
    w->update([](Rows&, Window&, Context<Rows>& cx) { cx.notify(); });
  }
};

TEST(List, AppendingKeepsEveryMeasurement) {
  Fixture f;
  f.open(ListState(50));
  EXPECT_EQ(f.state.measure_count(), 50u); // 1500 px of rows in a 2000 px view
  EXPECT_EQ(f.state.bounds_for_item(3), (Bounds{{0, 80}, {200, 40}}));
  f.state.splice({50, 50}, 10);
  f.redraw();
  EXPECT_EQ(f.state.item_count(), 60u);
  EXPECT_EQ(f.state.measure_count(), 60u);
  f.state.splice({10, 12}, 1); // two rows become one new one: one more measurement
  f.redraw();
  EXPECT_EQ(f.state.measure_count(), 61u);
  f.state.remeasure();
  f.redraw();
  EXPECT_EQ(f.state.measure_count(), 61u + 59u);
}

TEST(List, RowsSplicedIntoAnEmptyListShowFromTheFirst) {
  Fixture f;
  f.open(ListState(0), 300);
  f.state.splice({0, 0}, 40);
  f.redraw();
  EXPECT_EQ(f.state.logical_scroll_top(), (ListOffset{0, 0}));
  ASSERT_TRUE(f.state.bounds_for_item(0).has_value());
  EXPECT_EQ(f.state.bounds_for_item(0)->origin.y, 0);
}

TEST(List, ScrollsByTheWheelAndByRequestsAndRevealsARow) {
  Fixture f;
  ListState state(1000);
  f.open(state, 300);
  // 300 px of view and 200 px of overdraw: rows 0..16 (16 rows = 480 px).
  EXPECT_EQ(state.measure_count(), 17u);
  // The rows not measured count as the average of those measured.
  EXPECT_FLOAT_EQ(state.scroll_handle().max_offset().y, 1000 * (500.0f / 17) - 300);

  f.w->simulate_scroll({50, 50}, ScrollDelta{ScrollDelta::Unit::Pixels, {0, -70}});
  EXPECT_EQ(state.logical_scroll_top(), (ListOffset{2, 10}));
  EXPECT_EQ(f.w->bounds_of("row:2").origin.y, -10);

  state.scroll_to_reveal_item(500);
  f.redraw();
  const Bounds row = *state.bounds_for_item(500);
  EXPECT_EQ(row.bottom(), 300);
  state.scroll_to({10, 0});
  f.redraw();
  EXPECT_EQ(f.w->bounds_of("row:10").origin.y, 0);
  // Past the end it comes back to show the last row at the bottom.
  state.scroll_to({999, 0});
  f.redraw();
  EXPECT_EQ(state.bounds_for_item(999)->bottom(), 300);
}

TEST(List, MovingItsScrollHandleScrollsIt) {
  // What a scrollbar does: it moves the pixel offset the list gave its handle.
  Fixture f;
  ListState state(100);
  f.open(state, 300);
  ScrollHandle handle = state.scroll_handle();
  handle.set_offset({0, -90});
  f.redraw();
  EXPECT_EQ(state.logical_scroll_top(), (ListOffset{3, 10})); // rows of 20, 40, 20, then 10 into row 3
  EXPECT_EQ(state.scroll_handle().offset().y, -90);
}

TEST(List, WithItsHeightAutoItSizesItselfFromItsRowsUpToMaxH) {
  Fixture f;
  f.open(ListState(6), 0);
  EXPECT_EQ(f.w->bounds_of("rows").size.height, 180);
  EXPECT_EQ(f.w->bounds_of("below").origin.y, 180);
  Fixture capped;
  capped.open(ListState(60), 0, 250);
  EXPECT_EQ(capped.w->bounds_of("rows").size.height, 250);
}

TEST(List, BottomAlignedItFollowsTheEnd) {
  Fixture f;
  ListState state(100, ListAlignment::Bottom);
  f.open(state, 300);
  ASSERT_TRUE(state.bounds_for_item(99).has_value());
  EXPECT_EQ(state.bounds_for_item(99)->bottom(), 300);
  state.splice({100, 100}, 3);
  f.redraw();
  ASSERT_TRUE(state.bounds_for_item(102).has_value());
  EXPECT_EQ(state.bounds_for_item(102)->bottom(), 300);
  // Scrolled up, it stays where it is.
  f.w->simulate_scroll({50, 50}, ScrollDelta{ScrollDelta::Unit::Pixels, {0, 100}});
  const ListOffset top = state.logical_scroll_top();
  state.splice({103, 103}, 2);
  f.redraw();
  EXPECT_EQ(state.logical_scroll_top(), top);
}

// Rows of many heights, each render remembered in `seen` (the height the list stores for
// a row is the one it was last rendered with).
float varied_height(std::size_t i) {
  return 12.0f + static_cast<float>((i * 7) % 23);
}

struct Tracked {
  ListState state;
  std::shared_ptr<std::vector<float>> seen;

  AnyElement render(Window&, Context<Tracked>&) {
    return into_any_element(list(state,
                                 [seen = seen](std::size_t i, Window&, App&) {
                                   (*seen)[i] = varied_height(i);
                                   return into_any_element(div().h(px(varied_height(i))));
                                 })
                                .w(px(200))
                                .h(px(300)));
  }
};

// The position a scroll handle shows is the plain sum of the heights above the view,
// rows not measured yet at the average of those measured, also at a million rows and
// after rows above the view changed.
TEST(List, ItsOffsetIsThePlainSumOfTheRowsAboveAtAMillionRows) {
  constexpr std::size_t kRows = 1'000'000;
  test::TestApp app;
  ListState state(kRows);
  auto seen = std::make_shared<std::vector<float>>(kRows, -1.0f);
  auto w = app.open_window<Tracked>({400, 400}, [&](Window&, App& cx) {
    return cx.new_entity<Tracked>([&](Context<Tracked>&) { return Tracked{state, seen}; });
  });
  auto plain_offset = [&] {
    double measured = 0;
    std::size_t known = 0;
    for (float h : *seen) {
      if (h < 0) continue;
      measured += h;
      ++known;
    }
    const double average = measured / static_cast<double>(known);
    const ListOffset top = state.logical_scroll_top();
    double y = top.offset_in_item;
    for (std::size_t i = 0; i < top.item; ++i)
      y += (*seen)[i] >= 0 ? (*seen)[i] : average;
    return y;
  };
  auto redraw = [&] { w.update([](Tracked&, Window&, Context<Tracked>& cx) { cx.notify(); }); };
  auto splice = [&](Range range, std::size_t count) {
    state.splice(range, count);
    seen->erase(seen->begin() + static_cast<std::ptrdiff_t>(range.start),
                seen->begin() + static_cast<std::ptrdiff_t>(range.end));
    seen->insert(seen->begin() + static_cast<std::ptrdiff_t>(range.start), count, -1.0f);
  };
  auto expect_plain_sum = [&](const char* step) {
    // The handle's offset is a float: a few ulps at tens of millions of pixels.
    const double want = plain_offset();
    EXPECT_NEAR(-state.scroll_handle().offset().y, want, 4.0 + want * 1e-7) << step;
  };

  state.scroll_to({500'000, 3});
  redraw();
  expect_plain_sum("jumped to the middle");
  w.simulate_scroll({50, 50}, ScrollDelta{ScrollDelta::Unit::Pixels, {0, -1000}});
  expect_plain_sum("scrolled down");
  state.scroll_to({10, 0});
  redraw();
  expect_plain_sum("near the start");
  state.scroll_to({999'000, 0});
  redraw();
  expect_plain_sum("near the end");
  splice({100, 110}, 3); // rows above the view change
  redraw();
  expect_plain_sum("after a splice above");
  w.simulate_scroll({50, 50}, ScrollDelta{ScrollDelta::Unit::Pixels, {0, 2000}});
  expect_plain_sum("scrolled up");
  state.remeasure();
  std::fill(seen->begin(), seen->end(), -1.0f);
  redraw();
  expect_plain_sum("remeasured");
}

} // namespace

// The list in a cached view beside a view that notifies: what the frames after a notify
// take over and what they walk.
struct Beside {
  int ticks = 0;
  Div render(Window&, Context<Beside>&) {
    return std::move(div().w(px(40)).h(px(10)).child(text(SharedString(std::to_string(ticks)))));
  }
};
struct Holder {
  ListState state;
  Div render(Window&, Context<Holder>&) {
    return std::move(div().size_full().child(
        list(state,
             [](std::size_t i, Window&, App&) {
               return into_any_element(div()
                                           .h(px(height_of(i)))
                                           .bg(hsla(0, 0, static_cast<float>(i % 10) / 10, 1))
                                           .child(text(SharedString(std::to_string(i)))));
             })
            .w(px(200))
            .h(px(300))));
  }
};
struct Side {
  Entity<Beside> beside;
  Entity<Holder> holder;
  Div render(Window&, Context<Side>&) {
    return std::move(div()
                         .flex_col()
                         .size_full()
                         .child(AnyView(beside).cached(style().w(px(40)).h(px(10))))
                         .child(AnyView(holder).cached(style().w(px(200)).h(px(300)))));
  }
};

// A frame that follows only a notify beside the list takes the list's last drawing
// over; one after the list scrolled, took a reveal or new rows (none of which notify)
// walks it, and gives what a full walk gives.
TEST(List, InACachedViewItIsTakenOverUntilItsRowsOrPositionChange) {
  test::TestApp app;
  ListState state(200);
  Entity<Beside> beside = app.cx().new_entity<Beside>([](Context<Beside>&) { return Beside{}; });
  Entity<Holder> holder =
      app.cx().new_entity<Holder>([&](Context<Holder>&) { return Holder{state}; });
  auto w = app.open_window<Side>({300, 400}, [&](Window&, App& cx) {
    return cx.new_entity<Side>([&](Context<Side>&) { return Side{beside, holder}; });
  });
  auto tick = [&] {
    beside.update(app.cx(), [](Beside& b, Context<Beside>& cx) {
      ++b.ticks;
      cx.notify();
    });
    app.run_until_parked();
  };
  auto list_walked = [&] {
    for (const detail::ViewWalk& walk : detail::last_frame_views(w.window()))
      if (walk.view == holder.id()) return walk.prepainted || walk.painted;
    ADD_FAILURE() << "the list's view was not drawn";
    return false;
  };
  auto as_full_walk = [&] {
    const std::vector<Primitive> reused(w.scene().primitives().begin(), w.scene().primitives().end());
    detail::set_frame_reuse(w.window(), false);
    w.draw();
    detail::set_frame_reuse(w.window(), true);
    return reused == std::vector<Primitive>(w.scene().primitives().begin(), w.scene().primitives().end());
  };
  tick();
  tick();
  EXPECT_FALSE(list_walked()) << "nothing of the list changed";

  const std::vector<std::pair<const char*, std::function<void()>>> changes{
      {"scrolled", [&] { state.scroll_by(130); }},
      {"revealed", [&] { state.scroll_to_reveal_item(150); }},
      {"rows spliced above the view", [&] { state.splice({0, 2}, 5); }},
      {"measured again", [&] { state.remeasure(); }},
      {"scrolled back to the start", [&] { state.scroll_to({0, 0}); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    change();
    tick();
    EXPECT_TRUE(list_walked());
    EXPECT_TRUE(as_full_walk());
    tick();
    tick();
    EXPECT_FALSE(list_walked()) << "it stands as the last frame left it";
    EXPECT_TRUE(as_full_walk());
  }
}
