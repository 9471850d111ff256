// A child view that draws one slice of an owner view.
//
// An owner that splits its drawing into islands places each one as a cached child view;
// the framework then redraws an island only when it, or something it read while drawing,
// was notified. Every notification of the owner notifies each of its islands. The island
// holds its owner weakly: once the owner is gone it draws nothing. Main thread only.
#pragma once

#include <utility>

#include <ui/app.hpp>
#include <ui/element.hpp>
#include <ui/elements/div.hpp>
#include <ui/entity.hpp>
#include <ui/fn.hpp>
#include <ui/subscription.hpp>
#include <ui/window.hpp>

namespace tembro::views::island {

template <class Owner> class Island {
 public:
  // The slice's drawing, given the owner's state and context.
  using RenderFn = ui::Fn<ui::AnyElement(Owner&, ui::Window&, ui::Context<Owner>&)>;

  // Made from the owner's context (during its construction or later).
  static ui::Entity<Island> create(ui::Context<Owner>& owner_cx, RenderFn render) {
    ui::Entity<Owner> owner = owner_cx.entity();
    return owner_cx.app().template new_entity<Island>(
        [owner, render = std::move(render)](ui::Context<Island>& cx) mutable {
          Island island(owner.downgrade(), std::move(render));
          island.observation_ = cx.observe(
              owner, [](Island&, ui::Entity<Owner>, ui::Context<Island>& icx) { icx.notify(); });
          return island;
        });
  }

  ui::AnyElement render(ui::Window& window, ui::Context<Island>& cx) {
    std::optional<ui::Entity<Owner>> owner = owner_.upgrade();
    // A released owner is no fault: its islands are about to go with it.
    if (!owner) return ui::into_any_element(ui::div());
    return owner->update(cx.app(), [&](Owner& state, ui::Context<Owner>& ocx) {
      return render_(state, window, ocx);
    });
  }

 private:
  Island(ui::WeakEntity<Owner> owner, RenderFn render)
      : owner_(std::move(owner)), render_(std::move(render)) {}

  ui::WeakEntity<Owner> owner_;
  RenderFn render_;
  ui::Subscription observation_;
};

} // namespace tembro::views::island
