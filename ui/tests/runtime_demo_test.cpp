// The runtime core end to end: effects, a reply from a thread, timers in virtual time,
// cancellation, and quitting with hooks.
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include <base/oneshot.hpp>
#include <ui/app.hpp>
#include <ui/test/log_capture.hpp>
#include <ui/test/test_app.hpp>

namespace {

using namespace std::chrono_literals;

struct Counter {
  int count = 0;
};

struct Label {
  std::string text;
  int observed = 0;
  // Starts at -1 so that an observer that never ran differs from one that read a count of 0.
  int count_seen = -1;
  // Kept in the label so that the observation lasts exactly as long as its observer.
  ui::Subscription counter_observation;
};

// Counts its own destruction: a local of a task frame shows when the frame goes.
struct DestructionCounter {
  explicit DestructionCounter(int* counter) : destroyed(counter) {}
  // Declaring the copy deleted also leaves the type without a move, so each frame's local is
  // counted once.
  DestructionCounter(const DestructionCounter&) = delete;
  ~DestructionCounter() { ++*destroyed; }
  int* destroyed;
};

ui::Entity<Label> make_label(ui::App& app) {
  return app.new_entity<Label>([](ui::Context<Label>&) { return Label{}; });
}

TEST(RuntimeDemo, ThreeNotifiesInOneUpdateReachTheObserverOnceAfterTheUpdate) {
  ui::test::TestApp t;
  ui::App& app = t.cx();
  auto counter = app.new_entity<Counter>([](ui::Context<Counter>&) { return Counter{}; });
  auto label = app.new_entity<Label>([&](ui::Context<Label>& cx) {
    Label label;
    label.counter_observation =
        cx.observe(counter, [](Label& self, ui::Entity<Counter> c, ui::Context<Label>& cx) {
          ++self.observed;
          self.count_seen = c.read(cx).count;
        });
    return label;
  });

  int observed_during_update = -1;
  counter.update(app, [&](Counter& c, ui::Context<Counter>& cx) {
    for (int i = 0; i < 3; ++i) {
      ++c.count;
      cx.notify();
    }
    // Read while the counter's update is still open, after all three notifies. It must be 0, since
    // observers run only once the update has ended.
    observed_during_update = label.read(app).observed;
  });

  EXPECT_EQ(observed_during_update, 0);
  EXPECT_EQ(label.read(app).observed, 1);
  // A count of 3, with a single observation, shows that the three notifies were merged and that
  // the observer read the final state.
  EXPECT_EQ(label.read(app).count_seen, 3);
}

TEST(RuntimeDemo, TaskAwaitsAReplyFilledByAThreadAndUpdatesTheLabel) {
  ui::test::TestApp t;
  ui::App& app = t.cx();
  auto label = make_label(app);
  auto [sender, receiver] = base::oneshot::channel<std::string>();

  // The closure is mutable so that the receiver it owns can be moved on into recv(). The weak
  // handle keeps the task from prolonging the label's life.
  app.spawn([reply = std::move(receiver),
             weak = label.downgrade()](ui::AsyncApp cx) mutable -> ui::Task<void> {
       std::optional<std::string> text = co_await ui::recv(std::move(reply));
       // No value means that the sender went away without replying, so there is nothing to show.
       if (!text) co_return;
       UI_CO_TRY(cx.update(weak, [&](Label& l, ui::Context<Label>& cx) {
         l.text = *text;
         cx.notify();
       }));
     })
      .detach();

  // The worker replies only once the test has seen the task waiting for it, so the reply
  // comes from another thread after the task suspended.
  auto [go_sender, go] = base::oneshot::channel<std::monostate>();
  std::thread worker([sender = std::move(sender), go = std::move(go)]() mutable {
    if (go.recv()) sender.send("loaded");
  });
  // Lets the task run until it suspends on the reply. The worker is still waiting for its go
  // signal, so the text must be empty.
  t.run_until_parked();
  EXPECT_EQ(label.read(app).text, "");
  go_sender.send({});
  // The reply comes from a real thread that virtual time does not control. A single
  // run_until_parked() could return before the send, so this keeps running until the text arrives.
  EXPECT_TRUE(t.run_until([&] { return label.read(app).text == "loaded"; }));
  worker.join();
}

TEST(RuntimeDemo, TimerTaskRunsAtItsDueTimeAndADroppedTwinNever) {
  ui::test::TestApp t;
  ui::App& app = t.cx();
  int kept_ran = 0, dropped_ran = 0, kept_locals = 0, dropped_locals = 0;
  // The returned Task owns the running coroutine: keeping it lets the timer finish, and dropping
  // it cancels. Each task reports through its own pair of counters.
  auto waiting_task = [&](int& ran, int& destroyed) {
    return app.spawn([&ran, &destroyed](ui::AsyncApp cx) -> ui::Task<void> {
      DestructionCounter local{&destroyed};
      co_await cx.timer(250ms);
      ++ran;
    });
  };
  ui::Task<void> kept = waiting_task(kept_ran, kept_locals);
  ui::Task<void> dropped = waiting_task(dropped_ran, dropped_locals);
  // Both tasks must reach their timers before the clock moves, which puts the due time at 250 ms
  // from here.
  t.run_until_parked();

  t.advance_clock(100ms);
  dropped = {};
  // The frame of a dropped task is destroyed in a later turn, so the loop has to run before its
  // local is counted.
  t.run_until_parked();
  EXPECT_EQ(dropped_locals, 1);

  // 100 + 149 = 249 ms, one short of the due time. The next step of 1 ms reaches 250.
  t.advance_clock(149ms);
  EXPECT_EQ(kept_ran, 0);
  t.advance_clock(1ms);
  EXPECT_EQ(kept_ran, 1);
  EXPECT_TRUE(kept.is_ready());
  EXPECT_EQ(kept_locals, 1);

  // Goes well past the dropped task's due time, when a timer still alive would have resumed it.
  t.advance_clock(1s);
  EXPECT_EQ(dropped_ran, 0);
}

TEST(RuntimeDemo, DetachedTaskGetsEntityReleasedAndEnds) {
  ui::test::TestApp t;
  ui::App& app = t.cx();
  // The optional lets the test give up the only strong handle while the task is waiting.
  std::optional<ui::Entity<Label>> label = make_label(app);
  std::optional<ui::ErrorKind> error;
  int locals = 0;
  app.spawn([weak = label->downgrade(), &error, &locals](ui::AsyncApp cx) -> ui::Task<void> {
       DestructionCounter local{&locals};
       co_await cx.timer(10ms);
       ui::Result<void> updated =
           cx.update(weak, [](Label& l, ui::Context<Label>&) { l.text = "x"; });
       // The kind is saved first because UI_CO_TRY below leaves the coroutine on an error, and
       // nothing after it runs.
       if (!updated) error = updated.error().kind();
       UI_CO_TRY(updated);
       ADD_FAILURE() << "the task went on after its entity was released";
     })
      .detach();
  t.run_until_parked();

  label.reset();
  t.advance_clock(10ms);
  EXPECT_EQ(error, ui::ErrorKind::EntityReleased);
  // The early exit also destroyed the frame, and its local with it.
  EXPECT_EQ(locals, 1);
}

TEST(RuntimeDemo, LateReplyToACancelledTaskIsDropped) {
  ui::test::TestApp t;
  ui::App& app = t.cx();
  bool resumed = false;
  // One reply arrives after the frame is gone, one between the cancel and the frame's
  // destruction; the payloads are on the heap so a use after free would show.
  for (bool before_destruction : {false, true}) {
    SCOPED_TRACE(before_destruction ? "reply before the frame is destroyed" : "reply after");
    auto [sender, receiver] = base::oneshot::channel<std::vector<int>>();
    ui::Task<void> task =
        app.spawn([reply = std::move(receiver), &resumed](ui::AsyncApp) mutable -> ui::Task<void> {
          std::optional<std::vector<int>> values = co_await ui::recv(std::move(reply));
          resumed = true;
        });
    // Brings the task to its recv(), so the cancel below hits a suspended frame that owns the
    // receiver.
    t.run_until_parked();
    // Cancels the task, but its frame lives until the loop runs again. Skipping that run leaves
    // the receiver in place, so the send below succeeds; otherwise the receiver is gone and the
    // send reports false.
    task = {};
    if (!before_destruction) t.run_until_parked();
    bool delivered = false;
    std::thread worker([&, sender = std::move(sender)]() mutable {
      delivered = sender.send(std::vector<int>(1000, 7));
    });
    // The join orders the worker's write to delivered before the read below, so a plain bool is
    // enough.
    worker.join();
    EXPECT_EQ(delivered, before_destruction);
    // Runs whatever wake the late reply may have caused. The cancelled task must still not resume.
    t.run_until_parked();
    EXPECT_FALSE(resumed);
  }
}

TEST(RuntimeDemo, QuitWaitsForItsHooksUntilTheTimeoutThenShutsDown) {
  ui::test::LogCapture log;
  ui::test::TestApp t(ui::test::TestOptions{.quit_timeout = 10s});
  ui::App& app = t.cx();
  bool quick_hook_done = false;
  int stuck_hook_locals = 0;
  // never_sender stays in scope unused, which keeps the channel open. Dropping it would end the
  // wait in the stuck hook and trip its ADD_FAILURE.
  auto [never_sender, never_receiver] = base::oneshot::channel<int>();

  ui::Subscription quick = app.on_app_quit([&](ui::App& app) -> ui::Task<void> {
    co_await app.timer(1s);
    quick_hook_done = true;
  });
  ui::Subscription stuck =
      app.on_app_quit([&, reply = std::move(never_receiver)](ui::App&) mutable -> ui::Task<void> {
        DestructionCounter local{&stuck_hook_locals};
        co_await ui::recv(std::move(reply));
        ADD_FAILURE() << "the stuck hook was resumed";
      });

  app.quit();
  t.run_until_parked();
  EXPECT_FALSE(t.has_quit());
  // The quick hook ends here, yet the quit goes on because the stuck one has not finished.
  t.advance_clock(1s);
  EXPECT_TRUE(quick_hook_done);
  EXPECT_FALSE(t.has_quit());
  // 1 s + 9 s - 1 ms = 9.999 s since the quit began, just short of the 10 s timeout that the next
  // step reaches.
  t.advance_clock(9s - 1ms);
  EXPECT_FALSE(t.has_quit());
  t.advance_clock(1ms);
  EXPECT_TRUE(t.has_quit());
  // Shutdown destroyed the stuck hook's frame without resuming it, so its local is gone.
  EXPECT_EQ(stuck_hook_locals, 1);
  // Exactly one warning is expected, and it gives the configured 10 s in milliseconds.
  EXPECT_EQ(log.messages(ui::test::LogLevel::Warn),
            std::vector<std::string>{"ui: quit hooks unfinished after 10000 ms"});
}

} // namespace
