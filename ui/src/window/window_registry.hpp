// The application's windows: opening, lookup, the dirty set, closing and removal.
//
// A removed window is unlinked at once (lookups fail, its root view is released) but
// its object lives until the end of the loop turn, because the code that removed it
// may still be running inside one of its callbacks.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <ui/error.hpp>
#include <ui/fn.hpp>
#include <ui/subscription.hpp>
#include <ui/window.hpp>

#include "runtime/subscriber_set.hpp"

namespace ui::detail {

class WindowRegistry {
 public:
  explicit WindowRegistry(Runtime& runtime);
  ~WindowRegistry();

  Result<Window*> open(App& app, WindowOptions options, Fn<AnyView(Window&, App&)> build);
  Window* find(WindowId id) const; // open and not closing
  std::vector<WindowId> ids() const;
  std::optional<WindowId> active() const;

  void remove(Window& window, App& app);
  void remove_all(App& app);
  void collect_removed();

  // The loop's share: pending close requests, then the frames of dirty windows.
  bool handle_close_requests(App& app);
  bool draw_dirty(App& app);
  bool has_work() const;

  void entities_notified(std::span<const std::uint64_t> ids);
  void refresh_all();
  Subscription on_closed(Fn<void(WindowId, App&)> callback);

 private:
  Runtime& runtime_;
  std::vector<std::unique_ptr<Window>> windows_; // opening order
  std::vector<std::unique_ptr<Window>> removed_;
  SubscriberSet<int, WindowId, App&> closed_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace ui::detail
