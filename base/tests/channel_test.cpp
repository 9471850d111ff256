/*
 * Exercises the channel from both ends: values pass from senders to one receiver, which takes them
 * by blocking, by polling, with a time limit, through a waker callback or through select over
 * several receivers. The tests share one rule: the channel closes when its last sender goes, and a
 * receiver first gets what is still queued and only then sees the close. Many of them therefore
 * reset the sender at a chosen point, and the threaded ones depend on that to end their loops.
 */
#include <base/channel.hpp>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(Channel, DeliversInOrderFromSeveralProducers) {
  auto [tx, rx] = base::channel<int>();
  constexpr int kPerProducer = 10000;
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p) {
    // Each thread captures its own copy of the sender, so the channel stays open until the last
    // producer has finished and its copy is gone.
    producers.emplace_back([tx = tx, p] {
      for (int i = 0; i < kPerProducer; ++i)
        tx.send(p * kPerProducer + i);
    });
  }
  // The test's own sender must go too, or the receive loop below would wait forever after the last
  // value.
  tx.reset();
  std::vector<int> last(4, -1);
  int received = 0;
  while (auto v = rx.recv()) {
    // The value itself names its producer: 23456 / 10000 is 2, sent at i = 3456. Starting from -1
    // lets the very first value, 0, count as greater.
    int producer = *v / kPerProducer;
    EXPECT_GT(*v, last[producer]) << "values of one producer arrive in send order";
    last[producer] = *v;
    ++received;
  }
  for (auto& t : producers)
    t.join();
  EXPECT_EQ(received, 4 * kPerProducer);
}

TEST(Channel, ValuesSentBeforeTheLastSenderWentAreStillReceived) {
  auto [tx, rx] = base::channel<std::string>();
  tx.send("a");
  tx.send("b");
  tx.reset();
  EXPECT_EQ(rx.recv(), "a");
  EXPECT_EQ(rx.try_recv().value(), "b");
  EXPECT_EQ(rx.try_recv().error(), base::RecvError::Closed);
  EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(Channel, SenderDroppedWhileReceiverWaitsWakesItAsClosed) {
  auto [tx, rx] = base::channel<int>();
  // Either order is valid here: the sender may go before the receiver starts to wait or while it
  // waits, and both must end in nullopt.
  std::thread dropper([tx = std::move(tx)]() mutable { tx.reset(); });
  EXPECT_EQ(rx.recv(), std::nullopt);
  dropper.join();
}

TEST(Channel, CopiedSenderKeepsTheChannelOpen) {
  auto [tx, rx] = base::channel<int>();
  base::Sender<int> copy = tx;
  tx.reset();
  // Empty rather than Closed, because the copy still counts as a sender.
  EXPECT_EQ(rx.try_recv().error(), base::RecvError::Empty);
  copy.send(3);
  copy.reset();
  EXPECT_EQ(rx.recv(), 3);
  EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
  auto [tx, rx] = base::channel<int>();
  EXPECT_TRUE(tx.send(1));
  rx.reset();
  EXPECT_FALSE(tx.send(2));
}

TEST(Channel, ReceiveWithTimeOutTellsTimeoutFromClosed) {
  auto [tx, rx] = base::channel<int>();
  EXPECT_EQ(rx.recv_timeout(1ms).error(), base::RecvTimeoutError::Timeout);
  // A deadline in the past still takes what is queued.
  tx.send(7);
  EXPECT_EQ(rx.recv_deadline(base::Clock::now() - 1s).value(), 7);
  tx.reset();
  // The hour is never waited out: the close has to be noticed at once, and a hang here would mean
  // that it was missed.
  EXPECT_EQ(rx.recv_timeout(1h).error(), base::RecvTimeoutError::Closed);
}

TEST(Channel, WakerRunsAfterEachSendAndOnClose) {
  auto [tx, rx] = base::channel<int>();
  int wakes = 0;
  rx.set_waker([&] { ++wakes; });
  tx.send(1);
  tx.send(2);
  EXPECT_EQ(wakes, 2);
  // No value is sent here, so the third wake comes from the close alone.
  tx.reset();
  EXPECT_EQ(wakes, 3);
}

TEST(Channel, WakerRegisteredAfterTheValueArrivedRunsAtOnce) {
  auto [tx, rx] = base::channel<int>();
  tx.send(1);
  bool woken = false;
  rx.set_waker([&] { woken = true; });
  EXPECT_TRUE(woken);
}

TEST(Channel, ClearedWakerIsNeverCalledAgain) {
  auto [tx, rx] = base::channel<int>();
  std::atomic<bool> cleared{false};
  std::atomic<bool> called_after_clear{false};
  rx.set_waker([&] {
    if (cleared.load()) called_after_clear = true;
  });
  std::thread sender([tx = std::move(tx)] {
    for (int i = 0; i < 20000; ++i)
      tx.send(i);
  });
  // Clear the waker while the sender is busy: a call already running finishes before
  // set_waker returns, and none starts afterwards.
  rx.recv();
  rx.set_waker({});
  // Set only after set_waker has returned; set earlier, a call still allowed to finish would be
  // counted as a late one.
  cleared = true;
  sender.join();
  EXPECT_FALSE(called_after_clear.load());
}

// A receiver that drains the queue itself between waits: the wake of a send whose value
// it already took must not reach the waker it sets next, or its owner resumes to an empty
// queue and takes that for the end of the channel.
TEST(Channel, AWakerIsCalledOnlyWithAValueQueuedOrTheChannelClosed) {
  auto [tx, rx] = base::channel<int>();
  // Several senders, so that one's wake often waits behind another's on the waker's lock
  // while the receiver drains.
  constexpr int kSenders = 4;
  constexpr int kPerSender = 60000;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([tx = tx] {
      for (int i = 0; i < kPerSender; ++i)
        tx.send(i);
    });
  }
  tx.reset();
  int received = 0;
  int empty_wakes = 0;
  bool closed = false;
  while (!closed) {
    // The flag lives for one round and the waker refers to it, so the waker has to be cleared
    // before the round ends.
    std::atomic<bool> woken{false};
    rx.set_waker([&] {
      woken = true;
      woken.notify_one();
    });
    // Returns at once if the waker already ran inside set_waker, as it does when a value was
    // queued before.
    woken.wait(false);
    rx.set_waker({});
    bool took = false;
    for (;;) {
      auto v = rx.try_recv();
      if (v) {
        ++received;
        took = true;
        continue;
      }
      closed = v.error() == base::RecvError::Closed;
      break;
    }
    // A wake that yielded neither a value nor the close is the stale one this test looks for.
    if (!took && !closed) ++empty_wakes;
  }
  for (std::thread& sender : senders)
    sender.join();
  EXPECT_EQ(received, kSenders * kPerSender);
  EXPECT_EQ(empty_wakes, 0);
}

