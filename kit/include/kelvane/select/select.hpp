// kelvane/select/select.hpp: the kit's drop-down select.
//
// A value built every frame from an id, the options and the owner's selected index; it
// reports the index the user chooses through on_change and never changes the selection
// itself. The trigger is the framework's select element (its keys: up, down, enter,
// space, escape) drawn as a field; the option list floats below it in a deferred panel
// placed beside the trigger, which stays above any dialog the select sits in. What
// outlives a frame is the SelectState kept under the child "state" of the select's id:
// open or closed, the highlighted option, the type-ahead text, the two focus handles,
// the trigger's bounds and the list's scroll position.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <kelvane/state_records.hpp>
#include <ui/element.hpp>
#include <ui/element_id.hpp>
#include <ui/elements/div.hpp>
#include <ui/fn.hpp>
#include <ui/shared_string.hpp>
#include <ui/style.hpp>

namespace kelvane::select {

struct SelectOption {
  ui::SharedString label;
  bool disabled = false;
};

using ChangeCallback = std::shared_ptr<ui::Fn<void(std::size_t, ui::Window&, ui::App&)>>;

// Type-ahead: the first enabled option whose trimmed, lower-cased label starts with the
// trimmed, lower-cased query, scanning once from `current` and wrapping. A query of one
// character repeated looks for that character from just after `current`, so repeated
// presses cycle; any other query starts at `current` itself.
std::optional<std::size_t> type_ahead_match(std::span<const SelectOption> options,
                                            std::string_view query,
                                            std::optional<std::size_t> current);

// Opens or closes: empties the type-ahead; opening highlights the selection when it is
// enabled, else the first enabled option, and brings it into view. Notifies.
void set_open(SelectState& state, bool open, std::span<const SelectOption> options,
              std::optional<std::size_t> selected, ui::Context<SelectState>& cx);

class Select {
 public:
  explicit Select(ui::ElementId id) : id_(std::move(id)) {}

  Select&& options(std::vector<SelectOption> options) && {
    options_ = std::move(options);
    return std::move(*this);
  }
  Select&& selected(std::optional<std::size_t> index) && {
    selected_ = index;
    return std::move(*this);
  }
  Select&& placeholder(ui::SharedString text) && {
    placeholder_ = std::move(text);
    return std::move(*this);
  }
  Select&& label(ui::SharedString text) && {
    label_ = std::move(text);
    return std::move(*this);
  }
  Select&& hint(ui::SharedString text) && {
    hint_ = std::move(text);
    return std::move(*this);
  }
  Select&& label_weight(float weight) && {
    label_weight_ = weight;
    return std::move(*this);
  }
  Select&& selected_weight(float weight) && {
    selected_weight_ = weight;
    return std::move(*this);
  }
  Select&& on_change(ChangeCallback callback) && {
    on_change_ = std::move(callback);
    return std::move(*this);
  }
  template <class F> Select&& on_change(F f) && {
    on_change_ = std::make_shared<ui::Fn<void(std::size_t, ui::Window&, ui::App&)>>(std::move(f));
    return std::move(*this);
  }
  Select&& large(bool on) && {
    large_ = on;
    return std::move(*this);
  }
  Select&& disabled(bool on) && {
    disabled_ = on;
    return std::move(*this);
  }
  Select&& translucent(bool on) && {
    translucent_ = on;
    return std::move(*this);
  }
  ui::StyleRefinement& style() { return style_; }

  static ui::Entity<SelectState> use_state(const ui::ElementId& id, ui::Window& window,
                                           ui::App& app);

  ui::Div render(ui::Window& window, ui::App& app) &&;
  ui::AnyElement into_any_element() &&;

 private:
  ui::ElementId id_;
  std::vector<SelectOption> options_;
  std::optional<std::size_t> selected_;
  std::optional<ui::SharedString> placeholder_, label_, hint_;
  std::optional<float> label_weight_, selected_weight_;
  ChangeCallback on_change_;
  bool large_ = false;
  bool disabled_ = false;
  bool translucent_ = false;
  ui::StyleRefinement style_;
};

} // namespace kelvane::select
