/*
 * Drives a channel that carries one value, with the receiver blocking, polling, waiting with a
 * time limit or registering a waker. Dropping the sender unused ends the wait as Closed, and a
 * value already taken reads the same way. Where a second thread is used, the sender is moved into
 * it and the thread is joined before the test ends.
 */
#include <base/oneshot.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(Oneshot, BlockingReceiverGetsTheValueFromAnotherThread) {
  auto [tx, rx] = base::oneshot::channel<std::string>();
  // The send may run before or after recv starts waiting; both orders must deliver the value.
  std::thread sender([tx = std::move(tx)]() mutable { tx.send("reply"); });
  EXPECT_EQ(rx.recv(), "reply");
  sender.join();
}

TEST(Oneshot, SenderDroppedWithoutValueIsClosed) {
  auto [tx, rx] = base::oneshot::channel<int>();
  std::thread dropper([tx = std::move(tx)]() mutable { tx.reset(); });
  EXPECT_EQ(rx.recv(), std::nullopt);
  dropper.join();
  EXPECT_EQ(rx.try_recv().error(), base::RecvError::Closed);
}

TEST(Oneshot, PollingSeesEmptyThenValueThenClosed) {
  auto [tx, rx] = base::oneshot::channel<int>();
  EXPECT_EQ(rx.try_recv().error(), base::RecvError::Empty);
  EXPECT_TRUE(tx.send(4));
  EXPECT_EQ(rx.try_recv().value(), 4);
  // The value is taken once.
  EXPECT_EQ(rx.try_recv().error(), base::RecvError::Closed);
}

TEST(Oneshot, TimeOutTellsTimeoutFromClosed) {
  auto [tx, rx] = base::oneshot::channel<int>();
  EXPECT_EQ(rx.recv_timeout(1ms).error(), base::RecvTimeoutError::Timeout);
  tx.reset();
  // The hour is never waited out: with the sender gone the call must return at once, and a missed
  // close would show as a hang.
  EXPECT_EQ(rx.recv_timeout(1h).error(), base::RecvTimeoutError::Closed);
}

TEST(Oneshot, SendToAGoneReceiverFailsAndDropsTheValue) {
  auto [tx, rx] = base::oneshot::channel<std::shared_ptr<int>>();
  auto value = std::make_shared<int>(1);
  // A weak_ptr owns nothing, so it expires only when the failed send has let go of the last
  // reference.
  std::weak_ptr<int> watch = value;
  rx.reset();
  EXPECT_FALSE(tx.is_receiver_alive());
  EXPECT_FALSE(tx.send(std::move(value)));
  EXPECT_TRUE(watch.expired());
}

TEST(Oneshot, WakerRunsOnTheSendersThread) {
  auto [tx, rx] = base::oneshot::channel<int>();
  // Atomic because the waker writes it on the sender's thread.
  std::atomic<std::thread::id> woken_on{};
  rx.set_waker([&] { woken_on = std::this_thread::get_id(); });
  std::thread sender([tx = std::move(tx)]() mutable { tx.send(1); });
  // Read before join, after which get_id would return the id of no thread.
  std::thread::id sender_id = sender.get_id();
  sender.join();
  EXPECT_EQ(woken_on.load(), sender_id);
  EXPECT_EQ(rx.try_recv().value(), 1);
}

TEST(Oneshot, WakerRegisteredAfterTheValueArrivedRunsAtOnce) {
  auto [tx, rx] = base::oneshot::channel<int>();
  tx.send(2);
  bool woken = false;
  rx.set_waker([&] { woken = true; });
  // No further send will come to trigger the waker, so set_waker itself has to run it.
  EXPECT_TRUE(woken);
  EXPECT_EQ(rx.try_recv().value(), 2);
}

TEST(Oneshot, WakerRunsWhenTheSenderIsDropped) {
  auto [tx, rx] = base::oneshot::channel<int>();
  bool woken = false;
  rx.set_waker([&] { woken = true; });
  tx.reset();
  EXPECT_TRUE(woken);
}

// A late reply must not touch a receiver (or its waker's captures) that is gone.
TEST(Oneshot, ReceiverDestroyedWhileTheSenderRacesIsSafe) {
  for (int round = 0; round < 2000; ++round) {
    auto [tx, rx] = base::oneshot::channel<int>();
    auto flag = std::make_shared<std::atomic<int>>(0);
    rx.set_waker([flag] { flag->fetch_add(1); });
    std::thread sender([tx = std::move(tx), round]() mutable { tx.send(round); });
    // This reset competes with the send, and many rounds vary which comes first. The waker may run
    // or not, so the count in flag is not checked.
    rx.reset();
    sender.join();
  }
}

} // namespace
