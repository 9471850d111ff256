// ui/subscription.hpp: the handle of an observation, subscription or hook.
//
// Dropping a Subscription ends what it stands for. detach() keeps the callback for as
// long as the thing it watches (entity, window, app) lives. Main thread only.
#pragma once

#include <memory>
#include <utility>

#include <ui/fn.hpp>

namespace ui {

class [[nodiscard]] Subscription {
 public:
  Subscription() = default;
  // `alive` expires with the registry that `remove` edits; ui builds these.
  Subscription(std::weak_ptr<void> alive, Fn<void()> remove)
      : alive_(std::move(alive)), remove_(std::move(remove)) {}
  Subscription(Subscription&& other) noexcept = default;
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      end();
      alive_ = std::move(other.alive_);
      remove_ = std::move(other.remove_);
    }
    return *this;
  }
  ~Subscription() { end(); }

  void detach() && {
    remove_ = nullptr;
    alive_.reset();
  }

 private:
  void end() {
    if (remove_ && !alive_.expired()) remove_();
    remove_ = nullptr;
  }

  std::weak_ptr<void> alive_;
  Fn<void()> remove_;
};

} // namespace ui
