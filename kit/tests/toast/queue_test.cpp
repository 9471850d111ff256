/*
 * Tests how queued toasts expire, pause, leave and get removed. The fixture pushes toasts into
 * blank windows and moves the app's clock by hand; step then runs the queue's advance at that
 * time, which does the timed closing and the removal. A closed entry normally stays queued, no
 * longer live, until a step finds its exit over. The last test drives a bare ToastQueue without
 * app or window.
 */
#include <kelvane/toast/queue.hpp>

#include <gtest/gtest.h>

#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace kelvane::toast {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

struct Blank {
  ui::Div render(ui::Window&, ui::Context<Blank>&) { return ui::div().size_full(); }
};

class ToastQueueTest : public ::testing::Test {
 protected:
  ui::test::TestWindow<Blank> open() {
    return app.open_window<Blank>({400, 300}, [](ui::Window&, ui::App& cx) {
      return cx.new_entity<Blank>([](ui::Context<Blank>&) { return Blank{}; });
    });
  }
  ToastId push(ui::test::TestWindow<Blank>& w, ui::Duration duration = seconds(5)) {
    return w.update([&](Blank&, ui::Window& win, ui::Context<Blank>& cx) {
      Toast t;
      t.message = "hello";
      t.duration = duration;
      return push_toast(win, cx.app(), std::move(t));
    });
  }
  template <class F> void act(ui::test::TestWindow<Blank>& w, F f) {
    w.update([&](Blank&, ui::Window& win, ui::Context<Blank>& cx) { f(win, cx.app()); });
  }
  ToastQueue& queue(ui::test::TestWindow<Blank>& w) {
    return queue_for(w.window().id(), app.cx());
  }
  // The viewport's per-frame step.
  std::optional<ui::Instant> step(ui::test::TestWindow<Blank>& w, bool reduced = false) {
    // Changes the queue as well as answering: it closes what is due, removes what has finished
    // leaving, and gives the next time something is due, or nullopt when nothing waits on the
    // clock.
    return queue(w).advance(app.cx().now(), reduced);
  }
  // Only for an id that is still queued. Do not keep the reference past a step, which may remove
  // the entry.
  const ToastEntry& entry(ui::test::TestWindow<Blank>& w, ToastId id) { return *queue(w).find(id); }

  ui::test::TestApp app;
};

TEST_F(ToastQueueTest, TimedCloseThenExitThenRemoval) {
  auto w = open();
  const ToastId id = push(w);
  const ui::Instant start = app.cx().now();
  EXPECT_EQ(step(w), start + seconds(5));
  // One millisecond short of the 5 s deadline the toast is still live; the next one reaches it
  // exactly, and that is enough to close it.
  app.advance_clock(milliseconds(4999));
  step(w);
  EXPECT_TRUE(entry(w, id).live());
  app.advance_clock(milliseconds(1));
  EXPECT_EQ(step(w), start + seconds(5) + kExitAfterTime);
  EXPECT_FALSE(entry(w, id).live());
  EXPECT_FALSE(entry(w, id).closed_by_user);
  app.advance_clock(kExitAfterTime);
  EXPECT_EQ(step(w), std::nullopt);
  EXPECT_TRUE(queue(w).entries.empty());
  // The emptied queue stays, and ids keep counting.
  EXPECT_EQ(push(w), id + 1);
}

TEST_F(ToastQueueTest, ZeroDurationStaysUntilClosedAndACloseIsShort) {
  auto w = open();
  const ToastId id = push(w, ui::Duration::zero());
  EXPECT_EQ(step(w), std::nullopt);
  app.advance_clock(seconds(60));
  step(w);
  EXPECT_TRUE(entry(w, id).live());
  act(w, [&](ui::Window& win, ui::App& cx) { set_toast_hovered(win, cx, id, true); });
  EXPECT_TRUE(entry(w, id).paused);
  act(w, [&](ui::Window& win, ui::App& cx) { dismiss_toast(win, cx, id); });
  const ui::Instant closed = app.cx().now();
  EXPECT_TRUE(entry(w, id).closed_by_user);
  // A second close leaves the exit as it was.
  app.advance_clock(milliseconds(100));
  act(w, [&](ui::Window& win, ui::App& cx) { dismiss_toast(win, cx, id); });
  EXPECT_EQ(entry(w, id).dismissed_at, closed);
  EXPECT_EQ(step(w), closed + kExitByUser);
  // 100 ms + 120 ms puts the clock 220 ms after the first close, by which time the exit is over.
  app.advance_clock(milliseconds(120));
  step(w);
  EXPECT_TRUE(queue(w).entries.empty());
}

