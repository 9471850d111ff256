// The virtual list through the framework's real dispatch: keyboard selection, clicks,
// programmatic scrolling before and after the first layout, rows that come and go
// while the list is scrolled, and rows kept while they only move.
#include <kelvane/list/virtual_list.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kelvane/actions.hpp>
#include <kelvane/init.hpp>
#include <kelvane/scroll/scroll_area.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/test/scene_matchers.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace kelvane {
namespace {

using list::ScrollAlign;
using list::VirtualListHandle;

struct Host {
  std::size_t count = 100;
  bool measured = false;
  bool with_activate = true;
  float width = 300;
  std::optional<std::size_t> selected;
  VirtualListHandle handle;
  ui::FocusHandle focus;
  std::vector<std::size_t> selects, activates;
  int passed_on = 0; // Enter that reached the handler around the list

  ui::Div render(ui::Window&, ui::Context<Host>& cx) {
    auto weak = cx.weak_entity();
    list::VirtualList l("songs", count, [this](std::size_t i, ui::Window&, ui::App&) {
      // Measured rows are 30, 40 or 50 px high.
      ui::Div content = ui::div();
      content.child(ui::text(std::to_string(i)));
      if (measured) content.h(ui::px(30.0f + static_cast<float>(i % 3) * 10));
      return ui::into_any_element(std::move(content));
    });
    l = std::move(l)
            .handle(handle)
            .track_focus(focus)
            .row_height(44)
            .variable_height(measured)
            .fill_height(true)
            .selected(selected)
            .on_select([weak](std::size_t i, ui::Window&, ui::App& app) {
              (void)weak.update(app, [&](Host& h, ui::Context<Host>& hcx) {
                h.selects.push_back(i);
                h.selected = i;
                hcx.notify();
              });
            });
    if (with_activate) {
      l = std::move(l).on_activate([weak](std::size_t i, ui::Window&, ui::App& app) {
        (void)weak.update(app, [&](Host& h, ui::Context<Host>&) { h.activates.push_back(i); });
      });
    }
    ui::Div root = ui::div();
    root.size_full().p(ui::px(10)).flex_col();
    root.on_action<actions::virtual_list::Activate>(
        [weak](const actions::virtual_list::Activate&, ui::Window&, ui::App& app) {
          (void)weak.update(app, [&](Host& h, ui::Context<Host>&) { ++h.passed_on; });
        });
    root.child(std::move(l).w(ui::px(width)).h(ui::px(200)));
    return root;
  }
};

class VirtualListTest : public ::testing::Test {
 protected:
  VirtualListTest() { kelvane::init(app.cx()); }

