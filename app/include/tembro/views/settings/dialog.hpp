// The settings dialog of the main window: four tabs (general, equalizer, key bindings,
// library) over five panels, with Cancel and OK.
//
// The dialog is made once with the main window and only opened and closed after that.
// The general and equalizer panels apply and save every change at once, and the library
// tab acts on the library itself; the key bindings are stored only by OK. So that Cancel
// can undo the immediate changes, each opening keeps a snapshot of the seven settings the
// dialog can change; Cancel, Escape and a press outside the dialog put them back and save,
// the equalizer heard included. The kit closes the dialog on Escape without telling it,
// so the first render after such a close finds the snapshot still held and schedules
// the revert. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <kelvane/overlay/dialog/dialog.hpp>
#include <tembro/library_ctl/library_ctl.hpp>
#include <tembro/state/settings_store.hpp>
#include <tembro/views/settings/default_player.hpp>
#include <tembro/views/settings/eq_panel.hpp>
#include <tembro/views/settings/general.hpp>
#include <tembro/views/settings/keybindings.hpp>
#include <tembro/views/settings/roots.hpp>
#include <tembro_core/settings/settings.hpp>
#include <ui/elements/div.hpp>
#include <ui/entity.hpp>
#include <ui/focus.hpp>
#include <ui/subscription.hpp>
#include <ui/window.hpp>

namespace tembro::views::settings::dialog {

enum class SettingsTab : std::uint8_t { General = 0, Eq = 1, Keybindings = 2, Library = 3 };
inline constexpr std::size_t kTabCount = 4;

// What Cancel puts back.
struct SettingsSnapshot {
  std::string theme_preset;
  tembro_core::settings::EqSettings eq;
  std::uint32_t seek_step = 0;
  tembro_core::settings::Font font{};
  tembro_core::settings::LayoutStyle layout_style{};
  tembro_core::settings::ThemeChoice theme{};
  std::uint8_t volume_step = 0;

  static SettingsSnapshot of(const tembro_core::settings::Settings& settings);
  friend bool operator==(const SettingsSnapshot&, const SettingsSnapshot&) = default;
};

// ---- The dialog's settings edits
// The snapshot's values other than the equalizer, which goes back through the player.
state::SettingsEdit restore_dialog_snapshot(SettingsSnapshot snapshot);
state::SettingsEdit store_key_bindings(std::vector<tembro_core::settings::KeyBinding> bindings);
state::SettingsEdit clear_key_bindings();

// The height of the tab area in a window whose content is `window_height` high.
float tab_area_height(float window_height);

// What the dialog needs of the rest of the program; tests replace the system parts.
struct SettingsDialogSetup {
  default_player::DefaultPlayerOps default_player = default_player::DefaultPlayerOps::system();
  eq_panel::EqSink eq_sink = eq_panel::player_sink();
  // The library controller at the moment of an opening; none without one. Unset: the
  // LibraryCtlHandle global.
  std::function<std::optional<ui::Entity<tembro::library_ctl::LibraryCtl>>(ui::App&)> library_ctl;
  roots::RootsPanel::LibrarySource library;
};

class SettingsDialog;

// The main window build's step: makes the dialog in the main window, puts it into the
// Shell's Settings slot and opens it on each of the Shell's OpenSettings events.
void install_settings_dialog(ui::AnyWindowHandle main_window, SettingsDialogSetup setup,
                             ui::App& app);

class SettingsDialog {
 public:
  using Cx = ui::Context<SettingsDialog>;

  static ui::Entity<SettingsDialog> create(SettingsDialogSetup setup, ui::Window& window,
                                           ui::App& app);

  // Does nothing while open; otherwise snapshot, General tab, panels reloaded, open.
  void open(ui::Window& window, Cx& cx);
  void select_tab(SettingsTab tab, ui::Window& window, Cx& cx);
  // True when the key was the tab list's (up, down, home, end).
  bool on_tab_key_down(std::size_t position, const ui::KeyDownEvent& event, ui::Window& window,
                       Cx& cx);
  void confirm(ui::Window& window, Cx& cx);
  void cancel(ui::Window& window, Cx& cx);
  void revert(SettingsSnapshot snapshot, Cx& cx);

  ui::AnyElement render(ui::Window& window, Cx& cx);

  bool is_open() const { return dialog_state_->is_open(); }
  SettingsTab active_tab() const { return active_tab_; }
  const std::optional<SettingsSnapshot>& snapshot() const { return snapshot_; }
  const std::array<ui::FocusHandle, kTabCount>& tab_focus() const { return tab_focus_; }
  const std::shared_ptr<kelvane::overlay::dialog::DialogState>& dialog_state() const {
    return dialog_state_;
  }
  const ui::Entity<general::GeneralPanel>& general_panel() const { return general_panel_; }
  const ui::Entity<eq_panel::EqPanel>& eq_panel() const { return eq_panel_; }
  const ui::Entity<keybindings::KeybindingsPanel>& keybindings_panel() const {
    return keybindings_panel_;
  }
  const ui::Entity<roots::RootsPanel>& roots_panel() const { return roots_panel_; }

 private:
  SettingsDialog(std::shared_ptr<kelvane::overlay::dialog::DialogState> state,
                 ui::Entity<general::GeneralPanel> general, ui::Entity<eq_panel::EqPanel> eq,
                 ui::Entity<keybindings::KeybindingsPanel> keys,
                 ui::Entity<roots::RootsPanel> roots,
                 std::array<ui::FocusHandle, kTabCount> tab_focus,
                 std::function<std::optional<ui::Entity<tembro::library_ctl::LibraryCtl>>(ui::App&)>
                     library_ctl);
  void set_active_tab(SettingsTab tab, Cx& cx);
  void close(ui::Window& window, Cx& cx);

  std::optional<SettingsSnapshot> snapshot_;
  std::array<ui::FocusHandle, kTabCount> tab_focus_;
  std::shared_ptr<kelvane::overlay::dialog::DialogState> dialog_state_;
  ui::Entity<general::GeneralPanel> general_panel_;
  ui::Entity<eq_panel::EqPanel> eq_panel_;
  ui::Entity<keybindings::KeybindingsPanel> keybindings_panel_;
  ui::Entity<roots::RootsPanel> roots_panel_;
  SettingsTab active_tab_ = SettingsTab::General;
  std::function<std::optional<ui::Entity<tembro::library_ctl::LibraryCtl>>(ui::App&)> library_ctl_;
  ui::Subscription open_requests_;

  friend void install_settings_dialog(ui::AnyWindowHandle, SettingsDialogSetup, ui::App&);
};

} // namespace tembro::views::settings::dialog
