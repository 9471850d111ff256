// kelvane/button/button.hpp: the kit's push button and icon-only button.
//
// Both are values built in every frame; their focus handle and ripple trigger live in
// keyed state under the button's id ("focus", "ripple"). A press plays a ripple, a
// keyboard click (Enter or Space on the focused button) plays a centred one, and both
// run on_click once. A disabled or loading button is inert: no listener, no ripple.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <kelvane/button/colors.hpp>
#include <kelvane/effect/ripple.hpp>
#include <kelvane/icon.hpp>
#include <ui/element.hpp>
#include <ui/element_id.hpp>
#include <ui/elements/div.hpp>
#include <ui/fn.hpp>
#include <ui/input.hpp>
#include <ui/shared_string.hpp>
#include <ui/style.hpp>
#include <ui/window.hpp>

namespace kelvane::button {

enum class ButtonSize : std::uint8_t { Large = 0, Medium = 1, Small = 2 };

// Rem values of one size.
struct SizeMetrics {
  float height, padding_x, font_size, icon_size;
};
SizeMetrics size_metrics(ButtonSize size);

using ClickCallback =
    std::shared_ptr<ui::Fn<void(const ui::ClickEvent&, ui::Window&, ui::App&)>>;

// What the enabled buttons listen with: a keyboard click fires the ripple trigger and
// redraws, then on_click runs (when set).
ui::Fn<void(const ui::ClickEvent&, ui::Window&, ui::App&)>
click_listener(effect::ripple::RippleTrigger trigger, ClickCallback on_click);

// The loader icon, `size` rems square, turning once a second (still with reduced motion).
ui::AnyElement spinner(float size, ui::Hsla color, ui::App& app);

namespace detail {
struct ButtonRender;
}

// The options Button and IconButton share.
template <class Self> class ButtonOptions : public ui::Styled<Self> {
 public:
  ui::StyleRefinement& style() { return style_; }

  Self&& accessible_label(ui::SharedString text) && { return set(accessible_label_, std::move(text)); }
  Self&& on_click(ClickCallback callback) && { return set(on_click_, std::move(callback)); }
  template <class F> Self&& on_click(F f) && {
    return set(on_click_, std::make_shared<ui::Fn<void(const ui::ClickEvent&, ui::Window&, ui::App&)>>(std::move(f)));
  }
  Self&& tab_index(std::int64_t index) && { return set(tab_index_, index); }
  Self&& label_color(ui::Hsla color) && { return set(label_color_, color); }
  Self&& active_label_color(ui::Hsla color) && { return set(active_label_color_, color); }
  Self&& variant(ButtonVariant v) && { return set(variant_, std::move(v)); }
  Self&& loading(bool on) && { return set(loading_, on); }
  Self&& disabled(bool on) && { return set(disabled_, on); }
  Self&& selected(bool on) && { return set(selected_, on); }
  Self&& size(ButtonSize s) && { return set(size_, s); }
  Self&& kind(ButtonKind k) && { return set(kind_, k); }

 protected:
  friend struct detail::ButtonRender;
  explicit ButtonOptions(ui::ElementId id) : id_(std::move(id)) {}
  template <class T, class V> Self&& set(T& field, V&& value) {
    field = std::forward<V>(value);
    return std::move(static_cast<Self&>(*this));
  }

  ui::StyleRefinement style_;
  ui::ElementId id_;
  std::optional<ui::SharedString> accessible_label_;
  ClickCallback on_click_;
  std::int64_t tab_index_ = 0;
  std::optional<ui::Hsla> label_color_;
  std::optional<ui::Hsla> active_label_color_;
  ButtonVariant variant_;
  bool loading_ = false;
  bool disabled_ = false;
  bool selected_ = false;
  ButtonSize size_ = ButtonSize::Medium;
  ButtonKind kind_ = ButtonKind::Filled;
};

class Button : public ButtonOptions<Button> {
 public:
  Button(ui::ElementId id, ui::SharedString label)
      : ButtonOptions(std::move(id)), label_(std::move(label)) {}
  Button&& icon(icon::IconSource source) && { return set(icon_, std::move(source)); }
  Button&& trailing_icon(icon::IconSource source) && { return set(trailing_icon_, std::move(source)); }

  ui::Div render(ui::Window& window, ui::App& app) &&;
  ui::AnyElement into_any_element() &&;

 private:
  ui::SharedString label_;
  std::optional<icon::IconSource> icon_;
  std::optional<icon::IconSource> trailing_icon_;
};

class IconButton : public ButtonOptions<IconButton> {
 public:
  IconButton(ui::ElementId id, icon::IconSource source)
      : ButtonOptions(std::move(id)), icon_(std::move(source)) {}
  // None: 0.625 of the button's height.
  IconButton&& icon_size(ui::Length size) && { return set(icon_size_, size); }

  ui::Div render(ui::Window& window, ui::App& app) &&;
  ui::AnyElement into_any_element() &&;

 private:
  icon::IconSource icon_;
  std::optional<ui::Length> icon_size_;
};

} // namespace kelvane::button