  ui::test::TestWindow<Host> open(Host host) {
    auto w = app.open_window<Host>({400, 260}, [host](ui::Window&, ui::App& cx) {
      return cx.new_entity<Host>([host](ui::Context<Host>&) { return host; });
    });
    w.draw();
    return w;
  }
  template <class F> auto with(ui::test::TestWindow<Host>& w, F f) {
    return w.update([&](Host& h, ui::Window& window, ui::Context<Host>& cx) {
      if constexpr (std::is_void_v<decltype(f(h, window))>) {
        f(h, window);
        cx.notify();
      } else {
        auto r = f(h, window);
        cx.notify();
        return r;
      }
    });
  }
  void focus(ui::test::TestWindow<Host>& w) {
    with(w, [](Host& h, ui::Window& window) { h.focus.focus(window); });
  }
  float offset(ui::test::TestWindow<Host>& w) {
    return with(w, [](Host& h, ui::Window&) { return list::scroll_offset(h.handle); });
  }
  // The top of row `i` from the top of the list's view.
  float row_top(ui::test::TestWindow<Host>& w, std::size_t i) {
    return w.bounds_of(std::to_string(i)).origin.y - w.bounds_of("songs").origin.y;
  }
  static ui::Point centre(ui::Bounds b) {
    return {b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
  }

  ui::test::TestApp app;
};

// The ring 3 px outside the list, drawn once the keyboard has moved the selection.
TEST_F(VirtualListTest, KeyboardFocusShowsTheRing) {
  auto w = open(Host{});
  auto ring = [&]() -> std::optional<ui::Bounds> {
    const ui::Hsla colour = theme::half_alpha(app.cx());
    for (const ui::Primitive& p : w.scene().primitives()) {
      const auto* quad = std::get_if<ui::Quad>(&p);
      if (quad && quad->border_widths.top == 3 && quad->border_color == colour) return quad->bounds;
    }
    return std::nullopt;
  };
  focus(w);
  EXPECT_FALSE(ring()); // focus from a click or the owner, not the keyboard
  w.simulate_keystrokes("down");
  ASSERT_TRUE(ring());
  const ui::Bounds list = w.bounds_of("songs");
  EXPECT_FLOAT_EQ(ring()->origin.x, list.origin.x - 3);
  EXPECT_FLOAT_EQ(ring()->size.height, list.size.height + 6);
}

// In the Hover mode the scrollbar shows while the pointer is over the list.
TEST_F(VirtualListTest, HoverModeShowsTheScrollbarUnderThePointer) {
  auto w = open(Host{});
  auto thumb = [&] {
    const ui::Hsla colour = *scroll::scrollbar_style(app.cx()).thumb;
    for (const ui::Primitive& p : w.scene().primitives()) {
      const auto* quad = std::get_if<ui::Quad>(&p);
      if (quad && quad->background == ui::Fill(colour)) return true;
    }
    return false;
  };
  w.simulate_mouse_move({395, 255});
  app.advance_clock(std::chrono::seconds(5));
  EXPECT_FALSE(thumb());
  w.simulate_mouse_move(centre(w.bounds_of("songs")));
  EXPECT_TRUE(thumb());
  w.simulate_mouse_move({395, 255});
  app.advance_clock(std::chrono::seconds(5));
  EXPECT_FALSE(thumb());
}

// Fixed rows of 44 px in a 200 px view: a page is 4 rows. Moves never wrap, and a move
// that lands where it started calls nothing.
TEST_F(VirtualListTest, KeysMoveTheSelectionAndReportOnlyChanges) {
  struct Case {
    std::size_t count;
    std::optional<std::size_t> selected;
    const char* key;
    std::optional<std::size_t> reported;
  };
  const Case cases[] = {
      {100, std::nullopt, "down", 0},  {100, std::nullopt, "up", 99},
      {100, std::nullopt, "pageup", 99}, {100, std::nullopt, "home", 0},
      {100, 0, "up", std::nullopt},    {100, 0, "down", 1},
      {100, 3, "pagedown", 7},         {5, 3, "pagedown", 4},
      {100, 5, "pageup", 1},           {100, 2, "pageup", 0},
      {100, 50, "home", 0},            {100, 50, "end", 99},
      {100, 99, "down", std::nullopt}, {100, 250, "up", 98}, // beyond the end: from the last
      {0, std::nullopt, "down", std::nullopt},
  };
  auto w = open(Host{});
  focus(w);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " items, from "
                                    << (c.selected ? std::to_string(*c.selected) : "none") << ", "
                                    << c.key);
    with(w, [&](Host& h, ui::Window&) {
      h.count = c.count;
      h.selected = c.selected;
      h.selects.clear();
    });
    w.draw();
    w.simulate_keystrokes(c.key);
    const auto selects = with(w, [](Host& h, ui::Window&) { return h.selects; });
    if (c.reported) {
      EXPECT_EQ(selects, std::vector<std::size_t>{*c.reported});
    } else {
      EXPECT_TRUE(selects.empty());
    }
  }
}

