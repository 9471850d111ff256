// ui/widgets/root.hpp: the view that wraps every window's content.
//
// A window's root view is a Root made with Root::make around the application's own view.
// Making one is what App::observe_new<Root> reports, with the window it is made for, so a
// kit can hook each new window (its theme, its rem size) in one place. It renders the
// content at the window's full size and nothing else.
#pragma once

#include <ui/elements/div.hpp>
#include <ui/entity.hpp>
#include <ui/view.hpp>

namespace ui::widgets {

class Root {
 public:
  // Call inside the window's build (App::open_window), so that observers see the window.
  static Entity<Root> make(AnyView content, Window& window, App& app);

  const AnyView& content() const { return content_; }
  Div render(Window& window, Context<Root>& cx);

 private:
  explicit Root(AnyView content) : content_(std::move(content)) {}
  AnyView content_;
};

} // namespace ui::widgets
