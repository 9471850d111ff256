/*
 * Builds a select's button and turns clicks and keys into calls on the owner's handlers. It never
 * changes the open state itself: render reads the flag, and the handlers ask for a change through
 * the set-open callback. They capture the flag as it was at this render, so the owner has to
 * render again after a change for the next input to take the right branch.
 */
#include <ui/widgets/select.hpp>

#include <ui/app.hpp>
#include <ui/elements/text.hpp>
#include <ui/keymap.hpp>
#include <ui/window.hpp>

namespace ui::widgets {

namespace {
struct SelectBindingsInstalled {};
} // namespace

void init_select(App& app) {
  if (app.has_global<SelectBindingsInstalled>()) return;
  app.set_global(SelectBindingsInstalled{});
  std::vector<KeyBinding> bindings;
  for (auto [keys, action] : {std::pair{"up", AnyAction(SelectPrev{})},
                              std::pair{"down", AnyAction(SelectNext{})},
                              std::pair{"enter", AnyAction(SelectConfirm{})},
                              std::pair{"space", AnyAction(SelectConfirm{})},
                              std::pair{"escape", AnyAction(SelectCancel{})}}) {
    // The second condition leaves space, enter and the arrows to a text field where the Input
    // context is present.
    Result<KeyBinding> binding = KeyBinding::make(keys, action, "Select && !Input");
    if (binding) bindings.push_back(std::move(*binding));
  }
  app.bind_keys(std::move(bindings));
}

// Consumes the element, since the id is moved out. The owner's callbacks are optional, and each is
// tested before it is called.
Div Select::render(Window&, App&) && {
  const bool is_open = open_;
  auto set_open = [f = on_set_open_](bool open, Window& w, App& a) {
    if (f) (*f)(open, w, a);
  };
  auto move = [set_open, f = on_move_, is_open](int delta, Window& w, App& a) {
    // On a closed select, the first arrow press only opens it and moves nothing.
    if (!is_open) return set_open(true, w, a);
    if (f) (*f)(delta, w, a);
  };
  Div base = div()
                 .id(std::move(id_))
                 .flex_row()
                 .items_center()
                 .key_context("Select")
                 .track_focus(focus_)
                 .role(Role::Button)
                 .on_click([set_open, is_open](const ClickEvent&, Window& w, App& a) {
                   set_open(!is_open, w, a);
                 })
                 .on_action<SelectPrev>([move](const SelectPrev&, Window& w, App& a) { move(-1, w, a); })
                 .on_action<SelectNext>([move](const SelectNext&, Window& w, App& a) { move(1, w, a); })
                 .on_action<SelectConfirm>(
                     [set_open, confirm = on_confirm_, is_open](const SelectConfirm&, Window& w, App& a) {
                       if (!is_open) return set_open(true, w, a);
                       // Confirm runs before the close request, so the owner hears of the choice
                       // first.
                       if (confirm) (*confirm)(w, a);
                       set_open(false, w, a);
                     })
                 .on_action<SelectCancel>([set_open, is_open](const SelectCancel&, Window& w, App& a) {
                   // A closed select has nothing to cancel, so escape goes on to other handlers.
                   if (!is_open) return a.propagate();
                   set_open(false, w, a);
                 });
  // Applied after the defaults above, so that what the caller's style sets wins.
  base.style().refine(style_);
  if (!label_.empty()) base.a11y_label(label_);
  if (!label_.empty()) base.child(text(label_));
  if (!value_.empty()) base.child(text(value_));
  return base;
}

} // namespace ui::widgets