// The moved selection is scrolled into view with the least scroll, and the row shown.
TEST_F(VirtualListTest, MovingPastTheViewScrollsTheRowIn) {
  auto w = open(Host{.selected = 9});
  focus(w);
  w.simulate_keystrokes("down");
  EXPECT_FLOAT_EQ(offset(w), 284); // the bottom of row 10 (484) at the bottom of the view
  EXPECT_NEAR(row_top(w, 10) + 44, 200, 0.5);
  w.simulate_keystrokes("end");
  EXPECT_FLOAT_EQ(offset(w), 100 * 44 - 200);
  w.simulate_keystrokes("home");
  EXPECT_FLOAT_EQ(offset(w), 0);
}

TEST_F(VirtualListTest, NearestTopCenterAndBottomOnFixedRows) {
  auto w = open(Host{});
  struct Case {
    std::size_t index;
    ScrollAlign align;
    float from, expected;
  };
  for (Case c : {Case{10, ScrollAlign::Nearest, 0, 284}, Case{10, ScrollAlign::Nearest, 284, 284},
                 Case{10, ScrollAlign::Nearest, 1000, 440}, Case{10, ScrollAlign::Top, 0, 440},
                 Case{10, ScrollAlign::Center, 0, 362}, Case{10, ScrollAlign::Bottom, 0, 284},
                 Case{0, ScrollAlign::Bottom, 500, 0}, Case{500, ScrollAlign::Top, 0, 4200}}) {
    SCOPED_TRACE(testing::Message() << "item " << c.index << " align " << int(c.align) << " from "
                                    << c.from);
    with(w, [&](Host& h, ui::Window&) { h.handle.set_scroll_offset(c.from); });
    w.draw();
    with(w, [&](Host& h, ui::Window&) { h.handle.scroll_to_item(c.index, c.align); });
    w.draw();
    EXPECT_FLOAT_EQ(offset(w), c.expected);
  }
}

TEST_F(VirtualListTest, ScrollByIgnoresZeroAndStopsAtTheEnds) {
  auto w = open(Host{});
  with(w, [](Host& h, ui::Window&) { h.handle.scroll_by(0); });
  EXPECT_FLOAT_EQ(offset(w), 0);
  with(w, [](Host& h, ui::Window&) { h.handle.scroll_by(130); });
  w.draw();
  EXPECT_FLOAT_EQ(offset(w), 130);
  with(w, [](Host& h, ui::Window&) { h.handle.scroll_by(1e6f); });
  w.draw();
  EXPECT_FLOAT_EQ(offset(w), 4200);
  with(w, [](Host& h, ui::Window&) { h.handle.scroll_by(-1e6f); });
  w.draw();
  EXPECT_FLOAT_EQ(offset(w), 0);
}

// Enter activates the selection; with none, one beyond the end, or no on_activate, it
// goes on to the handlers around the list.
TEST_F(VirtualListTest, EnterActivatesOrPassesOn) {
  auto w = open(Host{.selected = 4});
  focus(w);
  w.simulate_keystrokes("enter");
  EXPECT_EQ(with(w, [](Host& h, ui::Window&) { return h.activates; }), std::vector<std::size_t>{4});
  struct Case {
    std::optional<std::size_t> selected;
    bool with_activate;
  };
  int expected = 0;
  for (Case c : {Case{std::nullopt, true}, Case{100, true}, Case{4, false}}) {
    with(w, [&](Host& h, ui::Window&) {
      h.selected = c.selected;
      h.with_activate = c.with_activate;
    });
    w.simulate_keystrokes("enter");
    EXPECT_EQ(with(w, [](Host& h, ui::Window&) { return h.passed_on; }), ++expected);
  }
  EXPECT_EQ(with(w, [](Host& h, ui::Window&) { return h.activates.size(); }), 1u);
}

