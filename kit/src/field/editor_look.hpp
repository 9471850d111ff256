// The colours and insets of a field's editor, from the installed theme. The editor takes
// its look once, when it is made; the fields hand it the theme's at every render so that
// a change of mode reaches the text, caret and selection too.
#pragma once

#include <kelvane/theme/theme.hpp>
#include <ui/widgets/text_input.hpp>

namespace kelvane::field::detail {

inline void sync_editor_look(ui::widgets::TextInputState& state,
                             ui::Context<ui::widgets::TextInputState>& cx, const ui::App& app,
                             float inset_x, float inset_y) {
  const theme::ThemeColors& t = theme::Theme::global(app).colors;
  ui::widgets::TextInputLook look = state.look();
  const ui::widgets::TextInputLook before = look;
  look.foreground = t.on_surface;
  look.placeholder = t.on_surface_variant;
  look.caret = t.on_surface;
  look.composition_underline = t.on_surface;
  look.selection = t.primary_muted;
  look.inset_x = inset_x;
  look.inset_y = inset_y;
  if (look.foreground == before.foreground && look.placeholder == before.placeholder &&
      look.caret == before.caret && look.composition_underline == before.composition_underline &&
      look.selection == before.selection && look.inset_x == before.inset_x &&
      look.inset_y == before.inset_y) {
    return;
  }
  state.set_look(look, cx);
}

} // namespace kelvane::field::detail
