// Tasks awaiting channels that other threads fill, and cancellations that race with
// replies. These also run under ThreadSanitizer.
#include <ui/app.hpp>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <base/channel.hpp>
#include <base/oneshot.hpp>
#include <base/thread.hpp>
#include <ui/test/test_app.hpp>

namespace {

using namespace std::chrono_literals;

TEST(WakerRace, TaskReceivesEveryValueFromSeveralSendersInOrderPerSender) {
  constexpr int kSenders = 4;
  constexpr int kPerSender = 20'000;
  ui::test::TestApp t;
  auto [sender, receiver] = base::channel<std::pair<int, int>>();
  std::vector<int> next_expected(kSenders, 0);
  int received = 0;
  bool out_of_order = false;
  bool closed = false;
  t.cx()
      .spawn([&, values = std::move(receiver)](ui::AsyncApp) mutable -> ui::Task<void> {
        while (std::optional<std::pair<int, int>> v = co_await ui::next(values)) {
          // next_expected[s] is the count due next from sender s. Senders may interleave freely,
          // but if {2, 0} and {2, 1} were followed by {2, 3}, the 3 would not match the expected 2
          // and set the flag.
          if (v->second != next_expected[v->first]++) out_of_order = true;
          ++received;
        }
        closed = true;
      })
      .detach();

  std::vector<std::thread> threads;
  for (int s = 0; s < kSenders; ++s) {
    // Each thread owns a copy of the sender, which goes when the thread's closure does.
    threads.emplace_back([s, tx = sender] {
      for (int i = 0; i < kPerSender; ++i)
        tx.send({s, i});
    });
  }
  // The channel closes when its last sender is gone. Keeping this one would leave the task waiting
  // for a fifth sender, and closed would stay false until the 30 s limit.
  sender.reset();
  EXPECT_TRUE(t.run_until([&] { return closed; }, 30s));
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(received, kSenders * kPerSender);
  EXPECT_FALSE(out_of_order);
}

TEST(WakerRace, RepliesRacingWithCancellationNeverResumeTheTask) {
  ui::test::TestApp t;
  std::atomic<int> resumed{0};
  for (int round = 0; round < 300; ++round) {
    auto [sender, receiver] = base::oneshot::channel<std::vector<int>>();
    ui::Task<void> task = t.cx().spawn(
        [reply = std::move(receiver), &resumed](ui::AsyncApp) mutable -> ui::Task<void> {
          co_await ui::recv(std::move(reply));
          resumed.fetch_add(1);
        });
    t.run_until_parked(); // waiting for the reply
    // Holds the worker in a spin until it is released, so that thread start-up does not separate
    // the send from the cancellation.
    std::atomic<bool> go{false};
    std::thread worker([&go, sender = std::move(sender)]() mutable {
      while (!go.load()) {
      }
      sender.send(std::vector<int>(64, 1));
    });
    go.store(true);
    // Whichever side wins, the handle is dropped before the main thread runs tasks again below, so
    // a wake-up that was already queued must find nothing to resume. That makes zero the exact
    // expectation, not a likely one.
    task = {}; // races with the send
    worker.join();
    t.run_until_parked();
  }
  EXPECT_EQ(resumed.load(), 0);
}

TEST(WakerRace, ReceiverOutlivingACancelledTaskKeepsNoWaker) {
  ui::test::TestApp t;
  auto [sender, receiver] = base::channel<int>();
  // Captures the receiver by reference, so the channel outlives the cancelled task and can be read
  // at the end.
  ui::Task<void> task = t.cx().spawn([&receiver](ui::AsyncApp) -> ui::Task<void> {
    co_await ui::next(receiver);
    ADD_FAILURE() << "a cancelled task was resumed";
  });
  t.run_until_parked();
  task = {};
  t.run_until_parked();
  // The send comes after the cancellation and from another thread, so a waker left in the channel
  // would be used here. The value must stay queued for try_recv.
  std::thread([tx = std::move(sender)] { tx.send(1); }).join();
  t.run_until_parked();
  EXPECT_EQ(receiver.try_recv().value_or(0), 1);
}

TEST(WakerRace, PostedClosuresFromManyThreadsRunOnTheMainThread) {
  ui::test::TestApp t;
  ui::Poster poster = t.cx().main_thread_poster();
  const std::thread::id main = std::this_thread::get_id();
  int ran = 0;
  bool off_main = false;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, poster] {
      for (int n = 0; n < 500; ++n) {
        // ran and off_main are plain variables because the closures are expected on the main
        // thread alone; the poster itself is copied into each thread.
        poster.post([&](ui::App&) {
          if (std::this_thread::get_id() != main) off_main = true;
          ++ran;
        });
      }
    });
  }
  // Four threads post 500 closures each, so 2000 shows that none was lost. A failed EXPECT carries
  // on, which lets the threads be joined.
  EXPECT_TRUE(t.run_until([&] { return ran == 2000; }, 30s));
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_FALSE(off_main);
}

TEST(WakerRace, RealPoolRunsClosuresOnNamedThreadsAndReturnsResultsToTheMainThread) {
  // With real pool threads the completion order is not fixed, so the test checks a count and name
  // prefixes and waits with run_until instead of running until parked.
  ui::test::TestApp t(ui::test::TestOptions{.real_background = true});
  const std::thread::id main = std::this_thread::get_id();
  std::vector<std::string> names;
  bool resumed_on_main = true;
  int done = 0;
  for (int i = 0; i < 8; ++i) {
    t.cx()
        .spawn([&](ui::AsyncApp cx) -> ui::Task<void> {
          std::string name =
              co_await cx.background().spawn([] { return base::current_thread_name(); });
          if (std::this_thread::get_id() != main) resumed_on_main = false;
          names.push_back(name);
          ++done;
        })
        .detach();
  }
  EXPECT_TRUE(t.run_until([&] { return done == 8; }, 30s));
  EXPECT_TRUE(resumed_on_main);
  for (const std::string& name : names)
    EXPECT_EQ(name.rfind("ui-bg-", 0), 0u) << name;
}

TEST(WakerRace, ApplicationEndedWhileAWorkerStillHoldsTheSender) {
  // Declared outside the block so that the sender outlives the app and the task that holds the
  // receiver.
  base::oneshot::Sender<int> late;
  {
    ui::test::TestApp t;
    auto [sender, receiver] = base::oneshot::channel<int>();
    late = std::move(sender);
    t.cx()
        .spawn([reply = std::move(receiver)](ui::AsyncApp) mutable -> ui::Task<void> {
          co_await ui::recv(std::move(reply));
        })
        .detach();
    t.run_until_parked();
  }
  // Starts as true, so the false expected below has to come from send.
  bool delivered = true;
  std::thread([&] { delivered = late.send(5); }).join();
  EXPECT_FALSE(delivered);
}

} // namespace