TEST_F(VirtualListTest, ClickSelectsAndDoubleClickActivates) {
  for (bool measured : {false, true}) {
    SCOPED_TRACE(measured ? "measured rows" : "fixed rows");
    auto w = open(Host{.measured = measured});
    const ui::Point at = centre(w.bounds_of("2"));
    w.simulate_click(at, 1);
    w.simulate_click(at, 2);
    EXPECT_EQ(with(w, [](Host& h, ui::Window&) { return h.selects; }), std::vector<std::size_t>{2});
    EXPECT_EQ(with(w, [](Host& h, ui::Window&) { return h.activates; }),
              std::vector<std::size_t>{2});
    // The click focused the list: keys now move from the clicked row.
    w.simulate_keystrokes("down");
    EXPECT_EQ(with(w, [](Host& h, ui::Window&) { return h.selects.back(); }), 3u);
  }
}

// A request made before the list was ever laid out is applied at its first layout.
TEST_F(VirtualListTest, ScrollToItemBeforeTheFirstLayout) {
  for (bool measured : {false, true}) {
    for (ScrollAlign align : {ScrollAlign::Top, ScrollAlign::Bottom, ScrollAlign::Nearest}) {
      SCOPED_TRACE(testing::Message() << (measured ? "measured" : "fixed") << " align "
                                      << int(align));
      Host host{.measured = measured};
      host.handle.scroll_to_item(50, align);
      auto w = open(host);
      const float height = measured ? 30.0f + (50 % 3) * 10 : 44.0f;
      if (align == ScrollAlign::Top) {
        EXPECT_NEAR(row_top(w, 50), 0, 0.5);
      } else {
        EXPECT_NEAR(row_top(w, 50) + height, 200, 0.5);
      }
    }
  }
}

// Rows appended while the list is scrolled keep every measurement and the view where
// it was; rows removed from under the view bring it back within the rows that remain.
TEST_F(VirtualListTest, MeasuredRowsAppendedAndRemovedWhileScrolled) {
  auto w = open(Host{.measured = true});
  with(w, [](Host& h, ui::Window&) { h.handle.scroll_to_item(40, ScrollAlign::Top); });
  w.draw();
  w.draw();
  ASSERT_NEAR(row_top(w, 40), 0, 0.5);
  const auto measured = with(w, [](Host& h, ui::Window&) { return h.handle.variable().measure_count(); });

  with(w, [](Host& h, ui::Window&) { h.count = 250; });
  w.draw();
  EXPECT_EQ(with(w, [](Host& h, ui::Window&) { return h.handle.variable().item_count(); }), 250u);
  EXPECT_EQ(with(w, [](Host& h, ui::Window&) { return h.handle.variable().measure_count(); }),
            measured);
  EXPECT_NEAR(row_top(w, 40), 0, 0.5);

  // Down to 43 rows: the view ends at the last one.
  with(w, [](Host& h, ui::Window&) { h.count = 43; });
  w.draw();
  EXPECT_EQ(with(w, [](Host& h, ui::Window&) { return h.handle.variable().item_count(); }), 43u);
  const ui::Bounds last = w.bounds_of("42");
  EXPECT_NEAR(last.origin.y + last.size.height - w.bounds_of("songs").origin.y, 200, 0.5);
  EXPECT_FALSE(w.window().debug_bounds("43"));
}

TEST_F(VirtualListTest, FixedRowsRemovedWhileScrolledClampTheOffset) {
  auto w = open(Host{});
  with(w, [](Host& h, ui::Window&) { h.handle.scroll_to_item(99, ScrollAlign::Bottom); });
  w.draw();
  ASSERT_FLOAT_EQ(offset(w), 4200);
  with(w, [](Host& h, ui::Window&) { h.count = 20; });
  w.draw();
  EXPECT_FLOAT_EQ(offset(w), 20 * 44 - 200);
  with(w, [](Host& h, ui::Window&) { h.count = 300; });
  w.draw();
  EXPECT_FLOAT_EQ(offset(w), 20 * 44 - 200); // growing moves nothing
}

