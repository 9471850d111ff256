/*
 * Runs the settings dialog: four tabs of panels with confirm, cancel and revert around them.
 * Opening copies the stored settings into a snapshot and loads the panels from the same state;
 * panel edits may reach the store at once, while key bindings are written only on confirm. The
 * snapshot marks an undecided session: confirm discards it, cancel puts it back, and render puts
 * it back when the dialog was closed in some other way. Whoever closes the dialog must therefore
 * empty snapshot_ first. Installation ties the dialog to the shell's request to open the settings.
 */
#include <tembro/views/settings/dialog.hpp>

// Sections: the snapshot and the dialog's edits; construction and opening; tabs;
// confirm, cancel and revert; layout.

#include <algorithm>
#include <utility>

#include <kelvane/button/button.hpp>
#include <kelvane/effect/ink.hpp>
#include <kelvane/effect/ripple.hpp>
#include <kelvane/focus.hpp>
#include <kelvane/scroll/scroll_area.hpp>
#include <kelvane/theme/theme.hpp>
#include <tembro/shell/shell.hpp>
#include <tembro/state/globals.hpp>
#include <tembro_core/logging/log.hpp>

#include "views/settings/text.hpp"

namespace tembro::views::settings::dialog {
namespace {

namespace core_settings = tembro_core::settings;
using core_settings::Settings;
using kelvane::overlay::dialog::DialogState;
using tembro::state::SettingsStore;

// Indexed by the tab's number, so the order must match the SettingsTab enumerators that render and
// the key handler cast to and from.
constexpr std::array<const char*, kTabCount> kTabKeys{
    "settings.tab.general", "settings.tab.eq", "settings.tab.keybindings", "settings.tab.library"};
// Shared by the tab rows and the ink bar; the bar's position is a multiple of it, so a row of
// another height would put the bar beside the wrong tab.
constexpr float kTabHeight = 40;

} // namespace

// ---- The snapshot and the dialog's edits

SettingsSnapshot SettingsSnapshot::of(const Settings& s) {
  // Copies just the fields that a revert puts back. Key bindings are absent because nothing writes
  // them before confirm.
  return SettingsSnapshot{.theme_preset = s.theme_preset,
                          .eq = s.eq,
                          .seek_step = s.seek_step,
                          .font = s.font,
                          .layout_style = s.layout_style,
                          .theme = s.theme,
                          .volume_step = s.volume_step};
}

// The equalizer is left out of this edit on purpose of order: revert passes snapshot.eq to the
// equalizer panel, which updates its own display and sends the values through its sink.
state::SettingsEdit restore_dialog_snapshot(SettingsSnapshot snapshot) {
  // The edit owns its snapshot and copies from it, so it stays valid after the caller's snapshot
  // is gone and gives the same result if it is run again.
  return [snapshot = std::move(snapshot)](Settings& s) {
    s.theme_preset = snapshot.theme_preset;
    s.theme = snapshot.theme;
    s.font = snapshot.font;
    s.layout_style = snapshot.layout_style;
    s.seek_step = snapshot.seek_step;
    s.volume_step = snapshot.volume_step;
  };
}

state::SettingsEdit store_key_bindings(std::vector<core_settings::KeyBinding> bindings) {
  return [bindings = std::move(bindings)](Settings& s) { s.custom_keybindings = bindings; };
}

// Empties the optional instead of storing an empty list, which keeps "no custom bindings" apart
// from "a custom list without entries".
state::SettingsEdit clear_key_bindings() {
  return [](Settings& s) { s.custom_keybindings.reset(); };
}

// Leaves 170 pixels of the window for everything around the tab area and keeps the result between
// 120 and 470. A window of 600 gives 430, one of 200 gives 120 and one of 1000 gives 470.
float tab_area_height(float window_height) {
  return std::min(std::max(window_height - 170.0f, 120.0f), 470.0f);
}

// ---- Construction and opening

SettingsDialog::SettingsDialog(
    std::shared_ptr<DialogState> state, ui::Entity<general::GeneralPanel> general,
    ui::Entity<eq_panel::EqPanel> eq, ui::Entity<keybindings::KeybindingsPanel> keys,
    ui::Entity<roots::RootsPanel> roots, std::array<ui::FocusHandle, kTabCount> tab_focus,
    std::function<std::optional<ui::Entity<tembro::library_ctl::LibraryCtl>>(ui::App&)> library_ctl)
    : tab_focus_(std::move(tab_focus)), dialog_state_(std::move(state)),
      general_panel_(std::move(general)), eq_panel_(std::move(eq)),
      keybindings_panel_(std::move(keys)), roots_panel_(std::move(roots)),
      library_ctl_(std::move(library_ctl)) {}

// Builds the four panels and the tabs' focus handles, then moves them into the dialog. The parts
// of setup are moved out one by one, so setup must not be used afterwards.
ui::Entity<SettingsDialog> SettingsDialog::create(SettingsDialogSetup setup, ui::Window& window,
                                                  ui::App& app) {
  std::shared_ptr<DialogState> state = DialogState::create(app);
  auto general = general::GeneralPanel::create(std::move(setup.default_player), window, app);
  auto eq = eq_panel::EqPanel::create(std::move(setup.eq_sink), app);
  auto keys = keybindings::KeybindingsPanel::create(window, app);
  roots::RootsPanel::LibrarySource library = std::move(setup.library);
  // Without a source from the caller the global library is used, looked up each time the function
  // is called and not once at creation.
  if (!library) library = [](ui::App& a) { return tembro::state::LibraryGlobal::get(a); };
  auto roots = roots::RootsPanel::create(std::move(library), app);
  std::array<ui::FocusHandle, kTabCount> tab_focus;
  for (ui::FocusHandle& handle : tab_focus) {
    handle = app.focus_handle();
    // Makes each tab reachable with the keyboard's focus traversal; the arrow keys are handled
    // separately in on_tab_key_down.
    handle.tab_stop(true);
  }
  auto library_ctl = std::move(setup.library_ctl);
  if (!library_ctl) {
    library_ctl = [](ui::App& a) { return tembro::library_ctl::LibraryCtlHandle::get(a); };
  }
  return app.new_entity<SettingsDialog>([&](Cx&) {
    return SettingsDialog(std::move(state), std::move(general), std::move(eq), std::move(keys),
                          std::move(roots), std::move(tab_focus), std::move(library_ctl));
  });
}

void SettingsDialog::open(ui::Window& window, Cx& cx) {
  // A second request while open must not go on: it would replace the snapshot with values already
  // edited, and cancel could no longer return to the original ones.
  if (dialog_state_->is_open()) return;
  ui::App& app = cx.app();
  // One copy feeds the snapshot, the equalizer and the key bindings, so all three start from the
  // same values.
  const Settings copy = SettingsStore::global(app).read(app);
  snapshot_ = SettingsSnapshot::of(copy);
  // Each opening starts on the first tab, whichever was shown last.
  set_active_tab(SettingsTab::General, cx);
  general_panel_.update(app,
                        [&](general::GeneralPanel& p, ui::Context<general::GeneralPanel>& pcx) {
                          p.reload(window, pcx);
                        });
  eq_panel_.update(app, [&](eq_panel::EqPanel& p, ui::Context<eq_panel::EqPanel>& pcx) {
    p.load_settings(copy.eq, pcx);
  });
  keybindings_panel_.update(
      app, [&](keybindings::KeybindingsPanel& p, ui::Context<keybindings::KeybindingsPanel>& pcx) {
        p.load(copy, window, pcx);
      });
  std::optional<ui::Entity<tembro::library_ctl::LibraryCtl>> ctl;
  // Fetched on each opening, so the roots panel gets the controller that exists now; an empty
  // result is passed on as it is.
  if (library_ctl_) ctl = library_ctl_(app);
  roots_panel_.update(app, [&](roots::RootsPanel& p, ui::Context<roots::RootsPanel>& pcx) {
    p.attach_library_ctl(std::move(ctl), pcx);
  });
  // Comes last, when the snapshot is taken and the panels are loaded, so the dialog does not open
  // on values from an earlier session.
  dialog_state_->on_open(window, app);
  cx.notify();
}

// Creates the dialog inside an update of the main window, since creation needs that window. It
// then subscribes to the shell's events and places the dialog in the shell's settings slot.
void install_settings_dialog(ui::AnyWindowHandle main_window, SettingsDialogSetup setup,
                             ui::App& app) {
  auto installed = main_window.update(app, [&](ui::Window& window, ui::App& cx) {
    ui::Entity<SettingsDialog> dialog = SettingsDialog::create(std::move(setup), window, cx);
    ui::Entity<tembro::shell::Shell> shell = tembro::shell::ShellHandle::get(cx);
    dialog.update(cx, [&](SettingsDialog& d, SettingsDialog::Cx& dcx) {
      // The dialog holds its own subscription. The callback gets the dialog as an argument and
      // captures only the window handle, so it does not own the dialog.
      d.open_requests_ = dcx.subscribe<tembro::shell::ShellEvent>(
          shell, [main_window](SettingsDialog& dd, ui::Entity<tembro::shell::Shell>,
                               const tembro::shell::ShellEvent& event, SettingsDialog::Cx& ddcx) {
            // The shell sends other events through the same channel; only the request to open the
            // settings matters here.
            if (!std::holds_alternative<tembro::shell::ShellEvent::OpenSettings>(event.value))
              return;
            (void)main_window.update(ddcx.app(),
                                     [&](ui::Window& w, ui::App&) { dd.open(w, ddcx); });
          });
    });
    shell.update(cx, [&](tembro::shell::Shell& s, tembro::shell::Shell::Cx& scx) {
      s.install_view(tembro::shell::ShellSlot::Settings, ui::AnyView(dialog), scx);
    });
  });
  // The update itself can fail; the failure is logged and startup continues without the dialog.
  if (!installed) {
    TEMBRO_LOG_ERROR("tembro::views::settings::dialog", "cannot install the settings dialog: {}",
                     installed.error().full_text());
  }
}

// ---- Tabs

void SettingsDialog::set_active_tab(SettingsTab tab, Cx& cx) {
  if (tab == active_tab_) return;
  // A drag on the equalizer's chart ends with its page.
  if (active_tab_ == SettingsTab::Eq) {
    eq_panel_.update(cx.app(), [](eq_panel::EqPanel& p, ui::Context<eq_panel::EqPanel>& pcx) {
      p.on_hidden(pcx);
    });
  }
  active_tab_ = tab;
  cx.notify();
}

// For choices made by the user: it also moves the focus to the chosen tab, so the next arrow key
// starts from there. Code that only needs the page changed calls set_active_tab.
void SettingsDialog::select_tab(SettingsTab tab, ui::Window& window, Cx& cx) {
  set_active_tab(tab, cx);
  window.focus(tab_focus_[static_cast<std::size_t>(tab)]);
}

// Takes the index of the tab that received the key and returns whether the key was used. Movement
// stops at the ends: up on tab 0 stays at 0 and down on the last tab stays there, yet both count
// as handled.
bool SettingsDialog::on_tab_key_down(std::size_t position, const ui::KeyDownEvent& event,
                                     ui::Window& window, Cx& cx) {
  const std::string& key = event.keystroke.key;
  std::size_t target = position;
  if (key == "up")
    target = position == 0 ? 0 : position - 1;
  else if (key == "down")
    target = std::min(position + 1, kTabCount - 1);
  else if (key == "home")
    target = 0;
  else if (key == "end")
    target = kTabCount - 1;
  else
    return false;
  select_tab(static_cast<SettingsTab>(target), window, cx);
  return true;
}

// ---- Confirm, cancel and revert

void SettingsDialog::close(ui::Window& window, Cx& cx) {
  // Clears drag and hover first, as the equalizer page may be the one being hidden. This method
  // leaves snapshot_ alone, so callers must have emptied it, or the next render would take the
  // closing for a cancel.
  eq_panel_.update(cx.app(), [](eq_panel::EqPanel& p, ui::Context<eq_panel::EqPanel>& pcx) {
    p.on_hidden(pcx);
  });
  dialog_state_->on_close(window, cx.app());
  cx.notify();
}

// Checks the key bindings before anything is written. The other settings need no write here, so
// the bindings are all that is left to store.
void SettingsDialog::confirm(ui::Window& window, Cx& cx) {
  ui::App& app = cx.app();
  const keybindings::BindingsCheck check = keybindings_panel_.update(
      app, [](keybindings::KeybindingsPanel& p, ui::Context<keybindings::KeybindingsPanel>& pcx) {
        return p.check(pcx);
      });
  switch (check.kind) {
  case keybindings::BindingsCheck::Kind::Invalid:
    // Brings the faulty entries into view and leaves the dialog open. The snapshot is kept, so a
    // later cancel still restores the opening's values.
    set_active_tab(SettingsTab::Keybindings, cx);
    return;
  case keybindings::BindingsCheck::Kind::Unchanged:
    break;
  case keybindings::BindingsCheck::Kind::UseDefaults:
    SettingsStore::update(app, clear_key_bindings());
    break;
  case keybindings::BindingsCheck::Kind::Custom:
    SettingsStore::update(app, store_key_bindings(check.bindings));
    break;
  }
  // Accepts the edits: without a snapshot neither cancel nor render has anything to put back.
  snapshot_.reset();
  close(window, cx);
}

void SettingsDialog::cancel(ui::Window& window, Cx& cx) {
  // Takes the snapshot out before closing, so the revert runs once here and render does not
  // schedule another.
  std::optional<SettingsSnapshot> snapshot = std::exchange(snapshot_, std::nullopt);
  if (snapshot) revert(std::move(*snapshot), cx);
  close(window, cx);
}

void SettingsDialog::revert(SettingsSnapshot snapshot, Cx& cx) {
  ui::App& app = cx.app();
  // Copied before the snapshot is moved into the edit on the next line.
  const core_settings::EqSettings eq = snapshot.eq;
  // Two steps restore everything: this edit writes the general settings, and the panel's
  // restore_settings then resets both the displayed and the stored equalizer.
  SettingsStore::update(app, restore_dialog_snapshot(std::move(snapshot)));
  eq_panel_.update(app, [&](eq_panel::EqPanel& p, ui::Context<eq_panel::EqPanel>& pcx) {
    p.restore_settings(eq, pcx);
  });
}

// ---- Layout

ui::AnyElement SettingsDialog::render(ui::Window& window, Cx& cx) {
  ui::App& app = cx.app();
  // Closed by the kit itself (Escape, a press outside): put the opening's values back
  // once this frame is done.
  if (!dialog_state_->is_open() && snapshot_) {
    // The exchange empties snapshot_ during this render, so a further render before the deferred
    // call runs does not queue a second revert.
    cx.defer([snapshot = std::move(*std::exchange(snapshot_, std::nullopt))](SettingsDialog& d,
                                                                             Cx& dcx) mutable {
      // Ends a drag first, so no pointer movement goes on editing the equalizer after its values
      // are restored.
      d.eq_panel_.update(dcx.app(), [](eq_panel::EqPanel& p, ui::Context<eq_panel::EqPanel>& pcx) {
        p.on_hidden(pcx);
      });
      d.revert(std::move(snapshot), dcx);
    });
  }

  const auto& theme = kelvane::theme::Theme::global(app);
  const auto& colors = theme.colors;
  const bool dark = theme.is_dark();
  // The handlers below hold the dialog weakly, because the elements that carry them belong to the
  // dialog's own view.
  const ui::WeakEntity<SettingsDialog> weak = cx.weak_entity();

  auto cancel_button =
      kelvane::button::Button("settings-cancel", tr("common.cancel"))
          .kind(kelvane::button::ButtonKind::Text)
          .on_click([weak](const ui::ClickEvent&, ui::Window& w, ui::App& a) {
            (void)weak.update(a, [&](SettingsDialog& d, Cx& dcx) { d.cancel(w, dcx); });
          });
  auto ok_button =
      kelvane::button::Button("settings-ok", tr("common.ok"))
          .on_click([weak](const ui::ClickEvent&, ui::Window& w, ui::App& a) {
            (void)weak.update(a, [&](SettingsDialog& d, Cx& dcx) { d.confirm(w, dcx); });
          });

  ui::AnyElement panel = [&]() -> ui::AnyElement {
    switch (active_tab_) {
    case SettingsTab::General:
      return ui::into_any_element(general_panel_);
    case SettingsTab::Eq:
      return ui::into_any_element(eq_panel_);
    case SettingsTab::Keybindings:
      return ui::into_any_element(keybindings_panel_);
    case SettingsTab::Library:
      return ui::into_any_element(roots_panel_);
    }
    // Reached only for a value outside the enumerators; the general page stands in.
    return ui::into_any_element(general_panel_);
  }();

  const float height = tab_area_height(window.viewport_size().height);

  ui::Div tabs = ui::div();
  tabs.relative().flex_col();
  for (std::size_t i = 0; i < kTabCount; ++i) {
    const bool active = static_cast<std::size_t>(active_tab_) == i;
    const ui::FocusHandle& handle = tab_focus_[i];
    ui::Div tab = ui::div();
    tab.id(ui::ElementId("settings-tab", static_cast<std::int64_t>(i)))
        .relative()
        .flex_row()
        .items_center()
        .h(ui::px(kTabHeight))
        .p_l(ui::px(13))
        .p_r(ui::rems(0.75f))
        .text_size(ui::rems(0.875f))
        .rounded(ui::px(4))
        .cursor_pointer()
        .track_focus(handle)
        .child(ui::text(tr(kTabKeys[i])));
    if (active) {
      tab.bg(colors.neutral_alpha_200).text_color(colors.on_surface);
    } else {
      tab.text_color(colors.on_surface_variant)
          .hover(ui::style()
                     .bg(colors.neutral_alpha_100)
                     .text_color(dark ? ui::rgb(0xD4D4D8) : colors.on_surface));
    }
    // The ring depends on visible focus and not on the active tab, so the two states are drawn
    // independently.
    if (kelvane::focus::is_focus_visible(handle, window, app)) {
      tab.border(2).border_color(kelvane::theme::half_alpha(app));
    }
    kelvane::effect::ripple::attach_ripple(tab, {}, kelvane::effect::ripple::RippleTrigger());
    tab.on_click([weak, i](const ui::ClickEvent&, ui::Window& w, ui::App& a) {
      (void)weak.update(a, [&](SettingsDialog& d, Cx& dcx) {
        d.select_tab(static_cast<SettingsTab>(i), w, dcx);
      });
    });
    tab.on_key_down([weak, i](const ui::KeyDownEvent& e, ui::Window& w, ui::App& a) {
      // Carries the handler's answer out of the update; it stays false if the update does not run,
      // and the key then travels on.
      bool handled = false;
      (void)weak.update(
          a, [&](SettingsDialog& d, Cx& dcx) { handled = d.on_tab_key_down(i, e, w, dcx); });
      if (handled) a.stop_propagation();
    });
    tabs.child(std::move(tab));
  }
  // The bar beside the active tab starts at its index times the row height: tab 2 gives 80 pixels,
  // which holds because the rows are stacked without gaps.
  tabs.child(kelvane::effect::ripple::ink({.id = ui::ElementId("settings-tab-ink"),
                                           .start = kTabHeight * static_cast<float>(active_tab_),
                                           .length = kTabHeight,
                                           .thickness = 3,
                                           .color = colors.primary,
                                           .vertical = true},
                                          window, app));

  ui::Div body = ui::div();
  body.flex_row().h(ui::px(height)).gap(ui::px(8));
  body.child(
      std::move(ui::div().w(ui::px(160)).flex_none().p_y(ui::px(12)).child(std::move(tabs))));
  // Read from the store on each render, so a layout style changed while the dialog is open shows
  // or hides the separator in the next frame.
  if (SettingsStore::global(app).read(app).layout_style == core_settings::LayoutStyle::Grid) {
    body.child(ui::div()
                   .id("settings-separator")
                   .w(ui::px(1))
                   .h_full()
                   .flex_none()
                   .bg(colors.neutral_alpha_200));
  }
  // The tab's index is part of the scroll area's id, so each page has an identity of its own. The
  // minimum width of 0 lets the column shrink below its content's natural width.
  body.child(std::move(ui::div().flex_1().min_w(ui::px(0)).h_full().child(
      kelvane::scroll::ScrollArea(
          ui::ElementId("settings-body", static_cast<std::int64_t>(active_tab_)))
          .size_full()
          .child(std::move(
              ui::div().w_full().p_y(ui::px(12)).p_x(ui::px(16)).child(std::move(panel)))))));

  return std::move(kelvane::overlay::dialog::Dialog("settings-dialog", dialog_state_)
                       .title(tr("settings.title"))
                       .title_weight(400)
                       .width(800)
                       .child(std::move(body))
                       .action(std::move(cancel_button))
                       .action(std::move(ok_button)))
      .render(window, app);
}

} // namespace tembro::views::settings::dialog
