// kelvane/overlay/popover.hpp: a floating panel anchored to a trigger.
//
// The trigger stays in the layout; while the popover is open its content panel shows
// beside it, fades in and out over 140 ms, takes keyboard focus, sits on the window's
// modal stack as a layer of its own (so overlays opened from inside close with it and
// paint above it), and closes on Escape, on a press outside it, or when the trigger is
// pressed again. Focus goes back where it was when the panel held it at closing. The
// Popover is a value built every frame; what outlives a frame is a PopoverState entity
// in keyed state under the popover's id. UI thread only.
#pragma once

#include <memory>
#include <optional>

#include <kelvane/overlay/anchored.hpp>
#include <kelvane/overlay/bounds_probe.hpp>
#include <kelvane/overlay/dialog/modal_stack.hpp>
#include <kelvane/overlay/placement.hpp>
#include <ui/element.hpp>
#include <ui/element_id.hpp>
#include <ui/elements/div.hpp>
#include <ui/entity.hpp>
#include <ui/focus.hpp>
#include <ui/fn.hpp>

namespace kelvane::overlay::popover {

inline constexpr ui::Duration kFade = std::chrono::milliseconds(140);

using OpenChangeFn = std::shared_ptr<ui::Fn<void(bool, ui::Window&, ui::App&)>>;

class PopoverState {
 public:
  // The only way `open` changes. Opening records the focus to give back, registers a
  // layer on the window's modal stack (under the parent layer when that is still open)
  // and moves focus into the panel; closing closes the layer and the layers opened from
  // it, and gives focus back when it was inside the panel. With `notify`, the owner's
  // on_open_change hears of it. Setting the current value does nothing.
  void set_open(bool open, bool notify, ui::Window& window, ui::Context<PopoverState>& cx);

  bool is_open() const { return open_; }
  const ui::FocusHandle& focus_handle() const { return focus_handle_; }
  std::optional<dialog::LayerId> layer_id() const;
  int layer_order() const { return layer_order_; }

 private:
  friend class Popover;

  std::optional<dialog::LayerId> parent_layer_;
  bool dismiss_on_escape_ = true;
  bool dismiss_on_outside_press_ = true;
  ui::FocusHandle focus_handle_;
  std::optional<ui::FocusHandle> restore_focus_;
  AnchorCell trigger_bounds_ = std::make_shared<ui::Bounds>();
  std::optional<dialog::OwnerToken> modal_token_;
  dialog::LayerId layer_id_ = 0;
  int layer_order_ = 100;
  OpenChangeFn on_open_change_;
  bool open_ = false;
};

// What the content builder gets to close its popover with.
using PopoverHandle = ui::WeakEntity<PopoverState>;
using ContentFn = ui::Fn<ui::AnyElement(PopoverHandle, ui::Window&, ui::App&)>;

class Popover {
 public:
  Popover(ui::ElementId id, ui::Div trigger) : id_(std::move(id)), trigger_(std::move(trigger)) {
    placement_.side = Side::Bottom;
    placement_.align = Align::Center;
    placement_.gap = 8;
    placement_.margin = 8;
  }

  template <ui::IntoElement E> Popover&& trigger_child(E&& element) && {
    trigger_.child(std::forward<E>(element));
    return std::move(*this);
  }
  Popover&& content(ContentFn build) && {
    content_ = std::move(build);
    return std::move(*this);
  }
  // Controlled: the flag is applied on every render, without telling on_open_change.
  Popover&& open(bool on) && {
    open_ = on;
    return std::move(*this);
  }
  Popover&& on_open_change(OpenChangeFn f) && {
    on_open_change_ = std::move(f);
    return std::move(*this);
  }
  template <class F> Popover&& on_open_change(F f) && {
    on_open_change_ = std::make_shared<ui::Fn<void(bool, ui::Window&, ui::App&)>>(std::move(f));
    return std::move(*this);
  }
  // Told of the panel's bounds, alignment and side every frame while it is shown.
  Popover&& on_placed(PlacedFn f) && {
    on_placed_ = std::move(f);
    return std::move(*this);
  }
  Popover&& placement(PlacementOptions options) && {
    placement_ = std::move(options);
    return std::move(*this);
  }
  Popover&& dismiss_on_escape(bool on) && {
    dismiss_on_escape_ = on;
    return std::move(*this);
  }
  Popover&& dismiss_on_outside_press(bool on) && {
    dismiss_on_outside_press_ = on;
    return std::move(*this);
  }
  // A plain container instead of the floating panel surface.
  Popover&& bare(bool on = true) && {
    bare_ = on;
    return std::move(*this);
  }
  Popover&& translucent(bool on = true) && {
    translucent_ = on;
    return std::move(*this);
  }
  // Stays closed; the trigger gets no popover handlers.
  Popover&& disabled(bool on = true) && {
    disabled_ = on;
    return std::move(*this);
  }

  static ui::Entity<PopoverState> use_state(const ui::ElementId& id, ui::Window& window,
                                            ui::App& app);

  ui::AnyElement render(ui::Window& window, ui::App& app) &&;

 private:
  ui::ElementId id_;
  ui::Div trigger_;
  ContentFn content_;
  std::optional<bool> open_;
  OpenChangeFn on_open_change_;
  PlacedFn on_placed_;
  PlacementOptions placement_;
  bool dismiss_on_escape_ = true;
  bool dismiss_on_outside_press_ = true;
  bool bare_ = false;
  bool translucent_ = false;
  bool disabled_ = false;
};

} // namespace kelvane::overlay::popover
