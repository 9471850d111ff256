// The settings dialog over the real player and engine: opening, tabs, and what OK,
// Cancel and the kit's own dismissal keep or put back.
#include <tembro/views/settings/dialog.hpp>

#include <vector>

#include <gtest/gtest.h>

#include <kelvane/init.hpp>
#include <tembro_core/i18n/language.hpp>
#include <tembro_core/keymap/keymap.hpp>
#include <ui/ui.hpp>

#include "player_fixture.hpp"

namespace tembro::views::settings::dialog {
namespace {

namespace core_settings = tembro_core::settings;
using core_settings::Settings;
using tembro::player::test::PlayerFixture;
using SetEq = tembro_audio::engine::EngineCommand::SetEq;
using default_player::DefaultPlayerAnswer;
using default_player::DefaultPlayerStatus;

struct Host {
  ui::Entity<SettingsDialog> dialog;
  ui::Div render(ui::Window&, ui::Context<Host>&) {
    return std::move(ui::div().size_full().child(dialog));
  }
};

class SettingsDialogTest : public PlayerFixture {
 protected:
  // The settings are written before start() and before the dialog exists, so player and dialog
  // both begin from these values.
  void SetUp() override {
    tembro_core::i18n::current_language.store(tembro_core::i18n::Language::English);
    kelvane::init(app());
    state::SettingsStore::update(app(), [](Settings& s) {
      // These values differ from those change_everything sets: Light against Dark, seek step 7
      // against 30, volume step 3 against 10. A setting that Cancel failed to restore therefore
      // shows in the comparison.
      s.theme = core_settings::ThemeChoice::Light;
      s.theme_preset = "rose-red";
      s.seek_step = 7;
      s.volume_step = 3;
      s.eq.preset = core_settings::EqPreset::Rock;
      s.eq.gains = state::preset_gains(core_settings::EqPreset::Rock);
    });
    start();
    window_.emplace(test_app().open_window<Host>({1000, 760}, [](ui::Window& window, ui::App& cx) {
      SettingsDialogSetup setup;
      setup.default_player.check = [] {
        return DefaultPlayerAnswer{DefaultPlayerStatus::NotDefault, true};
      };
      setup.default_player.open = []() -> tl::expected<void, std::string> { return {}; };
      auto dialog = SettingsDialog::create(std::move(setup), window, cx);
      return cx.new_entity<Host>([&](ui::Context<Host>&) { return Host{dialog}; });
    }));
  }

  ui::test::TestWindow<Host>& w() { return *window_; }
  ui::Entity<SettingsDialog> dialog() {
    return w().update([](Host& h, ui::Window&, ui::Context<Host>&) { return h.dialog; });
  }
  const SettingsDialog& state() { return dialog().read(app()); }
  // Runs f inside a window update with the dialog, its window and its context, then moves the test
  // clock on so that work the dialog put off is done before the test looks.
  template <class F> void act(F f) {
    w().update([&](Host& h, ui::Window& window, ui::Context<Host>& cx) {
      h.dialog.update(cx.app(),
                      [&](SettingsDialog& d, SettingsDialog::Cx& dcx) { f(d, window, dcx); });
    });
    test_app().advance_clock(std::chrono::milliseconds(300));
  }
  void open() {
    act([](SettingsDialog& d, ui::Window& window, SettingsDialog::Cx& cx) { d.open(window, cx); });
  }
  const Settings& settings() { return state::SettingsStore::global(app()).read(app()); }
  void click(std::string_view id) {
    w().simulate_click(w().bounds_of(id).center());
    test_app().advance_clock(std::chrono::milliseconds(300));
  }
  // Sets one band by dragging in the chart, which has ten equal columns and a margin of 5 px above
  // and below. Band 1 is pressed at 1.5 tenths of the width, the middle of its column.
  void drag_band(std::size_t band, float gain) {
    const ui::Bounds b = w().bounds_of("eq-chart");
    const float x = b.origin.x + b.size.width / 10 * (static_cast<float>(band) + 0.5f);
    // Gains from -10 to 10 run from bottom to top. A gain of -6 gives 1 - 4/20 = 0.8 of the usable
    // height below the top margin, and 9.5 gives 0.025.
    const float y = b.origin.y + 5 + (1 - (gain + 10) / 20) * (b.size.height - 10);
    w().simulate_mouse_down({x, b.origin.y + 5});
    // Moves 40 px sideways as well: the gain must still go to the band that was pressed, not to
    // one the pointer drifts over.
    w().simulate_mouse_move({x + 40, y}, ui::MouseButton::Left);
    w().simulate_mouse_up({x + 40, y});
  }
  // The curve the engine was given last.
  std::array<float, 10> heard() { return sent<SetEq>().back().gains; }
  // What a change made while the dialog was open does: dark mode, another preset and
  // font, new steps, two bands moved.
  void change_everything() {
    act([](SettingsDialog&, ui::Window&, SettingsDialog::Cx& cx) {
      // These functions write to the app's settings directly, not to a draft in the dialog, so
      // each change is live before OK is pressed.
      general::set_theme_mode(1, cx.app());
      general::set_theme_preset(general::labelled_presets(), 1, cx.app());
      general::set_font(1, cx.app());
      general::set_layout_style(1, cx.app());
      general::on_seek_step_changed(30, cx.app());
      general::on_volume_step_changed(10, cx.app());
    });
    act([](SettingsDialog& d, ui::Window& window, SettingsDialog::Cx& cx) {
      // drag_band looks up the bounds of eq-chart, so the equalizer tab has to be showing first.
      d.select_tab(SettingsTab::Eq, window, cx);
    });
    drag_band(1, -6);
    drag_band(8, 9.5f);
  }

