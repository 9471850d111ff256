// kelvane/toast/card.hpp: one toast of the stack, as the viewport hands it over each
// frame, and the element that draws it.
//
// The card decides everything that moves or shows for its toast: the entrance (a fade
// and a 40 px slide from the stack's side with a small overshoot) once its height is
// known, the exit (a fade and slide back after a timed or overflow dismissal, a fade in
// place after the close button), the glide to a new place in the stack, its look (badge
// by kind, title and message, shadow) and the close button shown on hover or keyboard
// use. Its two animated values live in keyed state under the card's id
// ("kelvane-toast", toast id). UI thread only.
#pragma once

#include <cstdint>

#include <kelvane/toast/queue.hpp>
#include <kelvane/toast/stack.hpp>
#include <ui/element.hpp>
#include <ui/element_id.hpp>

namespace kelvane::toast {

// Where a toast stands: leaving after time or overflow (0), after its close button (1),
// or present (2).
enum class ToastState : std::uint8_t { Auto = 0, User = 1, Live = 2 };

struct ToastView {
  Toast toast;       // a copy of the description; the texts are shared
  ToastId id = 0;
  float offset = 0;  // from the top of the stack's inner box to the top of this card
  bool hovered = false;
  bool measured = false;
  ToastState state = ToastState::Live;
};

// The card's element id.
ui::ElementId toast_element_id(ToastId id);

// The card's positioned wrapper, for the stack's inner box.
ui::AnyElement render_toast(const ToastView& view, ToastPosition position, ui::Window& window,
                            ui::App& app);

} // namespace kelvane::toast
