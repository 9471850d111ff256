// The palette's install step: its field, the palette around it, and the interceptor that
// offers every key to the palette before anything else sees it.
#include <tembro/views/command_palette/palette.hpp>

#include <tembro_core/i18n/translate.hpp>

namespace tembro::views::command_palette {

using kelvane::field::input::TextField;

ui::Entity<CommandPalette> create_palette(ui::Window& window, ui::App& app, RunCommand run_command,
                                          KeyHintFor key_hint_for) {
  ui::Entity<TextField> field = app.new_entity<TextField>([&](ui::Context<TextField>& fcx) {
    return TextField::create("palette-input", window, fcx)
        .borderless(true)
        .placeholder(ui::SharedString(std::string(tembro_core::i18n::t("palette.placeholder"))));
  });
  ui::Entity<CommandPalette> palette = app.new_entity<CommandPalette>([&](CommandPalette::Cx& cx) {
    return CommandPalette::create(
        {std::move(field), std::move(run_command), std::move(key_hint_for)}, cx);
  });
  std::move(app.intercept_keystrokes([weak = palette.downgrade()](
                                         const ui::KeystrokeEvent& event, ui::Window& w,
                                         ui::App& cx) -> ui::InterceptResult {
    auto handled = weak.update(cx, [&](CommandPalette& p, CommandPalette::Cx& pcx) {
      return p.handle_key(event.keystroke, w, pcx);
    });
    // The palette is gone with its window: nothing more to offer it.
    if (!handled) return {.stop = false, .keep_registered = false};
    return {.stop = *handled};
  })).detach();
  return palette;
}

} // namespace tembro::views::command_palette
