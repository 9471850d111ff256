/*
 * Exercises coroutine tasks on the app's main-thread executor: when a spawned task first runs,
 * when its frame dies, and how results, exceptions and cancellation pass between tasks, timers and
 * background closures. Tests spawn work through the fixture's app, then drive it with
 * run_until_parked or advance_clock, so the order of steps is fixed and can be compared with the
 * shared log. Dropping a task handle cancels the task, while detach lets it run on without one, so
 * where a test keeps its handle matters.
 */
#include <ui/app.hpp>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ui/test/log_capture.hpp>
#include <ui/test/test_app.hpp>

namespace {

using namespace std::chrono_literals;
using Log = std::vector<std::string>;

// Counts destructions of a coroutine's captures or locals. A move nulls the source pointer, so
// however often the guard is moved on its way into a frame, just the last holder adds one.
struct Destroyed {
  explicit Destroyed(int* counter) : count(counter) {}
  Destroyed(Destroyed&& other) noexcept : count(std::exchange(other.count, nullptr)) {}
  ~Destroyed() {
    if (count) ++*count;
  }
  int* count;
};

class TaskTest : public testing::Test {
 protected:
  ui::App& app() { return t.cx(); }
  ui::test::TestApp t;
  Log log;
};

TEST_F(TaskTest, SpawnedTaskStartsAfterTheEffectFlush) {
  struct Model {
    ui::Subscription self_observation;
  };
  auto model = app().new_entity<Model>([&](ui::Context<Model>& cx) {
    Model m;
    m.self_observation =
        cx.observe(cx.entity(), [&](Model&, ui::Entity<Model>, ui::Context<Model>&) {
          log.push_back("observer");
        });
    return m;
  });
  model.update(app(), [&](Model&, ui::Context<Model>& cx) {
    // Spawned before notify yet expected last: spawn only queues the task, while the observer runs
    // in the effect flush that ends the update.
    cx.spawn([&](ui::WeakEntity<Model>, ui::AsyncApp) -> ui::Task<void> {
        log.push_back("task");
        co_return;
      }).detach();
    cx.notify();
    log.push_back("update ends");
  });
  t.run_until_parked();
  EXPECT_EQ(log, (Log{"update ends", "observer", "task"}));
}

TEST_F(TaskTest, CapturesLiveExactlyAsLongAsTheFrame) {
  int destroyed = 0;
  auto [sender, receiver] = base::oneshot::channel<int>();
  // A coroutine lambda reads its captures through the closure object, and this closure is a
  // temporary. The guard read after the await is valid only if spawn keeps the closure alive
  // together with the frame.
  ui::Task<void> task = app().spawn([guard = Destroyed(&destroyed), reply = std::move(receiver)](
                                        ui::AsyncApp) mutable -> ui::Task<void> {
    co_await ui::recv(std::move(reply));
    EXPECT_NE(guard.count, nullptr);
  });
  t.run_until_parked();
  EXPECT_EQ(destroyed, 0);
  sender.send(1);
  t.run_until_parked();
  EXPECT_TRUE(task.is_ready());
  // The handle is still in scope here, so the captures went when the frame finished and not when
  // the handle did.
  EXPECT_EQ(destroyed, 1);
}

// Bottom of a three-level chain: 40 here, 41 from middle, 42 in the test's lambda. The timer
// suspends the whole chain, so results travel outwards on a resume.
ui::Task<int> innermost(ui::App& app, Log& log) {
  co_await app.timer(5ms);
  log.push_back("innermost");
  co_return 40;
}

ui::Task<int> middle(ui::App& app, Log& log) {
  int v = co_await innermost(app, log);
  log.push_back("middle");
  co_return v + 1;
}

// Suspends before throwing, so the exception is raised on a resume and has to find its way to the
// awaiting frame.
ui::Task<int> failing(ui::App& app) {
  co_await app.timer(1ms);
  throw std::runtime_error("boom");
}

TEST_F(TaskTest, InlineAwaitsResumeTheInnermostFrameAndPassResultsOut) {
  std::optional<int> result;
  app()
      .spawn([&](ui::AsyncApp) -> ui::Task<void> {
        result = co_await middle(app(), log) + 1;
        log.push_back("outer");
      })
      .detach();
  t.advance_clock(5ms);
  EXPECT_EQ(log, (Log{"innermost", "middle", "outer"}));
  EXPECT_EQ(result, 42);
}

TEST_F(TaskTest, ExceptionsPropagateThroughInlineAwaitsAndEscapeesAreLogged) {
  ui::test::LogCapture capture;
  std::string caught;
  app()
      .spawn([&](ui::AsyncApp) -> ui::Task<void> {
        try {
          co_await failing(app());
        } catch (const std::exception& e) {
          caught = e.what();
        }
        // Outside the try block, so this exception leaves the detached task, which has no awaiter
        // to receive it, and ends as a single error line.
        co_await failing(app());
        log.push_back("after the second failure");
      })
      .detach();
  // The first timer is due at 1 ms and the second starts then, due at 2 ms, so this advance covers
  // both failures.
  t.advance_clock(2ms);
  EXPECT_EQ(caught, "boom");
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(capture.messages(ui::test::LogLevel::Error), Log{"ui: task failed: boom"});
}

TEST_F(TaskTest, AwaitingASpawnedTaskYieldsItsResult) {
  std::optional<std::string> result;
  app()
      .spawn([&](ui::AsyncApp cx) -> ui::Task<void> {
        // The worker's 3 ms overlap the 1 ms wait below, so the result is due at 3 ms in total,
        // not 4.
        ui::Task<std::string> worker = app().spawn([](ui::AsyncApp cx) -> ui::Task<std::string> {
          co_await cx.timer(3ms);
          co_return "done";
        });
        co_await cx.timer(1ms);
        result = co_await std::move(worker);
      })
      .detach();
  t.advance_clock(2ms);
  EXPECT_FALSE(result);
  t.advance_clock(1ms);
  EXPECT_EQ(result, "done");
}

TEST_F(TaskTest, DroppingTheAwaitingTaskCancelsTheAwaitedOne) {
  int inner_locals = 0;
  bool inner_finished = false;
  ui::Task<void> outer = app().spawn([&](ui::AsyncApp cx) -> ui::Task<void> {
    // The awaited handle is a temporary inside the outer frame, so destroying that frame drops it
    // and cancels the inner task.
    co_await app().spawn([&](ui::AsyncApp cx) -> ui::Task<void> {
      Destroyed local(&inner_locals);
      co_await cx.timer(10ms);
      inner_finished = true;
    });
  });
  // Lets both tasks reach their awaits; without this the inner local would not exist yet and its
  // count would stay 0.
  t.run_until_parked();
  outer = {};
  t.advance_clock(20ms);
  EXPECT_EQ(inner_locals, 1);
  EXPECT_FALSE(inner_finished);
}

TEST_F(TaskTest, TaskThatReplacesItsOwnHandleFinishesItsStepAndNeverResumes) {
  struct Page {
    ui::Task<void> load;
  };
  int locals = 0;
  auto page = app().new_entity<Page>([](ui::Context<Page>&) { return Page{}; });
  page.update(app(), [&](Page& p, ui::Context<Page>& cx) {
    p.load = cx.spawn([&](ui::WeakEntity<Page> self, ui::AsyncApp cx) -> ui::Task<void> {
      Destroyed local(&locals);
      (void)cx.update(self, [&](Page& p, ui::Context<Page>&) {
        p.load = {}; // drops the handle of the task that is running
      });
      // The handle is already gone, but a running frame cannot be destroyed under its own feet. It
      // goes at the next suspension, so the local dies once and the 1 ms timer resumes nothing.
      log.push_back("rest of the step");
      co_await cx.timer(1ms);
      log.push_back("resumed");
    });
  });
  t.advance_clock(5ms);
  EXPECT_EQ(log, Log{"rest of the step"});
  EXPECT_EQ(locals, 1);
}

TEST_F(TaskTest, DetachedTaskRunsToItsEnd) {
  app()
      .spawn([&](ui::AsyncApp cx) -> ui::Task<void> {
        // The timers run end to end, due at 1, 2 and 3 ms, so one 3 ms advance has to stop at each
        // due time in turn.
        for (int i = 0; i < 3; ++i)
          co_await cx.timer(1ms);
        log.push_back("end");
      })
      .detach();
  t.advance_clock(3ms);
  EXPECT_EQ(log, Log{"end"});
}

TEST_F(TaskTest, TimersFireInDueOrderWithTiesInCreationOrderAtTheirOwnTimes) {
  struct Case {
    const char* name;
    ui::Duration delay;
  };
  // The longest delay is spawned first, and the two 10 ms entries are split by another, so neither
  // spawn order nor luck gives the expected result.
  const Case cases[] = {{"c", 30ms}, {"a1", 10ms}, {"b", 20ms}, {"a2", 10ms}};
  std::vector<std::pair<std::string, std::int64_t>> fired;
  for (const Case& c : cases) {
    app()
        .spawn([&, name = std::string(c.name), delay = c.delay](ui::AsyncApp cx) -> ui::Task<void> {
          co_await cx.timer(delay);
          // Reads the clock at the resume: 10 for a 10 ms timer, although the advance goes on to 1
          // s. The test clock starts at a default Instant.
          fired.emplace_back(
              name, std::chrono::duration_cast<std::chrono::milliseconds>(cx.now() - ui::Instant{})
                        .count());
        })
        .detach();
  }
  t.advance_clock(1s);
  EXPECT_EQ(fired, (std::vector<std::pair<std::string, std::int64_t>>{
                       {"a1", 10}, {"a2", 10}, {"b", 20}, {"c", 30}}));
}

TEST_F(TaskTest, ZeroTimerWaitsForTheNextTurn) {
  for (const char* name : {"a", "b"}) {
    // The name is captured by value because the loop variable is gone by the time the task runs.
    app()
        .spawn([&, name](ui::AsyncApp cx) -> ui::Task<void> {
          log.push_back(std::string(name) + "1");
          // Even a zero delay suspends, so both first halves run before either second half.
          co_await cx.timer(0ms);
          log.push_back(std::string(name) + "2");
        })
        .detach();
  }
  t.run_until_parked();
  EXPECT_EQ(log, (Log{"a1", "b1", "a2", "b2"}));
}

TEST_F(TaskTest, PostedClosuresRunOnTheNextTurnWithTheirEffectsFlushed) {
  ui::Poster poster = app().main_thread_poster();
  poster.post([&](ui::App& app) { app.set_global(std::string("posted")); });
  EXPECT_FALSE(app().has_global<std::string>());
  t.run_until_parked();
  EXPECT_EQ(app().global<std::string>(), "posted");
}

TEST_F(TaskTest, BackgroundClosuresRunInSpawnOrderAndReturnTheirResults) {
  std::vector<int> results;
  app()
      .spawn([&](ui::AsyncApp cx) -> ui::Task<void> {
        // Both closures are queued before either is awaited. They run in spawn order, and the
        // first result waits in its task until the second has been taken.
        ui::Task<int> first = cx.background().spawn([&] {
          log.push_back("first");
          return 1;
        });
        ui::Task<int> second = cx.background().spawn([&] {
          log.push_back("second");
          return 2;
        });
        results.push_back(co_await std::move(second));
        results.push_back(co_await std::move(first));
      })
      .detach();
  t.run_until_parked();
  EXPECT_EQ(log, (Log{"first", "second"}));
  EXPECT_EQ(results, (std::vector<int>{2, 1}));
}

TEST_F(TaskTest, BackgroundClosureRunsEvenWhenItsTaskIsDropped) {
  bool ran = false;
  // Held in an optional so that the next task can drop it. That cancels the resume, but not the
  // closure already queued.
  std::optional<ui::Task<void>> waiting = app().spawn([&](ui::AsyncApp cx) -> ui::Task<void> {
    co_await cx.background().spawn([&] { ran = true; });
    log.push_back("resumed");
  });
  // Runs right after the first task queued its job, before the job runs.
  app()
      .spawn([&](ui::AsyncApp) -> ui::Task<void> {
        waiting.reset();
        co_return;
      })
      .detach();
  app().background().spawn([&] { log.push_back("detached job"); }).detach();
  t.run_until_parked();
  EXPECT_TRUE(ran);
  EXPECT_EQ(log, Log{"detached job"});
}

TEST_F(TaskTest, BackgroundClosureThatThrowsIsLoggedAndCancelsItsTask) {
  ui::test::LogCapture capture;
  int locals = 0;
  app()
      .spawn([&](ui::AsyncApp cx) -> ui::Task<void> {
        Destroyed local(&locals);
        // With no int to resume with, the awaiting task is cancelled: its local is destroyed, and
        // the exception is logged and not rethrown here.
        co_await cx.background().spawn([]() -> int { throw std::runtime_error("disk on fire"); });
        log.push_back("resumed");
      })
      .detach();
  t.run_until_parked();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(locals, 1);
  EXPECT_EQ(capture.messages(ui::test::LogLevel::Error),
            Log{"ui: background task failed: disk on fire"});
}

TEST_F(TaskTest, MisuseAborts) {
  // This style starts the test binary afresh for the child process instead of continuing from a
  // bare fork, which matters once threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        app()
            .spawn([](ui::AsyncApp) -> ui::Task<void> { co_await std::suspend_always{}; })
            .detach();
        t.run_until_parked();
      },
      "awaitable that is not ui's");
  // The timer's task was never given to spawn, so there is nothing running that could be detached.
  EXPECT_DEATH(std::move(app().timer(1ms)).detach(), "never spawned");
  EXPECT_DEATH(
      {
        app()
            .spawn([](ui::AsyncApp cx) -> ui::Task<void> {
              // Each zero timer queues work for another turn, so the executor never runs dry and
              // run_until_parked has to abort instead of looping forever.
              for (;;)
                co_await cx.timer(0ms);
            })
            .detach();
        t.run_until_parked();
      },
      "never parked");
}

} // namespace
