// ui/focus.hpp: focus handles.
//
// A FocusHandle names something that can hold keyboard focus. An element tracks a
// handle with track_focus(handle); the focus path is the chain of tracked ancestors of
// the focused element in the last frame, and key events and actions travel along it.
// Focus stays on the handle until focus moves elsewhere or the last FocusHandle of it is
// dropped; a handle focused before its element first renders keeps focus and receives
// keys from the frame in which it appears.
//
// Tab stops are the tracked handles with tab_stop(true), in tab_index order, then in
// tree order. Handles are shared; main thread only.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>

namespace ui {

class App;
class Window;

struct FocusId {
  std::uint64_t value = 0;
  friend constexpr auto operator<=>(FocusId, FocusId) = default;
};

namespace detail {
struct FocusRecord {
  FocusId id;
  bool tab_stop = false;
  std::int64_t tab_index = 0;
};
} // namespace detail

class WeakFocusHandle;

class FocusHandle {
 public:
  // A new handle; App::focus_handle() and Context::focus_handle() make them too.
  FocusHandle();

  FocusId id() const { return record_->id; }
  FocusHandle& tab_stop(bool stop) {
    record_->tab_stop = stop;
    return *this;
  }
  FocusHandle& tab_index(std::int64_t index) {
    record_->tab_index = index;
    return *this;
  }
  bool is_tab_stop() const { return record_->tab_stop; }
  std::int64_t tab_index() const { return record_->tab_index; }

  bool is_focused(const Window& window) const;
  // This handle or one tracked inside its element has focus.
  bool contains_focused(const Window& window, const App& app) const;
  void focus(Window& window) const;
  WeakFocusHandle downgrade() const;

  friend bool operator==(const FocusHandle& a, const FocusHandle& b) {
    return a.record_ == b.record_;
  }

 private:
  friend class WeakFocusHandle;
  explicit FocusHandle(std::shared_ptr<detail::FocusRecord> record) : record_(std::move(record)) {}
  std::shared_ptr<detail::FocusRecord> record_;
};

class WeakFocusHandle {
 public:
  WeakFocusHandle() = default;
  std::optional<FocusHandle> upgrade() const {
    if (auto record = record_.lock()) return FocusHandle(std::move(record));
    return std::nullopt;
  }
  std::optional<FocusId> id() const { return id_; }

 private:
  friend class FocusHandle;
  std::weak_ptr<detail::FocusRecord> record_;
  std::optional<FocusId> id_;
};

inline WeakFocusHandle FocusHandle::downgrade() const {
  WeakFocusHandle weak;
  weak.record_ = record_;
  weak.id_ = record_->id;
  return weak;
}

} // namespace ui
