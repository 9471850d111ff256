// ui/widgets/select.hpp: the base of a select box, whose menu its owner shows.
//
// select(id, focus) is a focusable element in key context "Select", where up, down,
// enter, space and escape are bound (outside any text input inside it). The owner keeps
// whether the menu is open and passes it in with open(): while it is closed, up, down,
// enter, space and a click ask to open it (on_set_open(true)); while it is open, up and
// down move the highlight (on_move(-1 / +1)), enter and space confirm it (on_confirm,
// then on_set_open(false)) and escape closes it. The label and value texts are shown in
// a row, the value after the label.
#pragma once

#include <optional>

#include <ui/action.hpp>
#include <ui/elements/div.hpp>
#include <ui/fn.hpp>
#include <ui/focus.hpp>
#include <ui/shared_string.hpp>

namespace ui::widgets {

UI_ACTION(SelectPrev, "select::SelectPrev");
UI_ACTION(SelectNext, "select::SelectNext");
UI_ACTION(SelectConfirm, "select::SelectConfirm");
UI_ACTION(SelectCancel, "select::SelectCancel");

// Installs the bindings once per app (widgets::init does it).
void init_select(App& app);

class Select : public Styled<Select> {
 public:
  Select(ElementId id, FocusHandle focus) : id_(std::move(id)), focus_(std::move(focus)) {}
  StyleRefinement& style() { return style_; }

  Select&& open(bool is_open) && {
    open_ = is_open;
    return std::move(*this);
  }
  Select&& label(SharedString text) && {
    label_ = std::move(text);
    return std::move(*this);
  }
  Select&& value(SharedString text) && {
    value_ = std::move(text);
    return std::move(*this);
  }
  Select&& on_set_open(Fn<void(bool, Window&, App&)> f) && {
    on_set_open_ = std::make_shared<Fn<void(bool, Window&, App&)>>(std::move(f));
    return std::move(*this);
  }
  Select&& on_confirm(Fn<void(Window&, App&)> f) && {
    on_confirm_ = std::make_shared<Fn<void(Window&, App&)>>(std::move(f));
    return std::move(*this);
  }
  Select&& on_move(Fn<void(int, Window&, App&)> f) && {
    on_move_ = std::make_shared<Fn<void(int, Window&, App&)>>(std::move(f));
    return std::move(*this);
  }

  Div render(Window& window, App& app) &&;

 private:
  ElementId id_;
  FocusHandle focus_;
  StyleRefinement style_;
  bool open_ = false;
  SharedString label_, value_;
  std::shared_ptr<Fn<void(bool, Window&, App&)>> on_set_open_;
  std::shared_ptr<Fn<void(Window&, App&)>> on_confirm_;
  std::shared_ptr<Fn<void(int, Window&, App&)>> on_move_;
};

inline Select select(ElementId id, FocusHandle focus) {
  return Select(std::move(id), std::move(focus));
}

} // namespace ui::widgets