// A new width sends the measured rows back to be measured.
TEST_F(VirtualListTest, MeasuredRowsAreMeasuredAgainAtAnotherWidth) {
  auto w = open(Host{.measured = true});
  const auto before = with(w, [](Host& h, ui::Window&) { return h.handle.variable().measure_count(); });
  w.draw();
  EXPECT_EQ(with(w, [](Host& h, ui::Window&) { return h.handle.variable().measure_count(); }), before);
  with(w, [](Host& h, ui::Window&) { h.width = 250; });
  w.draw();
  EXPECT_GT(with(w, [](Host& h, ui::Window&) { return h.handle.variable().measure_count(); }), before);
}

// Two copies of one handle: a request through one is applied by the list that holds
// the other.
TEST_F(VirtualListTest, CopiesOfAHandleDriveTheSameList) {
  auto w = open(Host{});
  const VirtualListHandle copy = with(w, [](Host& h, ui::Window&) { return h.handle; });
  copy.scroll_to_item(30, ScrollAlign::Top);
  w.draw();
  EXPECT_FLOAT_EQ(offset(w), 30 * 44);
  EXPECT_EQ(copy.layout().item_count, 100u);
  EXPECT_EQ(copy.layout().row_height, 44.0f);
}

struct Mark {
  int value = 0;
};

// A list whose rows may be kept under their items: 44 px rows in a 200 px view, rows 0
// to 4 in view at the top.
struct KeptHost {
  bool keyed = true;
  std::uint64_t key_of_4 = 0;           // in item 4's name
  std::optional<std::size_t> unnamed;   // an item named none
  std::optional<ui::Entity<Mark>> mark; // read by item 3
  std::optional<std::size_t> selected;
  VirtualListHandle handle;
  ui::FocusHandle focus;
  std::vector<std::size_t> selects;
  // Every item the list asked for, in every frame.
  std::shared_ptr<std::vector<std::size_t>> built = std::make_shared<std::vector<std::size_t>>();

  ui::Div render(ui::Window&, ui::Context<KeptHost>& cx) {
    auto weak = cx.weak_entity();
    list::VirtualList l("songs", 1000, [built = built, mark = mark](std::size_t i, ui::Window&, ui::App& app) {
      built->push_back(i);
      std::string label = std::to_string(i);
      if (mark && i == 3) label += "/" + std::to_string(mark->read(app).value);
      return ui::into_any_element(ui::div().child(ui::text(std::move(label))));
    });
    if (keyed) {
      l = std::move(l).item_key([key_of_4 = key_of_4, unnamed = unnamed](std::size_t i) {
        return i == unnamed ? std::nullopt : std::optional<std::uint64_t>(i == 4 ? key_of_4 : 0);
      });
    }
    l = std::move(l)
            .handle(handle)
            .track_focus(focus)
            .row_height(44)
            .selected(selected)
            .on_select([weak](std::size_t i, ui::Window&, ui::App& app) {
              (void)weak.update(app, [&](KeptHost& h, ui::Context<KeptHost>& hcx) {
                h.selects.push_back(i);
                h.selected = i;
                hcx.notify();
              });
            });
    return ui::div().size_full().p(ui::px(10)).child(std::move(l).w(ui::px(300)).h(ui::px(200)));
  }
};

