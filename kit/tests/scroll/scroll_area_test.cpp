// The scroll area: its viewport scrolls and keeps its place under the area's id, its
// scrollbars follow the axes, and the hover flag notifies only when it changes.
#include <kelvane/scroll/scroll_area.hpp>

#include <gtest/gtest.h>

#include <kelvane/init.hpp>
#include <kelvane/state_records.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace kelvane {
namespace {

// Renders one scroll area in a test window and checks it from outside, through debug bounds, the
// text runs of the scene and the count of presented frames. Host passes its id and axis flags to
// the area on each render, so a test alters the area by editing Host through change, which also
// notifies. The content stays the same throughout.
struct Host {
  std::string id = "area";
  bool vertical = true, horizontal = false;

  ui::Div render(ui::Window&, ui::Context<Host>&) {
    ui::Div content = ui::div();
    content.flex_col().whitespace_nowrap();
    // Thirty rows of 20 px make 600 px of content in an area 100 px high, so there is room to
    // scroll.
    for (int i = 0; i < 30; ++i)
      content.child(ui::div().h(ui::px(20)).child(ui::text("line " + std::to_string(i) +
                                                           " of a text wider than the area")));
    return ui::div().size_full().p(ui::px(10)).child(
        scroll::ScrollArea(ui::ElementId(ui::SharedString(id)))
            .vertical(vertical)
            .horizontal(horizontal)
            .scrollbar(list::ScrollbarMode::Always)
            .child(std::move(content))
            .w(ui::px(120))
            .h(ui::px(100)));
  }
};

class ScrollAreaTest : public ::testing::Test {
 protected:
  ScrollAreaTest() { kelvane::init(app.cx()); }
  ui::test::TestWindow<Host> open(Host host) {
    // Host is captured by value in both lambdas, so the caller's copy need not outlive the call.
    return app.open_window<Host>({300, 200}, [host](ui::Window&, ui::App& cx) {
      return cx.new_entity<Host>([host](ui::Context<Host>&) { return host; });
    });
  }
  template <class F> void change(ui::test::TestWindow<Host>& w, F f) {
    w.update([&](Host& h, ui::Window&, ui::Context<Host>& cx) {
      f(h);
      cx.notify();
    });
  }
  ui::test::TestApp app;
};

TEST_F(ScrollAreaTest, ScrollbarsFollowTheAxes) {
  struct Case {
    bool vertical, horizontal;
    bool bar_y, bar_x;
  };
  for (Case c : {Case{true, false, true, false}, Case{false, true, false, true},
                 Case{true, true, true, true}, Case{false, false, false, false}}) {
    SCOPED_TRACE(testing::Message() << "vertical " << c.vertical << " horizontal " << c.horizontal);
    auto w = open(Host{.vertical = c.vertical, .horizontal = c.horizontal});
    const std::optional<ui::Bounds> viewport = w.window().debug_bounds("area.viewport");
    ASSERT_TRUE(viewport);
    EXPECT_FLOAT_EQ(viewport->size.height, 100); // clipped to the area, whatever it holds
    const bool y = w.window().debug_bounds("area.scrollbar").has_value();
    // The "-x" suffix is looked up only when both axes could have a bar; a horizontal bar on its
    // own uses the plain id. With only horizontal set, y and x therefore find the same element,
    // and the masks below tell them apart.
    const bool x = w.window().debug_bounds(c.vertical ? "area.scrollbar-x" : "area.scrollbar").has_value();
    EXPECT_EQ(y && c.vertical, c.bar_y);
    EXPECT_EQ(x && c.horizontal, c.bar_x);
    // With both axes off the masks make both checks false whatever was drawn, so the unmasked
    // lookups are tested here.
    if (!c.vertical && !c.horizontal) {
      EXPECT_FALSE(y || x);
    }
  }
}

TEST_F(ScrollAreaTest, TheWheelScrollsAndANewIdStartsAtTheTop) {
  auto w = open(Host{});
  const ui::Bounds area = w.bounds_of("area");
  const float top = w.bounds_of("area.viewport").origin.y;
  w.simulate_scroll(area.center(), ui::ScrollDelta{ui::ScrollDelta::Unit::Pixels, {0, -60}});
  w.draw();
  auto first_line_y = [&] {
    for (const ui::SceneTextRun& run : w.scene().text_runs())
      // The line is cut where the area ends; its start shows.
      if (run.text.view().starts_with("line 0 ")) return run.origin.y;
    return 1e9f;
  };
  const float scrolled = first_line_y();
  EXPECT_LT(scrolled, top);
  change(w, [](Host& h) { h.id = "another"; });
  // The wheel moved the content by 60 px; returning to the top must win back more than 50 of them.
  EXPECT_GT(first_line_y(), scrolled + 50);
}

TEST_F(ScrollAreaTest, HoverNotifiesOnlyWhenItChanges) {
  auto w = open(Host{});
  change(w, [](Host&) {});
  const ui::Bounds area = w.bounds_of("area");
  // The window's root renders only for what it read: the frames drawn are what counts.
  auto frames = [&] { return w.platform_window().frames_presented(); };
  w.simulate_mouse_move(area.center());
  // The baseline is taken after entry, so frames caused by entering do not count.
  const auto after_entry = frames();
  w.simulate_mouse_move(area.center() + ui::Point{5, 5});
  w.simulate_mouse_move(area.center() + ui::Point{-5, 10});
  EXPECT_EQ(frames(), after_entry);
  // The area spans x 10 to 130 and y 10 to 110, so this point is outside it but still inside the
  // 300 by 200 window.
  w.simulate_mouse_move({290, 190});
  EXPECT_GT(frames(), after_entry);
}

} // namespace
} // namespace kelvane
