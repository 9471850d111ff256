// Unbounded multi-producer, single-consumer channels.
//
// Closing rules: the channel is closed for the receiver when every Sender is gone and the
// queue is empty; values sent before the last sender went are still received. A send
// fails (returns false) once the Receiver is gone, and the value is dropped.
//
// Waker rules: a receiver holds at most one waker. It is called, on the sender's thread,
// after each send that leaves a value queued and once when the last sender is dropped.
// set_waker() is serialised with those calls: once it returns, the previous waker is never
// called again. If a value is already queued (or the channel is closed) when a waker is
// set, set_waker() calls it at once on the calling thread, so a waiter that registers late
// cannot miss the wake-up.
// A waker must not call set_waker() on its own receiver.
//
// select() waits until one of several receivers has a value or is closed, or a deadline.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include <base/waker.hpp>

namespace base {

using Clock = std::chrono::steady_clock;

namespace detail {

// Shared by select() and the channels it watches: a channel that changes signals it.
struct SelectSignal {
  std::mutex mutex;
  std::condition_variable cv;
  bool fired = false;

  void fire() {
    {
      std::lock_guard lock(mutex);
      fired = true;
    }
    cv.notify_one();
  }
};

// The part of a channel's state that select() needs, independent of the value type.
class ChannelCore {
 public:
  virtual ~ChannelCore() = default;
  virtual bool ready() = 0; // a value is queued or the channel is closed
  void add_signal(const std::shared_ptr<SelectSignal>& s) {
    std::lock_guard lock(mutex_);
    signals_.push_back(s);
  }
  void remove_signal(const std::shared_ptr<SelectSignal>& s) {
    std::lock_guard lock(mutex_);
    std::erase(signals_, s);
  }

 protected:
  // Called with mutex_ held.
  void fire_signals_locked() {
    for (auto& s : signals_)
      s->fire();
  }
  std::mutex mutex_;
  std::condition_variable cv_;

 private:
  std::vector<std::shared_ptr<SelectSignal>> signals_;
};

template <class T> class ChannelState final : public ChannelCore {
 public:
  bool ready() override {
    std::lock_guard lock(mutex_);
    return !queue_.empty() || senders_ == 0;
  }

  void add_sender() {
    std::lock_guard lock(mutex_);
    ++senders_;
  }

  void drop_sender() {
    bool last;
    {
      std::lock_guard lock(mutex_);
      last = --senders_ == 0;
      if (last) fire_signals_locked();
    }
    if (last) {
      cv_.notify_all();
      wake();
    }
  }

  bool send(T value) {
    {
      std::lock_guard lock(mutex_);
      if (!receiver_alive_) return false;
      queue_.push_back(std::move(value));
      fire_signals_locked();
    }
    cv_.notify_one();
    wake();
    return true;
  }

  void drop_receiver() {
    std::deque<T> dropped;
    {
      std::lock_guard lock(mutex_);
      receiver_alive_ = false;
      dropped.swap(queue_);
    }
    set_waker({});
    // Queued values are destroyed here, outside the lock.
  }

  tl::expected<T, RecvError> try_recv() {
    std::lock_guard lock(mutex_);
    return pop_locked<RecvError>(RecvError::Empty, RecvError::Closed);
  }

  std::optional<T> recv() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return !queue_.empty() || senders_ == 0; });
    if (queue_.empty()) return std::nullopt;
    T value = std::move(queue_.front());
    queue_.pop_front();
    return value;
  }

  tl::expected<T, RecvTimeoutError> recv_deadline(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    cv_.wait_until(lock, deadline, [&] { return !queue_.empty() || senders_ == 0; });
    return pop_locked<RecvTimeoutError>(RecvTimeoutError::Timeout, RecvTimeoutError::Closed);
  }

  void set_waker(Waker waker) {
    bool call_now;
    {
      std::lock_guard waker_lock(waker_mutex_);
      waker_ = std::move(waker);
      call_now = waker_ && ready();
      if (call_now) waker_();
    }
  }

 private:
  template <class E> tl::expected<T, E> pop_locked(E empty, E closed) {
    if (queue_.empty()) return tl::unexpected(senders_ == 0 ? closed : empty);
    T value = std::move(queue_.front());
    queue_.pop_front();
    return value;
  }

  void wake() {
    // The waker has its own lock so that it never runs under the queue's lock: it may
    // take other locks (the executor's ready queue) that a receiver holds while it
    // calls try_recv(). The receiver may have taken this send's value between the two
    // locks and set a new waker since; that waker waits for a later value, so it is
    // called only when one is queued (or the channel closed), as set_waker() does.
    std::lock_guard waker_lock(waker_mutex_);
    if (waker_ && ready()) waker_();
  }

  std::deque<T> queue_;
  std::size_t senders_ = 1;
  bool receiver_alive_ = true;
  std::mutex waker_mutex_;
  Waker waker_;
};

} // namespace detail

