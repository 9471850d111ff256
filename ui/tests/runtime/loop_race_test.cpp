// The real loop on the headless platform: it sleeps until a wake, a timer or a posted
// closure arrives. These also run under ThreadSanitizer.
#include <ui/app.hpp>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include <base/channel.hpp>

namespace {

using namespace std::chrono_literals;

TEST(LoopRace, ChannelSendFromAWorkerWakesTheIdleLoop) {
  ui::Application application(ui::headless_platform());
  auto [sender, receiver] = base::channel<int>();
  int sum = 0;
  // Declared outside run() because it is joined after the loop has returned.
  std::thread worker;
  int code = application.run([&](ui::App& app) {
    app.spawn([&, values = std::move(receiver)](ui::AsyncApp cx) mutable -> ui::Task<void> {
         // next() yields an empty optional once the channel is drained and its sender is gone. The
         // worker's closure owns the sender, so the thread's end finishes this loop and leads to
         // the quit.
         while (std::optional<int> v = co_await ui::next(values))
           sum += *v;
         (void)cx.update([](ui::App& app) { app.quit(); });
       })
        .detach();
    worker = std::thread([tx = std::move(sender)] {
      for (int i = 1; i <= 100; ++i)
        tx.send(i);
    });
  });
  worker.join();
  EXPECT_EQ(code, 0);
  // 1 + 2 + ... + 100 = 100 * 101 / 2 = 5050, so no value was lost or repeated.
  EXPECT_EQ(sum, 5050);
}

TEST(LoopRace, TimerOnTheSystemClockEndsTheWait) {
  ui::Application application(ui::headless_platform());
  ui::Instant started, resumed;
  application.run([&](ui::App& app) {
    // Taken before the task is spawned, so the measured span covers the whole wait. Only a lower
    // bound is checked, since a real clock may wake late.
    started = app.now();
    app.spawn([&](ui::AsyncApp cx) -> ui::Task<void> {
         co_await cx.timer(5ms);
         resumed = cx.now();
         (void)cx.update([](ui::App& app) { app.quit(); });
       })
        .detach();
  });
  EXPECT_GE(resumed - started, 5ms);
}

TEST(LoopRace, PosterFromAnotherThreadRunsOnTheLoop) {
  ui::Application application(ui::headless_platform());
  std::thread poster_thread;
  std::thread::id ran_on;
  application.run([&](ui::App& app) {
    poster_thread = std::thread([poster = app.main_thread_poster(), &ran_on] {
      poster.post([&ran_on](ui::App& app) {
        ran_on = std::this_thread::get_id();
        app.quit();
      });
    });
  });
  poster_thread.join();
  // run() was called on this thread, so the loop's thread is the test's own and not the poster's.
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(LoopRace, QuitHooksRunOnTheRealLoop) {
  ui::Application application(ui::headless_platform());
  bool hook_done = false;
  application.run([&](ui::App& app) {
    app.on_app_quit([&](ui::App& app) -> ui::Task<void> {
         // Awaiting background work suspends the hook, so the loop must keep running after quit()
         // until the result comes back.
         co_await app.background().spawn([] { return 1; });
         hook_done = true;
       })
        .detach();
    app.quit();
  });
  EXPECT_TRUE(hook_done);
}

} // namespace
