// One-shot reply channels: one value, sent at most once.
//
// The receiver can block (with or without a deadline), poll, or register one waker.
// "Closed" means the sender was dropped without sending. A send fails (returns false)
// when the receiver is already gone; the value is then dropped on the sender's thread.
//
// Waker rules are those of base::Receiver: the waker runs on the sender's thread when
// the value arrives or the sender is dropped; set_waker() calls it at once when the
// outcome is already known; after set_waker() returns, the previous waker is never
// called again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <tl/expected.hpp>

#include <base/channel.hpp>
#include <base/waker.hpp>

namespace base::oneshot {

namespace detail {

template <class T> struct State {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<T> value;
  bool sender_done = false; // sent, or dropped without sending
  bool taken = false;
  bool receiver_alive = true;
  std::mutex waker_mutex;
  Waker waker;

  bool ready_locked() const { return sender_done; }

  bool ready() {
    std::lock_guard lock(mutex);
    return sender_done;
  }

  void finish(std::optional<T> v, bool* delivered) {
    {
      std::lock_guard lock(mutex);
      if (sender_done) return;
      sender_done = true;
      if (receiver_alive && v) {
        value = std::move(v);
        if (delivered) *delivered = true;
      }
    }
    cv.notify_all();
    std::lock_guard waker_lock(waker_mutex);
    if (waker) waker();
  }

  tl::expected<T, RecvError> take_locked() {
    if (!sender_done) return tl::unexpected(RecvError::Empty);
    if (!value || taken) return tl::unexpected(RecvError::Closed);
    taken = true;
    T v = std::move(*value);
    value.reset();
    return v;
  }
};

} // namespace detail

template <class T> class Receiver;

template <class T> class Sender {
 public:
  Sender() = default;
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      reset();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  ~Sender() { reset(); }

  // Sends the value and spends this sender. False when the receiver is gone.
  bool send(T value) {
    if (!state_) return false;
    bool delivered = false;
    auto state = std::move(state_);
    state->finish(std::optional<T>(std::move(value)), &delivered);
    return delivered;
  }

  // True while the receiver still exists (a worker may skip work nobody waits for).
  bool is_receiver_alive() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->receiver_alive;
  }

  explicit operator bool() const { return state_ != nullptr; }

  // Drops the sender without a value: the receiver sees "closed".
  void reset() {
    if (state_) {
      auto state = std::move(state_);
      state->finish(std::nullopt, nullptr);
    }
  }

 private:
  template <class U> friend std::pair<Sender<U>, Receiver<U>> channel();
  explicit Sender(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::State<T>> state_;
};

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

  // Blocks until the value arrives; nullopt when the sender was dropped without one.
  std::optional<T> recv() {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait(lock, [&] { return state_->sender_done; });
    auto r = state_->take_locked();
    if (!r) return std::nullopt;
    return std::move(*r);
  }

  tl::expected<T, RecvTimeoutError> recv_deadline(Clock::time_point deadline) {
    std::unique_lock lock(state_->mutex);
    if (!state_->cv.wait_until(lock, deadline, [&] { return state_->sender_done; })) {
      return tl::unexpected(RecvTimeoutError::Timeout);
    }
    auto r = state_->take_locked();
    if (!r) return tl::unexpected(RecvTimeoutError::Closed);
    return std::move(*r);
  }

  template <class Rep, class Period>
  tl::expected<T, RecvTimeoutError> recv_timeout(std::chrono::duration<Rep, Period> timeout) {
    return recv_deadline(Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout));
  }

  tl::expected<T, RecvError> try_recv() {
    std::lock_guard lock(state_->mutex);
    return state_->take_locked();
  }

  void set_waker(Waker waker) {
    std::lock_guard waker_lock(state_->waker_mutex);
    state_->waker = std::move(waker);
    if (state_->waker && state_->ready()) state_->waker();
  }

  explicit operator bool() const { return state_ != nullptr; }

  void reset() {
    if (!state_) return;
    auto state = std::move(state_);
    std::optional<T> dropped;
    {
      std::lock_guard lock(state->mutex);
      state->receiver_alive = false;
      dropped.swap(state->value);
    }
    std::lock_guard waker_lock(state->waker_mutex);
    state->waker = {};
  }

 private:
  template <class U> friend std::pair<Sender<U>, Receiver<U>> channel();
  explicit Receiver(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::State<T>> state_;
};

template <class T> std::pair<Sender<T>, Receiver<T>> channel() {
  auto state = std::make_shared<detail::State<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

} // namespace base::oneshot
