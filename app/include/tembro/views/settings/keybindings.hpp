// The key-bindings tab of the settings dialog: the bindings edited as one JSON text.
//
// Nothing is applied while the user types. The dialog's OK runs check(): a text that does
// not read, or that holds a wrong item, shows its first problem under the text area and
// keeps the dialog open; a good text comes back as the list to store (or as "use the
// defaults", or "unchanged"). A binding that clashes with another is always reported,
// never stored over it. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <kelvane/field/textarea.hpp>
#include <tembro_core/keymap/bindings.hpp>
#include <tembro_core/settings/settings.hpp>
#include <ui/elements/div.hpp>
#include <ui/entity.hpp>
#include <ui/window.hpp>

namespace tembro::views::settings::keybindings {

struct BindingsCheck {
  enum class Kind : std::uint8_t { Invalid, Unchanged, UseDefaults, Custom };
  Kind kind = Kind::Invalid;
  std::vector<tembro_core::settings::KeyBinding> bindings; // Custom only, in text order

  friend bool operator==(const BindingsCheck&, const BindingsCheck&) = default;
};

// The message shown for a text that does not read, and for the first problem of a list,
// in the current language.
std::string problem_text(const tembro_core::keymap::BindingsJsonError& error);
std::string problem_text(const tembro_core::keymap::BindingProblem& problem);

class KeybindingsPanel {
 public:
  using Cx = ui::Context<KeybindingsPanel>;
  using TextArea = kelvane::field::textarea::TextArea;

  // The panel with its text area ("settings-keybindings"), holding the default bindings
  // until the first load.
  static ui::Entity<KeybindingsPanel> create(ui::Window& window, ui::App& app);

  // At each opening: the effective bindings of `settings` as JSON, no error shown.
  void load(const tembro_core::settings::Settings& settings, ui::Window& window, Cx& cx);
  // The text area's change: the first edit after a failed check takes its message away.
  void on_text_changed(Cx& cx);
  // Puts the defaults' JSON into the text; stores nothing.
  void reset_to_defaults(ui::Window& window, Cx& cx);
  // Reads the text; an unusable one shows its first problem and gives Invalid.
  BindingsCheck check(Cx& cx);

  ui::Div render(ui::Window& window, Cx& cx);

  const std::vector<tembro_core::settings::KeyBinding>& bindings() const { return bindings_; }
  const ui::Entity<TextArea>& textarea() const { return textarea_; }
  bool error_shown() const { return error_shown_; }

 private:
  explicit KeybindingsPanel(ui::Entity<TextArea> textarea);
  void clear_error_later(Cx& cx);

  std::vector<tembro_core::settings::KeyBinding> bindings_;
  ui::Entity<TextArea> textarea_;
  bool error_shown_ = false;
};

} // namespace tembro::views::settings::keybindings
