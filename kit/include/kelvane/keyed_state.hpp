// kelvane/keyed_state.hpp: what a kit component keeps from one frame to the next.
//
// Components are values rebuilt every frame; what must outlive a frame (focus handles,
// ripple triggers, scroll, menu and select state, tab bounds, animation start instants)
// is an entity the framework keeps under the component's global element id path plus a
// key, usually a named child of the component's own id ("focus", "ripple", "state").
// The first render under a key creates the entity with its initial value and the view
// being rendered starts observing it; later renders get the same entity. One type per
// path: a component with two states keeps them under two child ids. Main thread only,
// called from renders.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <ui/app.hpp>
#include <ui/element_id.hpp>
#include <ui/entity.hpp>
#include <ui/focus.hpp>
#include <ui/fn.hpp>
#include <ui/input.hpp>
#include <ui/window.hpp>

namespace kelvane {

// The id of the child `name` of `parent`.
ui::ElementId child_id(const ui::ElementId& parent, std::string_view name);

// A focus handle kept under `key` (an ordinary handle, not a tab stop).
ui::Entity<ui::FocusHandle> use_focus_handle(const ui::ElementId& key, ui::Window& window,
                                             ui::App& app);

} // namespace kelvane

namespace kelvane::effect::ripple {

// The per-control counter that starts press ripples: each change of the count starts
// one wave. Copies share the count; single-threaded.
class RippleTrigger {
 public:
  RippleTrigger() : count_(std::make_shared<std::uint64_t>(0)) {}
  std::uint64_t count() const { return *count_; }
  void fire() const { ++*count_; }
  friend bool operator==(const RippleTrigger& a, const RippleTrigger& b) {
    return a.count_ == b.count_;
  }

 private:
  std::shared_ptr<std::uint64_t> count_;
};

ui::Entity<RippleTrigger> use_ripple_trigger(const ui::ElementId& key, ui::Window& window,
                                             ui::App& app);

} // namespace kelvane::effect::ripple

namespace kelvane::radio {

// One focus handle per item of a radio-like group, under `key` (the group's child
// "focus"). Starts empty; the group fits it to its item count on every render.
ui::Entity<std::vector<ui::FocusHandle>> use_item_focus_handles(const ui::ElementId& key,
                                                                ui::Window& window, ui::App& app);
// Appends new handles until there are `count`.
void grow_focus_handles(std::vector<ui::FocusHandle>& handles, std::size_t count);
// Appends new handles or releases those past `count`, so there are exactly `count`; the
// first ones stay, so focus stays on the item at the same position.
void fit_focus_handles(std::vector<ui::FocusHandle>& handles, std::size_t count);

using ClickHandler = std::shared_ptr<ui::Fn<void(std::size_t, ui::Window&, ui::App&)>>;

// The click listener of a group item: it focuses the item, then calls `single` for a
// click from the keyboard or with a click count of at most 1, and `double_click` for a
// count of 2 or more. A missing handler makes the call a no-op.
ui::Fn<void(const ui::ClickEvent&, ui::Window&, ui::App&)>
group_item_click(ui::FocusHandle focus, std::size_t item, ClickHandler single,
                 ClickHandler double_click);

} // namespace kelvane::radio

namespace kelvane::theme::picker {

// One ripple trigger per option, under `key` (the picker's child "ripple"); starts empty.
ui::Entity<std::vector<effect::ripple::RippleTrigger>>
use_ripple_triggers(const ui::ElementId& key, ui::Window& window, ui::App& app);

} // namespace kelvane::theme::picker

namespace kelvane::button::segmented {

// A focus handle and a ripple trigger per segment; both lists start empty.
struct SegmentedState {
  std::vector<ui::FocusHandle> focus_handles;
  std::vector<effect::ripple::RippleTrigger> ripple_triggers;
};
ui::Entity<SegmentedState> use_state(const ui::ElementId& key, ui::Window& window, ui::App& app);

} // namespace kelvane::button::segmented

namespace kelvane::progress {

// The instant an indeterminate indicator started, kept across frames so its animation
// does not restart on redraw: the application clock's now() when first asked.
ui::Entity<ui::Instant> use_start_instant(const ui::ElementId& id, ui::Window& window,
                                          ui::App& app);
// The same for an indeterminate indicator; nothing for a determinate one.
std::optional<ui::Instant> start_instant(const ui::ElementId& id, bool indeterminate,
                                         ui::Window& window, ui::App& app);

} // namespace kelvane::progress
