// The side navigation: the window's left column with the application's name and the
// collapse toggle, the three sections with an indicator on the active one, and the
// Settings entry. A component value built afresh every frame; what it does goes back
// through its three callbacks. It collapses to a 56 px rail and expands to 230 px.
#pragma once

#include <memory>
#include <optional>

#include <tembro/route/route.hpp>
#include <ui/element.hpp>
#include <ui/fn.hpp>
#include <ui/window.hpp>

namespace tembro::views::side_nav {

inline constexpr float kCollapsedWidth = 56.0f;
inline constexpr float kExpandedWidth = 230.0f;
// Above this width the entries show their labels.
inline constexpr float kLabelWidth = 120.0f;

using NavigateFn = std::shared_ptr<ui::Fn<void(route::Route, ui::Window&, ui::App&)>>;
using WindowFn = std::shared_ptr<ui::Fn<void(ui::Window&, ui::App&)>>;

struct SideNav {
  // The route whose section is highlighted; category pages highlight their section.
  route::Route route = route::Route::my_music();
  // None: the animated width for `collapsed`.
  std::optional<float> width;
  NavigateFn on_navigate;
  WindowFn on_toggle;
  WindowFn on_settings;
  bool collapsed = false;

  ui::AnyElement render(ui::Window& window, ui::App& app) &&;
};

// The width shown now for the collapsed flag, animated over 300 ms after the flag
// changes; kept under the element id "side-nav-width" of the caller's place.
float animated_width(bool collapsed, ui::Window& window, ui::App& app);

} // namespace tembro::views::side_nav
