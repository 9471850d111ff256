// The virtual grid: its sizing and anchoring rules as tables, and the grid itself
// through the framework's real dispatch (keys, single and double clicks on cells,
// scroll requests before the first layout, a narrower window, rows kept while they
// only move).
#include <kelvane/list/virtual_grid.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kelvane/init.hpp>
#include <ui/test/scene_matchers.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace kelvane {
namespace {

using list::ScrollAlign;
using virtual_grid::GridHandle;
using virtual_grid::GridLayout;
using virtual_grid::GridMove;

TEST(VirtualGridRules, ColumnsAndCellSizeFromTheWidth) {
  struct Case {
    float width, min_width, gap, padding, aspect, extra, scale;
    std::size_t columns;
    float cell_width, pitch;
  };
  const Case cases[] = {
      {1000, 200, 24, 24, 1, 82, 1, 4, 220, 326},
      {1000, 200, 24, 24, 1, 0, 1.5f, 4, 220, 244}, // 244 * 1.5 is whole already
      {1000, 201, 0, 0, 0.5f, 0, 1.5f, 4, 250, 125.333336f}, // 187.5 device px rounds to 188
      {100, 200, 24, 24, 1, 0, 1, 1, 52, 76},  // narrower than one cell: one column
      {0, 200, 24, 24, 1, 0, 1, 1, 0, 24},
      {1000, -24, 24, 0, 1, 0, 1, 1, 1000, 1024}, // no positive step: one column
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << " min " << c.min_width);
    const virtual_grid::Metrics m = virtual_grid::compute_metrics(
        c.width, {c.min_width, c.aspect, c.extra, c.gap, c.padding}, c.scale);
    EXPECT_EQ(m.columns, c.columns);
    EXPECT_FLOAT_EQ(m.cell_width, c.cell_width);
    EXPECT_FLOAT_EQ(m.row_pitch, c.pitch);
    EXPECT_FLOAT_EQ(m.cell_height, c.pitch - c.gap);
  }
}

// Ten items in four columns, three rows of 100 px in a 200 px view (a page of 2 rows).
TEST(VirtualGridRules, MovesInTwoDimensions) {
  GridHandle handle;
  handle.layout() = {10, 4, 100, 200};
  struct Case {
    std::optional<std::size_t> from;
    GridMove move;
    std::size_t to;
  };
  const Case cases[] = {
      {5, GridMove::Down, 9},     {6, GridMove::Down, 9},   {9, GridMove::Down, 9},
      {1, GridMove::Up, 1},       {4, GridMove::Left, 3},   {0, GridMove::Left, 0},
      {3, GridMove::Right, 4},    {9, GridMove::Right, 9},  {9, GridMove::Up, 5},
      {9, GridMove::PageUp, 1},   {6, GridMove::PageUp, 2}, {1, GridMove::PageDown, 9},
      {2, GridMove::PageDown, 9}, {7, GridMove::First, 0},  {0, GridMove::Last, 9},
      {40, GridMove::Left, 8}, // beyond the end: from the last item
      {std::nullopt, GridMove::Up, 9},       {std::nullopt, GridMove::Right, 0},
      {std::nullopt, GridMove::Left, 9},     {std::nullopt, GridMove::Down, 0},
      {std::nullopt, GridMove::PageUp, 9},   {std::nullopt, GridMove::PageDown, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << (c.from ? std::to_string(*c.from) : "none")
                                    << " move " << int(c.move));
    EXPECT_EQ(handle.navigate(c.move, c.from, 10), c.to);
  }
  EXPECT_FALSE(handle.navigate(GridMove::Down, 3, 0));
}