TEST(Select, ReturnsTheReadyReceiver) {
  auto [tx_a, rx_a] = base::channel<int>();
  auto [tx_b, rx_b] = base::channel<std::string>();
  tx_b.send("b");
  // The result is the position among the arguments, so 1 means rx_b; the value stays queued for
  // the caller to take.
  EXPECT_EQ(base::select(rx_a, rx_b), 1u);
  EXPECT_EQ(rx_b.try_recv().value(), "b");
}

TEST(Select, ClosedReceiverCountsAsReady) {
  auto [tx_a, rx_a] = base::channel<int>();
  auto [tx_b, rx_b] = base::channel<int>();
  tx_a.reset();
  EXPECT_EQ(base::select_timeout(1h, rx_a, rx_b), 0u);
  EXPECT_EQ(rx_a.try_recv().error(), base::RecvError::Closed);
}

TEST(Select, TimesOutWhenNothingArrives) {
  auto [tx_a, rx_a] = base::channel<int>();
  auto [tx_b, rx_b] = base::channel<int>();
  EXPECT_EQ(base::select_timeout(2ms, rx_a, rx_b), std::nullopt);
}

TEST(Select, WakesForASendFromAnotherThread) {
  auto [tx_a, rx_a] = base::channel<int>();
  auto [tx_b, rx_b] = base::channel<int>();
  std::thread sender([tx = std::move(tx_b)] { tx.send(5); });
  EXPECT_EQ(base::select_timeout(1h, rx_a, rx_b), 1u);
  EXPECT_EQ(rx_b.recv(), 5);
  sender.join();
}

} // namespace
