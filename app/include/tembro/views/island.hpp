// A small view that draws one part of a larger parent view from the parent's state, so
// that the part has an element (and a redraw) of its own. The island holds only a weak
// handle to its parent and observes it: whenever the parent notifies, the island renders
// again. A parent that is gone leaves an empty element. Main thread only.
#pragma once

#include <utility>

#include <ui/elements/div.hpp>
#include <ui/entity.hpp>
#include <ui/fn.hpp>
#include <ui/subscription.hpp>
#include <ui/view.hpp>
#include <ui/window.hpp>

namespace tembro::views::island {

template <class T> class Island {
 public:
  using Cx = ui::Context<Island<T>>;
  using RenderFn = ui::Fn<ui::AnyElement(const T& parent, ui::Window& window, Cx& cx)>;

  // Called while the parent is being built is fine: only its id is needed.
  static ui::Entity<Island<T>> make(const ui::Entity<T>& parent, RenderFn render, ui::App& app) {
    return app.new_entity<Island<T>>([&](Cx& cx) {
      Island<T> island(parent.downgrade(), std::move(render));
      island.observing_ =
          cx.observe(parent, [](Island<T>&, ui::Entity<T>, Cx& self) { self.notify(); });
      return island;
    });
  }

  ui::AnyElement render(ui::Window& window, Cx& cx) {
    std::optional<ui::Entity<T>> parent = parent_.upgrade();
    if (!parent) return ui::into_any_element(ui::div());
    return render_(parent->read(cx), window, cx);
  }

  Island(Island&&) = default;
  Island& operator=(Island&&) = default;

 private:
  Island(ui::WeakEntity<T> parent, RenderFn render)
      : parent_(std::move(parent)), render_(std::move(render)) {}

  ui::WeakEntity<T> parent_;
  RenderFn render_;
  ui::Subscription observing_;
};

} // namespace tembro::views::island
