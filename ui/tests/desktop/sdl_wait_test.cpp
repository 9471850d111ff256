// The SDL platform's waits on a real X server: what ends them (the loop's waker, events
// queued by other threads, the server's events, a signal) and that an idle one sleeps.
// They start threads: they also run under ThreadSanitizer.
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>
#include <thread>

#include <SDL.h>
#include <gtest/gtest.h>

#include <base/oneshot.hpp>
#include <ui/app.hpp>
#include <ui/platform/sdl.hpp>

#include "desktop_env.hpp"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include "desktop_windows.hpp"

namespace ui {
namespace {

using namespace std::chrono_literals;
using desktop_test::open;
using desktop_test::windowed;
using desktop_test::X11Target;
using desktop_test::x11_of;
using SdlWaitTest = desktop_test::DesktopTest;

TEST_F(SdlWaitTest, BurstOfWakesFromAnotherThreadQueuesOneEvent) {
  pump_until([] { return true; });
  auto waker = platform_->loop_waker();
  std::thread worker([&] {
    for (int i = 0; i < 1000; ++i)
      waker->wake();
  });
  worker.join();
  SDL_PumpEvents();
  SDL_Event queued[8];
  std::uint32_t type = 0;
  // The wake-up event is the only user event registered: count the user range.
  int count = SDL_PeepEvents(queued, 8, SDL_PEEKEVENT, SDL_USEREVENT, SDL_LASTEVENT);
  ASSERT_GE(count, 1);
  type = queued[0].type;
  EXPECT_EQ(count, 1);

  // Once the loop has taken it, the next wake queues a new one.
  platform_->pump_events(events_);
  EXPECT_EQ(SDL_PeepEvents(queued, 8, SDL_PEEKEVENT, type, type), 0);
  waker->wake();
  EXPECT_EQ(SDL_PeepEvents(queued, 8, SDL_PEEKEVENT, type, type), 1);
}

TEST_F(SdlWaitTest, WakeFromAnotherThreadEndsAWaitWithoutTimeout) {
  auto window = open(*platform_, windowed({{0, 0}, {100, 100}}));
  pump_until([] { return true; });
  auto waker = platform_->loop_waker();
  std::atomic<bool> woke{false};
  std::thread worker([&] {
    woke = true;
    waker->wake();
  });
  // No timeout: only the wake can end this wait.
  platform_->wait(std::nullopt);
  worker.join();
  EXPECT_TRUE(woke);
  platform_->pump_events(events_);
}

// An event that SDL queues from a thread of its own (an audio device that came or went)
// ends a wait as the loop's own wake does, whether it is queued before the wait begins or
// while it blocks.
TEST_F(SdlWaitTest, AnEventQueuedOnAnotherThreadEndsAWaitWithoutTimeout) {
  auto window = open(*platform_, windowed({{0, 0}, {100, 100}}));
  pump_until([] { return false; }, 200ms);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    const int quits = events_.quits;
    std::thread worker([] {
      SDL_Event event{};
      event.type = SDL_QUIT;
      EXPECT_EQ(SDL_PushEvent(&event), 1);
    });
    // No timeout: only the event can end this wait.
    platform_->wait(std::nullopt);
    worker.join();
    platform_->pump_events(events_);
    EXPECT_EQ(events_.quits, quits + 1);
  }
}

// What the server sent before the loop waits ends the wait, though it came in while
// the wait flushed what was still to be sent.
TEST_F(SdlWaitTest, AnEventTheServerSentBeforeTheWaitEndsIt) {
  auto window = open(*platform_, windowed({{0, 0}, {100, 100}}));
  ASSERT_TRUE(window);
  pump_until([] { return false; }, 200ms);
  X11Target x = x11_of(*window);
  ASSERT_TRUE(x.display);
  ::Display* other = XOpenDisplay(nullptr);
  ASSERT_TRUE(other);
  // Frames' waits, the last just before the exposure is sent.
  for (int turn = 0; turn < 100; ++turn) {
    platform_->wait(1ms);
    platform_->pump_events(events_);
  }
  XClearArea(other, x.window, 0, 0, 0, 0, True); // an exposure, sent to SDL's connection
  XFlush(other);
  pollfd arrived{ConnectionNumber(x.display), POLLIN, 0};
  ASSERT_EQ(::poll(&arrived, 1, 5000), 1);
  // No timeout: only the exposure can end this wait.
  platform_->wait(std::nullopt);
  platform_->pump_events(events_);
  XCloseDisplay(other);
}

// SDL turns a signal to stop into a quit at its next pump, whichever thread took the
// signal: a loop that waits frame after frame still hears of it.
TEST_F(SdlWaitTest, ASignalToStopTakenByAnotherThreadBecomesAQuit) {
  pump_until([] { return false; }, 200ms);
  const int quits = events_.quits;
  platform_->wait(1ms); // from here the loop's pumps read only what its waits took
  std::thread worker([] { pthread_kill(pthread_self(), SIGTERM); });
  worker.join();
  for (int turn = 0; turn < 250 && events_.quits == quits; ++turn) {
    platform_->pump_events(events_);
    platform_->wait(20ms); // a frame's wait
  }
  platform_->pump_events(events_);
  EXPECT_EQ(events_.quits, quits + 1);
}

// Blocking in the X connection costs a context switch or two; SDL's polling fallback
// would switch once per millisecond.
TEST_F(SdlWaitTest, IdleWaitSleepsInsteadOfPolling) {
  // No window of the application's: the platform's own hidden one must do.
  pump_until([] { return true; });
  pump_until([] { return false; }, 300ms); // let the first expose and map events settle
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  platform_->wait(400ms);
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_nvcsw - before.ru_nvcsw, 40);
}

// The whole path: a worker's send on a channel wakes the idle loop of a running
// application, whose task then quits it.
TEST_F(SdlWaitTest, ChannelSendFromAWorkerWakesTheRunningApplication) {
  Application application(std::move(platform_));
  auto [sender, receiver] = base::oneshot::channel<int>();
  std::optional<int> got;
  bool gave_up = false;
  std::thread worker;
  application.run([&](App& app) {
    app.spawn([reply = std::move(receiver), &got](AsyncApp cx) mutable -> Task<void> {
         got = co_await recv(std::move(reply));
         (void)cx.update([](App& app) { app.quit(); });
       })
        .detach();
    // A guard, so that a lost wake fails the test rather than hanging it.
    app.spawn([&gave_up](AsyncApp cx) -> Task<void> {
         co_await cx.timer(20s);
         gave_up = true;
         (void)cx.update([](App& app) { app.quit(); });
       })
        .detach();
    worker = std::thread([sender = std::move(sender)]() mutable { sender.send(42); });
  });
  worker.join();
  EXPECT_FALSE(gave_up);
  EXPECT_EQ(got, 42);
}

} // namespace
} // namespace ui