template <class T> class Receiver;

// The sending end. Copy it to get another producer.
template <class T> class Sender {
 public:
  Sender() = default;
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) state_->add_sender();
  }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(const Sender& other) {
    if (this != &other) {
      reset();
      state_ = other.state_;
      if (state_) state_->add_sender();
    }
    return *this;
  }
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      reset();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Sender() { reset(); }

  // False when the receiver is gone (or this sender is empty); the value is dropped.
  bool send(T value) const { return state_ && state_->send(std::move(value)); }

  explicit operator bool() const { return state_ != nullptr; }

  // Drops this producer now; the channel closes when it was the last one.
  void reset() {
    if (state_) {
      state_->drop_sender();
      state_.reset();
    }
  }

 private:
  template <class U> friend std::pair<Sender<U>, Receiver<U>> channel();
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::ChannelState<T>> state_;
};

// The receiving end. Move-only: a channel has one consumer.
template <class T> class Receiver {
 public:
  Receiver() = default;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      reset();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { reset(); }

  // Blocks until a value arrives; nullopt once the channel is closed and drained.
  std::optional<T> recv() { return state_->recv(); }
  tl::expected<T, RecvTimeoutError> recv_deadline(Clock::time_point deadline) {
    return state_->recv_deadline(deadline);
  }
  template <class Rep, class Period>
  tl::expected<T, RecvTimeoutError> recv_timeout(std::chrono::duration<Rep, Period> timeout) {
    return state_->recv_deadline(Clock::now() +
                                 std::chrono::duration_cast<Clock::duration>(timeout));
  }
  tl::expected<T, RecvError> try_recv() { return state_->try_recv(); }
  void set_waker(Waker waker) { state_->set_waker(std::move(waker)); }

  explicit operator bool() const { return state_ != nullptr; }

  void reset() {
    if (state_) {
      state_->drop_receiver();
      state_.reset();
    }
  }

  detail::ChannelCore* core() const { return state_.get(); }

 private:
  template <class U> friend std::pair<Sender<U>, Receiver<U>> channel();
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T> std::pair<Sender<T>, Receiver<T>> channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

namespace detail {
std::optional<std::size_t> select_cores(const std::vector<ChannelCore*>& cores,
                                        std::optional<Clock::time_point> deadline);
} // namespace detail

// Waits until one of the receivers has a value queued or is closed, and returns its
// position in the argument list (the first ready one wins); nullopt when the deadline
// passed first. Receive the value with try_recv() on that receiver.
template <class... Ts>
std::optional<std::size_t> select_deadline(Clock::time_point deadline, Receiver<Ts>&... receivers) {
  return detail::select_cores({receivers.core()...}, deadline);
}

template <class Rep, class Period, class... Ts>
std::optional<std::size_t> select_timeout(std::chrono::duration<Rep, Period> timeout,
                                          Receiver<Ts>&... receivers) {
  return select_deadline(Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout),
                         receivers...);
}

// Without a time-out: returns the position of the first ready receiver.
template <class... Ts> std::size_t select(Receiver<Ts>&... receivers) {
  return *detail::select_cores({receivers.core()...}, std::nullopt);
}

} // namespace base