// With item keys, a row that only moves keeps what it built; what it was built from
// changing builds it again, and only it. Each frame is the one a list that builds every
// row gives, and the rows take clicks where they now stand.
TEST_F(VirtualListTest, KeptRowsBuildAgainOnlyWhenWhatTheyShowChanges) {
  using Items = std::vector<std::size_t>;
  using Window = ui::test::TestWindow<KeptHost>;
  struct Case {
    const char* change;
    bool keyed;
    std::optional<std::size_t> unnamed;
    std::function<void(Window&)> make;
    Items rebuilt;
    std::string text; // a text the frame after holds
    std::size_t click; // a row in view that must take a click
  };
  // 88 px down: rows 2 to 6 in view.
  auto wheel = [](Window& w) {
    w.simulate_scroll({100, 100}, ui::ScrollDelta{ui::ScrollDelta::Unit::Pixels, {0, -88}});
  };
  auto host = [](std::function<void(KeptHost&, ui::Context<KeptHost>&)> f) {
    return [f](Window& w) {
      w.update([&](KeptHost& h, ui::Window&, ui::Context<KeptHost>& cx) { f(h, cx); });
    };
  };
  const std::vector<Case> cases = {
      {"a wheel that brings rows 5 and 6 in", true, std::nullopt, wheel, {5, 6}, "6", 5},
      {"a wheel without item keys", false, std::nullopt, wheel, {2, 3, 4, 5, 6}, "6", 5},
      {"a wheel with item 2 named none", true, 2, wheel, {2, 5, 6}, "6", 2},
      {"a wheel under the pointer", true, std::nullopt,
       [wheel](Window& w) {
         w.simulate_mouse_move({100, 100});
         wheel(w);
       },
       {5, 6}, "6", 6},
      {"the selection moving from row 1 to row 3", true, std::nullopt,
       host([](KeptHost& h, ui::Context<KeptHost>& cx) { h.selected = 3; cx.notify(); }), {1, 3}, "3/0", 4},
      {"item 4 named anew", true, std::nullopt,
       host([](KeptHost& h, ui::Context<KeptHost>& cx) { h.key_of_4 = 1; cx.notify(); }), {4}, "4", 0},
      {"an entity item 3 read notifying", true, std::nullopt,
       host([](KeptHost& h, ui::Context<KeptHost>& cx) {
         h.mark->update(cx.app(), [](Mark& m, ui::Context<Mark>& mcx) { m.value = 7; mcx.notify(); });
       }),
       {3}, "3/7", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    KeptHost h{.keyed = c.keyed, .unnamed = c.unnamed, .selected = 1};
    h.mark = app.cx().new_entity<Mark>([](ui::Context<Mark>&) { return Mark{}; });
    auto w = app.open_window<KeptHost>({400, 260}, [h](ui::Window&, ui::App& cx) {
      return cx.new_entity<KeptHost>([h](ui::Context<KeptHost>&) { return h; });
    });
    auto built = [&] {
      Items out = *w.update([](KeptHost& hh, ui::Window&, ui::Context<KeptHost>&) { return hh.built; });
      std::sort(out.begin(), out.end());
      out.erase(std::unique(out.begin(), out.end()), out.end());
      w.update([](KeptHost& hh, ui::Window&, ui::Context<KeptHost>&) { hh.built->clear(); });
      return out;
    };
    w.draw();
    ASSERT_EQ(built(), (Items{0, 1, 2, 3, 4}));
    c.make(w);
    app.run_until_parked();
    EXPECT_EQ(built(), c.rebuilt);
    EXPECT_THAT(w.scene(), ui::test::HasText(c.text));
    // The same state with every row built.
    const std::vector<ui::Primitive> kept(w.scene().primitives().begin(), w.scene().primitives().end());
    w.update([](KeptHost& hh, ui::Window&, ui::Context<KeptHost>& cx) {
      hh.keyed = false;
      cx.notify();
    });
    app.run_until_parked();
    EXPECT_TRUE(kept == std::vector<ui::Primitive>(w.scene().primitives().begin(),
                                                   w.scene().primitives().end()))
        << "the kept rows draw other than rows built afresh";
    w.update([&](KeptHost& hh, ui::Window&, ui::Context<KeptHost>& cx) {
      hh.keyed = c.keyed;
      cx.notify();
    });
    app.run_until_parked();
    w.simulate_click(centre(w.bounds_of(std::to_string(c.click))), 1);
    EXPECT_EQ(w.update([](KeptHost& hh, ui::Window&, ui::Context<KeptHost>&) { return hh.selects; }),
              std::vector<std::size_t>{c.click});
  }
}

} // namespace
} // namespace kelvane