TEST(VirtualGridRules, ANewLayoutKeepsTheFirstVisibleRow) {
  struct Case {
    const char* what;
    float distance;
    GridLayout old, now;
    std::optional<std::size_t> selected;
    float expected;
  };
  const Case cases[] = {
      // The row that begins with item 10 at the top, 5 columns to 4: items 8 to 11.
      {"five to four columns", 200, {100, 5, 100, 300}, {100, 4, 100, 300}, std::nullopt, 200},
      {"part of a row above", 250, {100, 5, 100, 300}, {100, 4, 120, 300}, std::nullopt, 300},
      {"clamped at the end", 1700, {100, 5, 100, 300}, {100, 10, 100, 300}, std::nullopt, 700},
      // Item 12 was in view (row 2 of 0..2): in 4 columns it is on row 3, brought in.
      {"selection in view stays", 0, {100, 5, 100, 300}, {100, 4, 100, 300}, 12, 100},
      {"selection out of view stays out", 0, {100, 5, 100, 300}, {100, 4, 100, 300}, 40, 0},
      {"no items", 500, {100, 5, 100, 300}, {0, 4, 100, 300}, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FLOAT_EQ(virtual_grid::anchored_distance(c.distance, c.old, c.now, c.selected),
                    c.expected);
  }
}

struct Mark {
  int value = 0;
};

struct Host {
  bool shown = true;
  std::optional<std::uint64_t> items_key;
  std::optional<ui::Entity<Mark>> mark; // read by item 5
  std::size_t count = 10'000;
  std::optional<std::size_t> selected;
  GridHandle handle;
  ui::FocusHandle focus;
  std::vector<std::size_t> selects, activates;
  // Every item the grid asked for, in every frame.
  std::shared_ptr<std::vector<std::size_t>> built = std::make_shared<std::vector<std::size_t>>();

  ui::Div render(ui::Window&, ui::Context<Host>& cx) {
    auto weak = cx.weak_entity();
    auto record = [weak](bool activate) {
      return [weak, activate](std::size_t i, ui::Window&, ui::App& app) {
        (void)weak.update(app, [&](Host& h, ui::Context<Host>& hcx) {
          (activate ? h.activates : h.selects).push_back(i);
          if (!activate) h.selected = i;
          hcx.notify();
        });
      };
    };
    if (!shown) return ui::div().size_full();
    virtual_grid::VirtualGrid grid("cards", count,
                                   [built = built, mark = mark](std::size_t i, ui::Window&, ui::App& app) {
                                     built->push_back(i);
                                     std::string label = std::to_string(i);
                                     if (mark && i == 5) label += "/" + std::to_string(mark->read(app).value);
                                     return ui::into_any_element(ui::text(std::move(label)));
                                   });
    if (items_key) grid = std::move(grid).items_key(*items_key);
    return ui::div().size_full().child(
        std::move(grid)
            .handle(handle)
            .track_focus(focus)
            .selected(selected)
            .min_item_width(200)
            .gap(24)
            .padding_x(24)
            .aspect_ratio(1)
            .extra_height(0)
            .on_select(record(false))
            .on_activate(record(true))
            .size_full());
  }
};

class VirtualGridTest : public ::testing::Test {
 protected:
  VirtualGridTest() { kelvane::init(app.cx()); }

  ui::test::TestWindow<Host> open(Host host, ui::Size size = {1000, 600}) {
    return app.open_window<Host>(size, [host](ui::Window&, ui::App& cx) {
      return cx.new_entity<Host>([host](ui::Context<Host>&) { return host; });
    });
  }
  template <class F> auto read(ui::test::TestWindow<Host>& w, F f) {
    return w.update([&](Host& h, ui::Window&, ui::Context<Host>&) { return f(h); });
  }
  float distance(ui::test::TestWindow<Host>& w) {
    return read(w, [](Host& h) { return -h.handle.scroll().offset().y; });
  }
  static ui::Point centre(ui::Bounds b) {
    return {b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
  }

  ui::test::TestApp app;
};

// 1000 px: four cells of 220 px in rows of 244 px.
TEST_F(VirtualGridTest, CellsFillTheWidthAndClicksSelectOrActivate) {
  auto w = open(Host{});
  EXPECT_EQ(read(w, [](Host& h) { return h.handle.layout().columns; }), 4u);
  const ui::Bounds five = w.bounds_of("5");
  EXPECT_FLOAT_EQ(five.size.width, 220);
  EXPECT_FLOAT_EQ(five.size.height, 220);
  EXPECT_FLOAT_EQ(five.origin.x, 24 + 220 + 24);
  EXPECT_FLOAT_EQ(five.origin.y, 244);
  EXPECT_FALSE(w.window().debug_bounds("40")); // far below the view: never built

  w.simulate_click(centre(five), 1);
  w.simulate_click(centre(five), 2);
  EXPECT_EQ(read(w, [](Host& h) { return h.selects; }), std::vector<std::size_t>{5});
  EXPECT_EQ(read(w, [](Host& h) { return h.activates; }), std::vector<std::size_t>{5});
  // The click focused the grid: the keys move in two dimensions from there.
  w.simulate_keystrokes("down right");
  EXPECT_EQ(read(w, [](Host& h) { return h.selects; }), (std::vector<std::size_t>{5, 9, 10}));
  w.simulate_keystrokes("enter");
  EXPECT_EQ(read(w, [](Host& h) { return h.activates; }), (std::vector<std::size_t>{5, 10}));
}

// The grid knows its width only from a layout: the frame that first shows it lays out
// again before it paints, so that a click on what that frame shows finds a cell.
TEST_F(VirtualGridTest, TheFrameThatFirstShowsTheGridHasItsCells) {
  auto w = open(Host{.shown = false});
  auto first = std::make_shared<std::optional<ui::Bounds>>();
  w.update([first](Host& h, ui::Window& window, ui::Context<Host>& cx) {
    h.shown = true;
    cx.notify();
    window.on_next_frame([first](ui::Window& drawn, ui::App&) {
      if (auto five = drawn.debug_bounds("5")) *first = *five;
    });
  });
  ASSERT_TRUE(first->has_value());
  EXPECT_FLOAT_EQ((*first)->size.width, 220);
  w.simulate_click(centre(**first), 1);
  EXPECT_EQ(read(w, [](Host& h) { return h.selects; }), std::vector<std::size_t>{5});
}

TEST_F(VirtualGridTest, KeyboardMovesScrollTheSelectionIntoView) {
  auto w = open(Host{.selected = 0});
  w.update([](Host& h, ui::Window& window, ui::Context<Host>&) { h.focus.focus(window); });
  w.simulate_keystrokes("pagedown"); // a page of floor(600 / 244) = 2 rows
  EXPECT_EQ(read(w, [](Host& h) { return h.selects; }), std::vector<std::size_t>{8});
  EXPECT_FLOAT_EQ(distance(w), 3 * 244 - 600);
  w.simulate_keystrokes("end");
  EXPECT_FLOAT_EQ(distance(w), 2500 * 244 - 600);
  EXPECT_TRUE(w.window().debug_bounds("9999"));
}

// A request made before the grid's first layout takes effect at that layout.
TEST_F(VirtualGridTest, ScrollToItemBeforeTheFirstLayout) {
  Host host;
  host.handle.scroll_to_item(401, ScrollAlign::Top); // row 100
  auto w = open(host);
  EXPECT_FLOAT_EQ(distance(w), 100 * 244);
  EXPECT_NEAR(w.bounds_of("401").origin.y, 0, 0.5);
  EXPECT_FALSE(read(w, [](Host& h) { return h.handle.pending_scroll().pending(); }));
  // Only the rows in view are built: not row 0 either, to measure the rows, which are
  // as tall as the grid makes them.
  const std::vector<std::size_t> built = *read(w, [](Host& h) { return h.built; });
  ASSERT_FALSE(built.empty());
  EXPECT_GE(*std::min_element(built.begin(), built.end()), 400u);
}

// Narrowing the window to three columns keeps the first visible card at the top.
TEST_F(VirtualGridTest, NarrowerWindowKeepsTheFirstVisibleRow) {
  auto w = open(Host{});
  w.update([](Host& h, ui::Window&, ui::Context<Host>& cx) {
    h.handle.scroll_to_item(40, ScrollAlign::Top); // row 10, items 40 to 43
    cx.notify();
  });
  ASSERT_FLOAT_EQ(distance(w), 10 * 244);
  w.simulate_resize({760, 600}); // avail 712: three columns of 221.33 px
  w.draw();
  EXPECT_EQ(read(w, [](Host& h) { return h.handle.layout().columns; }), 3u);
  // Item 40 is on row 13 now, at the top of the view.
  EXPECT_NEAR(w.bounds_of("39").origin.y, 0, 0.5);
  EXPECT_FALSE(w.window().debug_bounds("36"));
}

// With an items key, a cell that only moves keeps what it built; what it was built
// from changing builds it again, and only it. 1000 x 600 px: rows of four cells, 244 px
// apart, rows 0 to 2 in view.
TEST_F(VirtualGridTest, KeptCellsBuildAgainOnlyWhenWhatTheyShowChanges) {
  using Items = std::vector<std::size_t>;
  auto items = [](std::size_t from, std::size_t to) {
    Items out;
    for (std::size_t i = from; i < to; ++i) out.push_back(i);
    return out;
  };
  struct Case {
    const char* change;
    bool keyed;
    std::function<void(ui::test::TestWindow<Host>&)> make;
    Items rebuilt;
    std::string text; // a text the frame after holds
    std::size_t click; // a cell in view that must take a click
  };
  auto wheel = [](ui::test::TestWindow<Host>& w) {
    w.simulate_scroll({500, 300}, ui::ScrollDelta{ui::ScrollDelta::Unit::Pixels, {0, -200}});
  };
  auto host = [](std::function<void(Host&, ui::Context<Host>&)> f) {
    return [f](ui::test::TestWindow<Host>& w) {
      w.update([&](Host& h, ui::Window&, ui::Context<Host>& cx) { f(h, cx); });
    };
  };
  const std::vector<Case> cases = {
      {"a wheel that brings row 3 in", true, wheel, items(12, 16), "15", 4},
      {"a wheel without an items key", false, wheel, items(0, 16), "15", 4},
      {"the selection moving from item 1 to item 6", true,
       host([](Host& h, ui::Context<Host>& cx) { h.selected = 6; cx.notify(); }), Items{1, 6}, "6", 9},
      {"a new items key", true,
       host([](Host& h, ui::Context<Host>& cx) { h.items_key = 2; cx.notify(); }), items(0, 12), "11", 2},
      {"an entity item 5 read notifying", true,
       host([](Host& h, ui::Context<Host>& cx) {
         h.mark->update(cx.app(), [](Mark& m, ui::Context<Mark>& mcx) { m.value = 7; mcx.notify(); });
       }),
       Items{5}, "5/7", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    Host h{.items_key = c.keyed ? std::optional<std::uint64_t>(1) : std::nullopt, .selected = 1};
    h.mark = app.cx().new_entity<Mark>([](ui::Context<Mark>&) { return Mark{}; });
    auto w = open(h);
    w.draw();
    Items first = *read(w, [](Host& hh) { return hh.built; });
    std::sort(first.begin(), first.end());
    first.erase(std::unique(first.begin(), first.end()), first.end());
    ASSERT_EQ(first, items(0, 12));
    read(w, [](Host& hh) { hh.built->clear(); return 0; });
    c.make(w);
    app.run_until_parked();
    Items rebuilt = *read(w, [](Host& hh) { return hh.built; });
    std::sort(rebuilt.begin(), rebuilt.end());
    rebuilt.erase(std::unique(rebuilt.begin(), rebuilt.end()), rebuilt.end());
    EXPECT_EQ(rebuilt, c.rebuilt);
    EXPECT_THAT(w.scene(), ui::test::HasText(c.text));
    // The cells take clicks where they now stand.
    w.simulate_click(centre(w.bounds_of(std::to_string(c.click))), 1);
    EXPECT_EQ(read(w, [](Host& hh) { return hh.selects; }), std::vector<std::size_t>{c.click});
  }
}

TEST_F(VirtualGridTest, RowsRemovedWhileScrolledBringTheViewBack) {
  auto w = open(Host{});
  w.update([](Host& h, ui::Window&, ui::Context<Host>& cx) {
    h.handle.scroll_to_item(9999, ScrollAlign::Top);
    cx.notify();
  });
  w.update([](Host& h, ui::Window&, ui::Context<Host>& cx) {
    h.count = 12;
    cx.notify();
  });
  w.draw();
  EXPECT_FLOAT_EQ(distance(w), 3 * 244 - 600); // the end of the three rows that are left
  EXPECT_TRUE(w.window().debug_bounds("0"));
}

} // namespace
} // namespace kelvane
