// ui/widgets/focus_trap.hpp: keeps Tab and Shift-Tab inside an element.
//
// focus_trap(id, scope, child) wraps `child` in an element that tracks `scope` and has
// the key context "FocusTrap". widgets::init binds tab and shift-tab in that context, so
// while focus is inside, they move it among the tab stops inside only, wrapping around.
#pragma once

#include <ui/action.hpp>
#include <ui/elements/div.hpp>
#include <ui/focus.hpp>

namespace ui::widgets {

UI_ACTION(FocusTrapNext, "widgets::FocusTrapNext");
UI_ACTION(FocusTrapPrev, "widgets::FocusTrapPrev");

Div focus_trap(ElementId id, const FocusHandle& scope, AnyElement child);

template <IntoElement E> Div focus_trap(ElementId id, const FocusHandle& scope, E&& child) {
  return focus_trap(std::move(id), scope, into_any_element(std::forward<E>(child)));
}

} // namespace ui::widgets
