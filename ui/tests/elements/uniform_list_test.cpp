// The uniform list: only the rows in view render, scroll requests (also before the first
// layout), the wheel, and an auto height.
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace {

using namespace ui;

struct Rows {
  std::size_t count = 10'000;
  float row_height = 32;
  UniformListScrollHandle handle;
  std::shared_ptr<std::vector<Range>> ranges = std::make_shared<std::vector<Range>>();
  bool auto_height = false;
  // The row height as the owner gives it, instead of measuring row 0.
  std::optional<float> given_height;

  AnyElement render(Window&, Context<Rows>&) {
    auto list =
        uniform_list("rows", count,
                     [ranges = ranges, h = row_height](Range range, Window&, App&) {
                       ranges->push_back(range);
                       std::vector<AnyElement> rows;
                       for (std::size_t i = range.start; i < range.end; ++i)
                         rows.push_back(into_any_element(
                             div().id(ElementId("row", static_cast<std::int64_t>(i))).h(px(h))));
                       return rows;
                     })
            .track_scroll(handle)
            .w(px(200));
    if (!auto_height) std::move(list).h(px(320));
    if (given_height) list.item_height(*given_height);
    return into_any_element(
        div().flex_col().child(std::move(list)).child(div().id("below").h(px(5))));
  }
};

struct Fixture {
  test::TestApp app;
  std::shared_ptr<Rows> setup = std::make_shared<Rows>();
  std::optional<test::TestWindow<Rows>> w;

  void open() {
    w.emplace(app.open_window<Rows>({400, 600}, [s = setup](Window&, App& cx) {
      return cx.new_entity<Rows>([&](Context<Rows>&) { return *s; });
    }));
  }
  // The range rendered for display in the last frame (the last call; row 0 is measured first).
  Range last_range() { return setup->ranges->back(); }
};

TEST(UniformList, RendersOnlyTheRowsInView) {
  Fixture f;
  f.open();
  EXPECT_EQ(f.last_range(), (Range{0, 10}));
  EXPECT_EQ(f.w->bounds_of("rows").size.height, 320);
  EXPECT_EQ(f.w->bounds_of("row:9").origin.y, 288);
  EXPECT_EQ(f.setup->handle.last_item_size().height, 32);
  EXPECT_EQ(f.setup->handle.max_offset().y, 10'000 * 32 - 320);
}

TEST(UniformList, AScrollRequestBeforeTheFirstLayoutIsAppliedAtIt) {
  struct Case {
    ScrollStrategy strategy;
    float offset; // how far the rows are moved up
    Range range;
  };
  const Case cases[] = {
      {ScrollStrategy::Center, 5000 * 32 - 160 + 16, {4995, 5006}},
      {ScrollStrategy::Top, 5000 * 32, {5000, 5010}},
      {ScrollStrategy::Nearest, 5001 * 32 - 320, {4991, 5001}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.setup->handle.scroll_to_item(5000, c.strategy);
    EXPECT_EQ(f.setup->handle.logical_scroll_top_index(), 5000u);
    f.open();
    EXPECT_EQ(-f.setup->handle.offset().y, c.offset);
    EXPECT_EQ(f.last_range(), c.range);
  }
}

// Far down a long list the offset passes what a float holds to the pixel: rows are still
// placed from the exact row arithmetic, each one row height below the last.
TEST(UniformList, RowsNearTheEndOfAMillionStayOnTheirPixels) {
  for (ScrollStrategy strategy : {ScrollStrategy::Top, ScrollStrategy::Center}) {
    Fixture f;
    f.setup->count = 1'000'000;
    f.setup->row_height = 33;
    f.setup->handle.scroll_to_item(999'000, strategy);
    f.open();
    const Range range = f.last_range();
    ASSERT_GT(range.size(), 2u);
    const float first_y = f.w->bounds_of("row:" + std::to_string(range.start)).origin.y;
    for (std::size_t i = range.start; i < range.end; ++i)
      EXPECT_EQ(f.w->bounds_of("row:" + std::to_string(i)).origin.y,
                first_y + 33.0f * static_cast<float>(i - range.start))
          << "row " << i;
    const float target = f.w->bounds_of("row:999000").origin.y;
    if (strategy == ScrollStrategy::Top) {
      EXPECT_EQ(target, 0);
      EXPECT_EQ(f.setup->handle.logical_scroll_top_index(), 999'000u);
    } else {
      EXPECT_EQ(target, 160 - 16.5f);
    }
  }
}

TEST(UniformList, TheWheelScrollsItAndStopsAtItsEnd) {
  Fixture f;
  f.setup->count = 20;
  f.open();
  f.w->simulate_scroll({50, 50}, ScrollDelta{ScrollDelta::Unit::Lines, {0, -2}});
  EXPECT_EQ(f.setup->handle.offset().y, -96); // 2 lines of 3 rem
  EXPECT_EQ(f.setup->handle.logical_scroll_top_index(), 3u);
  EXPECT_EQ(f.last_range(), (Range{3, 13}));
  EXPECT_EQ(f.w->bounds_of("row:3").origin.y, 0);
  f.w->simulate_scroll({50, 50}, ScrollDelta{ScrollDelta::Unit::Lines, {0, -50}});
  EXPECT_EQ(f.setup->handle.offset().y, -(20 * 32 - 320));
  EXPECT_EQ(f.last_range(), (Range{10, 20}));
}

// A row height given by the owner lays the rows out as the measured one does, without
// rendering row 0 again each frame to measure it.
TEST(UniformList, AGivenRowHeightPlacesTheRowsAsMeasuringRowZeroDoes) {
  struct Seen {
    std::vector<Range> ranges;
    std::vector<float> row_tops;
    float item_height = 0, max_offset = 0, offset = 0;
  };
  auto run = [](std::optional<float> given) {
    Fixture f;
    f.setup->given_height = given;
    f.setup->handle.scroll_to_item(5000, ScrollStrategy::Top);
    f.open();
    f.w->simulate_scroll({50, 50}, ScrollDelta{ScrollDelta::Unit::Lines, {0, 1}});
    Seen seen;
    seen.ranges = *f.setup->ranges;
    for (std::size_t i = f.last_range().start; i < f.last_range().end; ++i)
      seen.row_tops.push_back(f.w->bounds_of("row:" + std::to_string(i)).origin.y);
    seen.item_height = f.setup->handle.last_item_size().height;
    seen.max_offset = f.setup->handle.max_offset().y;
    seen.offset = f.setup->handle.offset().y;
    return seen;
  };
  const Seen measured = run(std::nullopt);
  const Seen given = run(32.0f);
  EXPECT_EQ(given.row_tops, measured.row_tops);
  EXPECT_EQ(given.item_height, measured.item_height);
  EXPECT_EQ(given.max_offset, measured.max_offset);
  EXPECT_EQ(given.offset, measured.offset);
  EXPECT_EQ(given.offset, -(5000 * 32 - 48)) << "the wheel moved the rows a line of 3 rem";
  // Measuring renders row 0 before the rows in view in every frame; a given height never.
  std::vector<Range> in_view;
  for (const Range& r : measured.ranges)
    if (r != Range{0, 1}) in_view.push_back(r);
  EXPECT_EQ(given.ranges, in_view);
  EXPECT_EQ(measured.ranges.size(), 2 * in_view.size());
}

TEST(UniformList, WithItsHeightAutoItHoldsAllItsRows) {
  Fixture f;
  f.setup->count = 4;
  f.setup->auto_height = true;
  f.open();
  EXPECT_EQ(f.w->bounds_of("rows").size.height, 128);
  EXPECT_EQ(f.w->bounds_of("below").origin.y, 128);
  EXPECT_EQ(f.last_range(), (Range{0, 4}));
}

} // namespace
