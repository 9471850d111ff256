// kelvane/effect/state_layer.hpp: the round layer behind a radio or checkbox that shows
// hover, keyboard focus and the press ripple.
#pragma once

#include <kelvane/keyed_state.hpp>
#include <ui/app.hpp>
#include <ui/color.hpp>
#include <ui/elements/div.hpp>

namespace kelvane::effect {

// A circle of size × scale centred on the control's box (its positioning parent), id
// "state". With focus visible it is filled with the focus colour; otherwise, when
// interactive, with the hover colour while the "kelvane-control" group is hovered. An
// interactive layer carries a centred ripple in `ripple_color` clipped to the circle.
ui::Div state_layer(float size, float scale, bool focus_visible, bool interactive,
                    ui::Hsla ripple_color, const ripple::RippleTrigger& trigger, ui::App& app);

} // namespace kelvane::effect
