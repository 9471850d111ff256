/*
 * Checks when a focus ring should be shown, and that a probe element reports the bounds of its
 * parent. Each test opens a window with two focusable boxes and a plain one, drives it with
 * simulated clicks and keys, and asks is_focus_visible about one of the handles. The answer
 * depends on the focused handle and on how the window was last used, which is kept per window in
 * an application global. The tests therefore also count that global's entries.
 */
#include <kelvane/focus.hpp>

#include <gtest/gtest.h>

#include <kelvane/overlay/bounds_probe.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace kelvane::focus {
namespace {

// Two focusable buttons, "a" (a tab stop) and "b", and a plain box that takes no focus.
struct Pair {
  // The one tab stop of the view, so a single Tab from a fresh window lands here and not on "b".
  ui::FocusHandle a = ui::FocusHandle().tab_stop(true);
  ui::FocusHandle b;
  // A shared cell that the probe inside "plain" fills in and the last test reads.
  overlay::AnchorCell anchor = std::make_shared<ui::Bounds>();
  // Left padding of the row in pixels; changing it moves all three boxes.
  float shift = 0;

  ui::Div render(ui::Window&, ui::Context<Pair>&) {
    return std::move(
        ui::div()
            .size_full()
            .flex_row()
            .gap(ui::px(10))
            .p_l(ui::px(shift))
            .child(ui::div().id("a").size(ui::px(40)).track_focus(a))
            .child(ui::div().id("b").size(ui::px(40)).track_focus(b))
            .child(ui::div().id("plain").relative().size(ui::px(40)).child(
                overlay::bounds_probe(anchor))));
  }
};

class FocusVisible : public ::testing::Test {
 protected:
  bool visible(ui::test::TestWindow<Pair>& w, bool ask_b = false) {
    return w.update([&](Pair& p, ui::Window& window, ui::Context<Pair>& cx) {
      return is_focus_visible(ask_b ? p.b : p.a, window, cx.app());
    });
  }
  void mark(ui::test::TestWindow<Pair>& w) {
    w.update([](Pair&, ui::Window& window, ui::Context<Pair>& cx) {
      mark_focus_visible(window, cx.app());
    });
  }
  ui::test::TestWindow<Pair> open() {
    return app.open_window<Pair>({300, 100}, [](ui::Window&, ui::App& cx) {
      return cx.new_entity<Pair>([](ui::Context<Pair>&) { return Pair{}; });
    });
  }
  std::size_t entries() { return app.cx().default_global<FocusVisibility>().windows.size(); }

  ui::test::TestApp app;
};

TEST_F(FocusVisible, NoFocusedElement) {
  auto w = open();
  EXPECT_FALSE(visible(w));
  mark(w);
  EXPECT_FALSE(visible(w));
  // The count is taken only if the global exists. Asking and marking without a focused element
  // must not leave an entry behind.
  EXPECT_FALSE(app.cx().has_global<FocusVisibility>() && entries() > 0);
}

TEST_F(FocusVisible, PointerFocusShowsNoRingUntilAKitActionMarksIt) {
  auto w = open();
  w.simulate_click(w.bounds_of("a").center());
  EXPECT_FALSE(visible(w));
  w.simulate_keystrokes("x"); // a key no kit action handles
  EXPECT_FALSE(visible(w));
  // With focus gained by pointer, an ordinary key isn't enough to show the ring; the explicit mark
  // is.
  mark(w);
  EXPECT_TRUE(visible(w));
}

TEST_F(FocusVisible, TabFocusHidesWhileThePointerIsUsedAndReturnsWithAKey) {
  auto w = open();
  w.simulate_keystrokes("tab");
  EXPECT_TRUE(visible(w));
  EXPECT_FALSE(visible(w, /*ask_b=*/true)); // not the focused handle
  // The plain box takes no focus, so "a" keeps it and only the ring goes. That is why any later
  // key can bring the ring back without another Tab.
  w.simulate_click(w.bounds_of("plain").center());
  EXPECT_FALSE(visible(w));
  w.simulate_keystrokes("x");
  EXPECT_TRUE(visible(w));
}

TEST_F(FocusVisible, WindowsKeepSeparateEntriesAndAClosedWindowsEntryGoes) {
  auto first = open();
  auto second = open();
  first.simulate_keystrokes("tab");
  EXPECT_TRUE(visible(first));
  second.simulate_click(second.bounds_of("a").center());
  EXPECT_FALSE(visible(second));
  EXPECT_TRUE(visible(first));
  EXPECT_EQ(entries(), 2u);

  second.window().remove();
  // Lets the work queued by the removal finish before the entries are counted.
  app.run_until_parked();
  EXPECT_EQ(entries(), 1u);
  EXPECT_TRUE(visible(first));
}

TEST_F(FocusVisible, BoundsProbeFollowsItsParent) {
  auto w = open();
  // Opening the window has already drawn a frame, so the cell holds the real bounds of "plain".
  const ui::Bounds before = w.update([](Pair& p, ui::Window&, ui::Context<Pair>&) { return *p.anchor; });
  EXPECT_EQ(before, w.bounds_of("plain"));
  w.update([](Pair& p, ui::Window&, ui::Context<Pair>& cx) {
    p.shift = 25;
    // Without the notification the new padding would not be drawn, and the probe would keep the
    // old bounds.
    cx.notify();
  });
  const ui::Bounds after = w.update([](Pair& p, ui::Window&, ui::Context<Pair>&) { return *p.anchor; });
  EXPECT_EQ(after.origin.x, before.origin.x + 25);
  EXPECT_EQ(after, w.bounds_of("plain"));
}

} // namespace
} // namespace kelvane::focus
