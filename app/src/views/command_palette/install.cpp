// The palette's install step: its field, the palette around it, and the interceptor that
// offers every key to the palette before anything else sees it.
#include <tembro/views/command_palette/palette.hpp>

#include <tembro/commands/command_center.hpp>
#include <tembro/commands/dispatch.hpp>
#include <tembro/shell/shell.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <tembro_core/logging/log.hpp>

#include "views/command_palette/internal.hpp"

namespace tembro::views::command_palette {

using kelvane::field::input::TextField;

// The field is made first because the palette takes it over at creation and subscribes to its
// changes.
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
  // The interceptor holds a weak handle, so it does not keep the palette alive. It is detached
  // because the registration has to outlast this function.
  std::move(app.intercept_keystrokes([weak = palette.downgrade()](
                                         const ui::KeystrokeEvent& event, ui::Window& w,
                                         ui::App& cx) -> ui::InterceptResult {
    auto handled = weak.update(cx, [&](CommandPalette& p, CommandPalette::Cx& pcx) {
      return p.handle_key(event.keystroke, w, pcx);
    });
    // The palette is gone with its window: nothing more to offer it.
    if (!handled) return {.stop = false, .keep_registered = false};
    // True ends the key's way here. False, as for letters or for any key while the palette is
    // closed, lets it travel on, which is how typed text reaches the field.
    return {.stop = *handled};
  })).detach();
  return palette;
}

// Connects the palette to its surroundings: chosen commands leave through dispatch, the shell's
// OpenSearch event opens it, and the shell's palette slot shows it.
void install_palette(ui::AnyWindowHandle window, ui::App& app) {
  auto run = std::make_shared<ui::Fn<void(Command, ui::App&)>>(
      [](Command command, ui::App& a) { commands::dispatch(command, a); });
  auto hint = std::make_shared<ui::Fn<std::optional<std::string>(Command, const ui::App&)>>(
      [](Command command, const ui::App& a) { return commands::key_hint_for(command, a); });
  auto installed = window.update(app, [&](ui::Window& w, ui::App& a) {
    ui::Entity<CommandPalette> palette = create_palette(w, a, run, hint);
    ui::Entity<shell::Shell> shell = shell::ShellHandle::get(a);
    palette.update(a, [&](CommandPalette& p, CommandPalette::Cx& cx) {
      // The palette keeps its own subscription, so the two end together. The callback is given no
      // window, but open needs one for the focus, hence the captured handle.
      p.keep(cx.subscribe<shell::ShellEvent>(
          shell, [window](CommandPalette& self, ui::Entity<shell::Shell>,
                          const shell::ShellEvent& event, CommandPalette::Cx& pcx) {
            if (!std::holds_alternative<shell::ShellEvent::OpenSearch>(event.value)) return;
            (void)window.update(pcx.app(), [&](ui::Window& pw, ui::App&) { self.open(pw, pcx); });
          }));
    });
    shell.update(a, [&](shell::Shell& s, shell::Shell::Cx& scx) {
      // The interceptor's handle is weak and the local one ends with this lambda, so the palette
      // lives on through the view given to the shell here.
      s.install_view(shell::ShellSlot::Palette, ui::AnyView(palette), scx);
    });
  });
  // A failed window update leaves the application running without a palette, and this log line is
  // the only sign of it.
  if (!installed) {
    TEMBRO_LOG_ERROR(kLogTarget, "cannot install the command palette: {}",
                     installed.error().full_text());
  }
}

} // namespace tembro::views::command_palette