TEST_F(ToastQueueTest, HoverPausesAndLeavingRestartsTheFullDuration) {
  auto w = open();
  const ToastId id = push(w);
  app.advance_clock(seconds(4));
  act(w, [&](ui::Window& win, ui::App& cx) { set_toast_hovered(win, cx, id, true); });
  EXPECT_EQ(step(w), std::nullopt);
  app.advance_clock(seconds(10));
  step(w);
  EXPECT_TRUE(entry(w, id).live());
  act(w, [&](ui::Window& win, ui::App& cx) { set_toast_hovered(win, cx, id, false); });
  const ui::Instant left = app.cx().now();
  // Hovered at 4 s and left at 14 s, the toast is due at 19 s: the full 5 s again, not the 1 s
  // that remained.
  EXPECT_EQ(step(w), left + seconds(5));
  app.advance_clock(milliseconds(4999));
  step(w);
  EXPECT_TRUE(entry(w, id).live());
  app.advance_clock(milliseconds(1));
  step(w);
  EXPECT_FALSE(entry(w, id).live());
}

TEST_F(ToastQueueTest, TheSixthLiveToastSendsTheOldestLiveOneAway) {
  auto w = open();
  std::vector<ToastId> ids;
  // The clock stands still and no step runs, so the push itself closes the oldest toast; closed
  // entries stay queued and can still be looked up.
  for (int i = 0; i < 6; ++i) ids.push_back(push(w));
  EXPECT_FALSE(entry(w, ids[0]).live());
  for (int i = 1; i < 6; ++i) EXPECT_TRUE(entry(w, ids[i]).live());
  // The first is still leaving: the seventh pushes out the second, not the first again.
  ids.push_back(push(w));
  EXPECT_FALSE(entry(w, ids[1]).live());
  EXPECT_EQ(std::count_if(queue(w).entries.begin(), queue(w).entries.end(),
                          [](const ToastEntry& e) { return e.live(); }),
            5);
}

TEST_F(ToastQueueTest, ReducedMotionDropsExitsAtOnce) {
  auto w = open();
  const ToastId id = push(w);
  act(w, [&](ui::Window& win, ui::App& cx) { dismiss_toast(win, cx, id); });
  step(w, /*reduced=*/true);
  EXPECT_TRUE(queue(w).entries.empty());
}

TEST_F(ToastQueueTest, IdsAreCountedPerWindowAndStaleReportsFindNothing) {
  auto a = open();
  auto b = open();
  EXPECT_EQ(push(a), 0u);
  EXPECT_EQ(push(b), 0u);
  const ToastId first = 0;
  act(a, [&](ui::Window& win, ui::App& cx) { dismiss_toast(win, cx, first); });
  app.advance_clock(kExitByUser);
  step(a);
  // Must get a fresh id: were 0 given out again, the late reports below would pause and resize
  // this new card.
  const ToastId second = push(a);
  EXPECT_NE(second, first);
  // A late report from the card that is gone acts on nothing.
  act(a, [&](ui::Window& win, ui::App& cx) {
    set_toast_hovered(win, cx, first, true);
    record_toast_height(win, cx, first, 40);
  });
  EXPECT_FALSE(entry(a, second).paused);
  EXPECT_EQ(entry(a, second).height, 0);
}

TEST_F(ToastQueueTest, HeightChangesOfHalfAPixelOrLessAreIgnored) {
  auto w = open();
  const ToastId id = push(w);
  act(w, [&](ui::Window& win, ui::App& cx) { record_toast_height(win, cx, id, 48); });
  EXPECT_EQ(entry(w, id).height, 48);
  // 48.5 is exactly half a pixel from 48 and is dropped. The next report is compared with the
  // stored 48, not with 48.5, so its difference is 0.75 and counts.
  act(w, [&](ui::Window& win, ui::App& cx) { record_toast_height(win, cx, id, 48.5f); });
  EXPECT_EQ(entry(w, id).height, 48);
  act(w, [&](ui::Window& win, ui::App& cx) { record_toast_height(win, cx, id, 48.75f); });
  EXPECT_EQ(entry(w, id).height, 48.75f);
}

TEST(ToastQueue, AnUnrepresentableDeadlineNeverDismisses) {
  ToastQueue q;
  ToastEntry e;
  e.created = ui::Instant{} + std::chrono::hours(1);
  // One hour plus the largest duration gives no representable instant, which must count as no
  // deadline; a sum wrapped round into the past would close the toast at the two-hour mark.
  e.auto_dismiss = ui::Duration::max();
  q.entries.push_back(e);
  EXPECT_EQ(q.advance(ui::Instant{} + std::chrono::hours(2), false), std::nullopt);
  EXPECT_TRUE(q.entries.front().live());
}

} // namespace
} // namespace kelvane::toast
