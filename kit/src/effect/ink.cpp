/*
 * Builds an indicator bar that glides to a new position and length along one edge of its
 * container.
 */
#include <kelvane/effect/ink.hpp>

#include <chrono>

#include <kelvane/keyed_state.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/animation.hpp>
#include <ui/widgets/transition.hpp>

namespace kelvane::effect::ripple {

ui::Div ink(Ink args, ui::Window& window, ui::App& app) {
  constexpr auto kGlide = std::chrono::milliseconds(250);
  // Start and length are separate transitions under their own ids, but share duration and curve,
  // so both ends of the bar travel in step.
  const float start = ui::widgets::use_transition(window, child_id(args.id, "ink-start"), app,
                                                  args.start, kGlide,
                                                  ui::ease::cubic_bezier(0.35f, 0, 0.25f, 1));
  const float length = ui::widgets::use_transition(window, child_id(args.id, "ink-len"), app,
                                                   args.length, kGlide,
                                                   ui::ease::cubic_bezier(0.35f, 0, 0.25f, 1));
  // Without a colour of its own the bar takes the theme's primary.
  const ui::Hsla color = args.color ? *args.color : theme::Theme::global(app).colors.primary;
  ui::Div bar = ui::div();
  bar.id(args.id).absolute().bg(color);
  const float t = args.thickness;
  // The bar sits on the left or bottom edge, and the corners facing away from that edge are
  // rounded.
  if (args.vertical) {
    bar.left(ui::px(0)).top(ui::px(start)).w(ui::px(t)).h(ui::px(length)).rounded_r(ui::px(t));
  } else {
    bar.bottom(ui::px(0)).left(ui::px(start)).w(ui::px(length)).h(ui::px(t)).rounded_t(ui::px(t));
  }
  return bar;
}

} // namespace kelvane::effect::ripple
