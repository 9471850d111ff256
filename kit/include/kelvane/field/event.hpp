// kelvane/field/event.hpp: what the kit's text-like fields tell their owners.
#pragma once

#include <cstdint>
#include <memory>

#include <ui/fn.hpp>
#include <ui/shared_string.hpp>

namespace ui {
class App;
class Window;
} // namespace ui

namespace kelvane::field {

struct FieldEvent {
  enum class Kind : std::uint8_t { Changed = 0, Submitted = 1 };
  Kind kind = Kind::Changed;
  ui::SharedString text;

  static FieldEvent changed(ui::SharedString text) { return {Kind::Changed, std::move(text)}; }
  static FieldEvent submitted(ui::SharedString text) { return {Kind::Submitted, std::move(text)}; }
  friend bool operator==(const FieldEvent&, const FieldEvent&) = default;
};

// Shared so that a field can hold its own reference while the callback runs.
using TextCallback = std::shared_ptr<ui::Fn<void(const ui::SharedString&, ui::Window&, ui::App&)>>;

template <class F> TextCallback text_callback(F f) {
  return std::make_shared<ui::Fn<void(const ui::SharedString&, ui::Window&, ui::App&)>>(
      std::move(f));
}

} // namespace kelvane::field