  // Empty until SetUp opens the window, which has to wait for the kit and the player to be ready.
  std::optional<ui::test::TestWindow<Host>> window_;
};

TEST_F(SettingsDialogTest, CancelPutsBackEverySettingAndTheEqualizerHeard) {
  open();
  // settings() returns a reference to the live record, so a copy is needed to compare with later.
  const Settings before = settings();
  const std::array<float, 10> heard_before = heard();
  change_everything();
  // These assertions prove that the changes took hold. Without them, the equality after Cancel
  // would also pass if nothing had ever changed.
  ASSERT_EQ(settings().theme, core_settings::ThemeChoice::Dark);
  ASSERT_FLOAT_EQ(settings().eq.gains[1], -6);
  ASSERT_FLOAT_EQ(settings().eq.gains[8], 9.5f);
  ASSERT_NE(heard(), heard_before);

  click("settings-cancel");
  EXPECT_FALSE(state().is_open());
  EXPECT_EQ(settings(), before);
  EXPECT_EQ(heard(), heard_before);
  // The equalizer panel keeps its own copy of the curve, so it has to be put back along with the
  // stored settings and the engine.
  EXPECT_EQ(state().eq_panel().read(app()).eq(), before.eq);
}

TEST_F(SettingsDialogTest, EscapePutsEverythingBackOneFrameLater) {
  open();
  const Settings before = settings();
  const std::array<float, 10> heard_before = heard();
  change_everything();
  w().simulate_keystrokes("escape");
  // Escape closes the dialog through the kit, and the restore follows afterwards, so the clock
  // must advance before the settings are compared.
  test_app().advance_clock(std::chrono::milliseconds(300));
  EXPECT_FALSE(state().is_open());
  EXPECT_FALSE(state().snapshot().has_value());
  EXPECT_EQ(settings(), before);
  EXPECT_EQ(heard(), heard_before);
}

TEST_F(SettingsDialogTest, OkKeepsTheChangesAndALaterDismissalChangesNothing) {
  open();
  change_everything();
  const Settings changed = settings();
  click("settings-ok");
  EXPECT_FALSE(state().is_open());
  // With the snapshot gone, the Escape below has nothing it could put back.
  EXPECT_FALSE(state().snapshot().has_value());
  w().simulate_keystrokes("escape");
  w().draw();
  EXPECT_EQ(settings(), changed);
}

TEST_F(SettingsDialogTest, OpeningTwiceKeepsTheFirstSnapshotAndEveryOpeningStartsOnGeneral) {
  open();
  act([](SettingsDialog& d, ui::Window& window, SettingsDialog::Cx& cx) {
    d.select_tab(SettingsTab::Library, window, cx);
  });
  const auto first = state().snapshot();
  // Changes the theme while the dialog is open. If the second open() took a new snapshot, it would
  // hold Dark and the original Light would be lost to Cancel.
  act([](SettingsDialog&, ui::Window&, SettingsDialog::Cx& cx) {
    general::set_theme_mode(1, cx.app());
  });
  open();
  EXPECT_EQ(state().snapshot(), first);
  EXPECT_EQ(state().active_tab(), SettingsTab::Library);
  click("settings-ok");

  // A theme changed while closed is part of the next snapshot.
  open();
  EXPECT_EQ(state().active_tab(), SettingsTab::General);
  // OK kept Dark above and dropped the old snapshot, so this opening records Dark, and Cancel
  // returns to Dark rather than to Light.
  EXPECT_EQ(state().snapshot()->theme, core_settings::ThemeChoice::Dark);
  click("settings-cancel");
  EXPECT_EQ(settings().theme, core_settings::ThemeChoice::Dark);
}

TEST_F(SettingsDialogTest, TabKeysMoveFocusAndTabTogetherAndStopAtTheEnds) {
  open();
  // The click puts focus on the first tab, so the key presses below reach the tab list.
  click("settings-tab:0");
  struct Case {
    const char* key;
    SettingsTab tab;
  };
  // Each key starts from the tab the previous one reached. Up on General and down on Library stay
  // where they are instead of wrapping round.
  for (const Case& c : std::vector<Case>{{"up", SettingsTab::General},
                                         {"down", SettingsTab::Eq},
                                         {"shift-down", SettingsTab::Keybindings},
                                         {"end", SettingsTab::Library},
                                         {"down", SettingsTab::Library},
                                         {"home", SettingsTab::General}}) {
    w().simulate_keystrokes(c.key);
    EXPECT_EQ(state().active_tab(), c.tab) << c.key;
    const bool focused = w().update([&](Host& h, ui::Window& window, ui::Context<Host>& cx) {
      // The tab's enum value is the index into the focus handles, so the order of the two must
      // stay the same.
      return h.dialog.read(cx.app()).tab_focus()[static_cast<std::size_t>(c.tab)].is_focused(
          window);
    });
    EXPECT_TRUE(focused) << c.key;
  }
  // The tab area follows the window's height within its bounds.
  for (const auto& [height, area] : std::vector<std::pair<float, float>>{
           {900, 470}, {640, 470}, {400, 230}, {290, 120}, {200, 120}}) {
    // In these cases the area is the height less 170, held between 120 and 470: 400 gives 230, 900
    // stops at 470, and 200 would give 30 but is raised to 120.
    EXPECT_FLOAT_EQ(tab_area_height(height), area) << height;
  }
}

TEST_F(SettingsDialogTest, OkWithAnUnusableTextStaysOpenOnTheKeyTabAndCancelStillReverts) {
  open();
  const Settings before = settings();
  act([](SettingsDialog&, ui::Window&, SettingsDialog::Cx& cx) {
    general::set_theme_mode(1, cx.app());
  });
  act([](SettingsDialog& d, ui::Window& window, SettingsDialog::Cx& cx) {
    // The text is valid JSON but an object, not a list of bindings, so OK must refuse it.
    d.keybindings_panel().read(cx.app()).textarea().update(
        cx.app(), [&](auto& area, auto& acx) { area.set_value("{}", window, acx); });
  });
  click("settings-ok");
  EXPECT_TRUE(state().is_open());
  EXPECT_EQ(state().active_tab(), SettingsTab::Keybindings);
  // The refused OK neither reverts the theme nor drops the snapshot, which is why Cancel can still
  // restore everything.
  EXPECT_EQ(settings().theme, core_settings::ThemeChoice::Dark);
  click("settings-cancel");
  EXPECT_EQ(settings(), before);
}

TEST_F(SettingsDialogTest, OkStoresARebindingAndTheDefaultsClearTheCustomList) {
  open();
  std::vector<core_settings::KeyBinding> rebound = tembro_core::keymap::default_bindings();
  rebound[5].key = "ctrl+n"; // next_track
  act([&](SettingsDialog& d, ui::Window& window, SettingsDialog::Cx& cx) {
    d.keybindings_panel().read(cx.app()).textarea().update(cx.app(), [&](auto& area, auto& acx) {
      // The list goes in as text, so OK has to parse it back, and the comparison below covers the
      // whole round trip.
      area.set_value(tembro_core::keymap::bindings_to_json(rebound), window, acx);
    });
  });
  click("settings-ok");
  EXPECT_FALSE(state().is_open());
  EXPECT_EQ(settings().custom_keybindings, rebound);

  // A cancelled edit stores nothing; the next opening shows the stored list.
  open();
  act([&](SettingsDialog& d, ui::Window& window, SettingsDialog::Cx& cx) {
    d.keybindings_panel().read(cx.app()).textarea().update(
        cx.app(), [&](auto& area, auto& acx) { area.set_value("[]", window, acx); });
  });
  click("settings-cancel");
  EXPECT_EQ(settings().custom_keybindings, rebound);

  open();
  // Opening fills the panel from the stored list, so the cancelled "[]" does not linger in it.
  EXPECT_EQ(state().keybindings_panel().read(app()).bindings(), rebound);
  click("settings-tab:2");
  click("settings-keys-reset");
  click("settings-ok");
  // Resetting stores no list at all, rather than a copy of the defaults.
  EXPECT_FALSE(settings().custom_keybindings.has_value());
}

} // namespace
} // namespace tembro::views::settings::dialog
