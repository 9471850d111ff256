// kelvane/radio/roving_group.hpp: arrow-key navigation of a radio-like group, shared by
// the group's four key handlers for one frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <ui/app.hpp>
#include <ui/focus.hpp>
#include <ui/fn.hpp>
#include <ui/window.hpp>

namespace kelvane::radio {

using ChangeCallback = std::shared_ptr<ui::Fn<void(std::size_t, ui::Window&, ui::App&)>>;

enum class RovingStep : std::uint8_t { Next = 0, Prev = 1, First = 2, Last = 3 };

struct RovingGroup {
  std::optional<std::size_t> selected; // set and inside the item list, or none
  std::vector<ui::FocusHandle> focus_handles;
  std::vector<bool> disabled;
  ChangeCallback on_change;
  // Whether the focus moved by a key counts as keyboard focus (a ring shows); the radio
  // group moves it without marking.
  bool mark_focus_visible = true;

  // From the focused item (else the selected one) to the next, previous, first or last
  // enabled item, wrapping around. Focus moves there; the change callback hears of it
  // unless it is the selected item. Nothing happens when no item is enabled.
  void navigate(RovingStep step, ui::Window& window, ui::App& app) const;
};

} // namespace kelvane::radio
