/*
 * Wraps a child in a focusable div that answers the next and previous actions by moving focus
 * within the given scope.
 */
#include <ui/widgets/focus_trap.hpp>

#include <ui/window.hpp>

namespace ui::widgets {

// Both handlers capture their own copy of the scope handle, since they run long after this call
// has returned.
Div focus_trap(ElementId id, const FocusHandle& scope, AnyElement child) {
  return std::move(div()
                       .id(std::move(id))
                       .key_context("FocusTrap")
                       .track_focus(scope)
                       .on_action<FocusTrapNext>([scope](const FocusTrapNext&, Window& window,
                                                         App&) { window.focus_next_within(scope); })
                       .on_action<FocusTrapPrev>([scope](const FocusTrapPrev&, Window& window,
                                                         App&) { window.focus_prev_within(scope); })
                       .child(std::move(child)));
}

} // namespace ui::widgets
