// Pictures of every tab of the settings dialog in light and dark mode, drawn with the
// real fonts through the headless renderer, written beside the test program as
// settings_<tab>_<mode>.png. The test checks that each picture shows the dialog on its
// tab; what it looks like is for a person to judge.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kelvane/icon.hpp>
#include <kelvane/init.hpp>
#include <kelvane/theme/theme.hpp>
#include <tembro/views/settings/dialog.hpp>
#include <tembro_core/i18n/language.hpp>
#include <tembro_library/actor/library.hpp>
#include <ui/test/pixels.hpp>
#include <ui/test/scene_matchers.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

#include "audio_fixtures.hpp"
#include "player_fixture.hpp"

namespace tembro::views::settings::dialog {
namespace {

namespace fs = std::filesystem;
using tembro::library_ctl::LibraryCtl;
using ui::test::HasText;

// Answers the library's folder prompt with a path fixed at construction, so an import can run with
// nobody to choose.
class OneFolderPicker : public tembro::library_ctl::PathPicker {
 public:
  explicit OneFolderPicker(fs::path folder) : folder_(std::move(folder)) {}
  // There is nothing to await, and the flag is ignored. folder_ is copied into the result, so a
  // second pick would get the same folder.
  ui::Task<std::optional<fs::path>> pick(bool, ui::AsyncApp) override { co_return folder_; }

 private:
  fs::path folder_;
};

// Root view of the test window. It keeps the dialog's handle so that the test can reach the dialog
// through the window.
struct Host {
  ui::Entity<SettingsDialog> dialog;
  ui::Div render(ui::Window&, ui::Context<Host>& cx) {
    // The surface colour is looked up at each render, so a mode switched between shots reaches the
    // background too.
    return std::move(ui::div()
                         .size_full()
                         .bg(kelvane::theme::Theme::global(cx.app()).colors.surface)
                         .child(dialog));
  }
};

ui::test::TestOptions real_text() {
  ui::test::TestOptions options;
  options.text = ui::TextMode::Real;
  return options;
}

TEST(SettingsScreenshots, EveryTabInLightAndDark) {
  UI_SKIP_WITHOUT_GL();
  // The texts looked for in the shots are English literals, so the language is fixed before
  // anything is drawn.
  tembro_core::i18n::current_language.store(tembro_core::i18n::Language::English);
  // Declared before the library and the app, so it is destroyed after both of them.
  tembro_audio::test::TempDir dir;
  auto opened = tembro_library::actor::Library::open(dir / "library.db", std::nullopt, nullptr);
  ASSERT_TRUE(opened.has_value());
  tembro_library::actor::Library library = std::move(*opened);
  const fs::path music = dir / "Music" / "Albums";
  fs::create_directories(music);
  fs::copy_file(player::test::shared_tone("shot"), music / "song.flac");

  ui::test::TestApp app(real_text());
  app.set_asset_source(kelvane::icon::asset_source());
  kelvane::init(app.cx());
  // No saver is handed over, so the theme changes made below have no settings file to go to.
  tembro::state::SettingsStore::install(app.cx(), tembro_core::settings::Settings{}, std::nullopt);
  tembro::library_ctl::LibraryCtlSetup ctl_setup;
  ctl_setup.library = library;
  ctl_setup.picker = std::make_shared<OneFolderPicker>(music);
  ui::Entity<LibraryCtl> ctl = LibraryCtl::create(app.cx(), std::move(ctl_setup));
  // Importing the folder is what gives the Library tab a row to show and a Remove button to press.
  ctl.update(app.cx(), [](LibraryCtl& c, LibraryCtl::Cx& cx) { c.pick_folder_to_import(cx); });
  ASSERT_TRUE(
      app.run_until([&] { return !ctl.read(app.cx()).importing(); }, std::chrono::seconds(60)));

  auto w = app.open_window<Host>({1000, 760}, [&](ui::Window& window, ui::App& cx) {
    SettingsDialogSetup setup;
    // A fixed answer keeps the Default player section the same whatever player the machine uses.
    setup.default_player.check = [] {
      return default_player::DefaultPlayerAnswer{default_player::DefaultPlayerStatus::NotDefault,
                                                 true};
    };
    setup.default_player.open = []() -> tl::expected<void, std::string> { return {}; };
    // Captured by value, because the setup is moved into the dialog and its callbacks can run
    // after this lambda has returned.
    setup.library_ctl = [ctl](ui::App&) { return std::optional(ctl); };
    setup.library = [library](ui::App&) { return std::optional(library); };
    auto dialog = SettingsDialog::create(std::move(setup), window, cx);
    return cx.new_entity<Host>([&](ui::Context<Host>&) { return Host{dialog}; });
  });
  // Runs f on the dialog inside its window, then moves the test clock on by half a second once the
  // update is over, so timed changes can progress.
  auto act = [&](auto f) {
    w.update([&](Host& h, ui::Window& window, ui::Context<Host>& cx) {
      h.dialog.update(cx.app(),
                      [&](SettingsDialog& d, SettingsDialog::Cx& dcx) { f(d, window, dcx); });
    });
    app.advance_clock(std::chrono::milliseconds(500));
  };
  act([](SettingsDialog& d, ui::Window& window, SettingsDialog::Cx& cx) { d.open(window, cx); });
  // The folder list arrives some time after the dialog opens. Without this wait the Library shot
  // could lack the row whose Remove is clicked below.
  ASSERT_TRUE(app.run_until(
      [&] {
        const auto& roots = w.update([](Host& h, ui::Window&, ui::Context<Host>& cx) {
          return h.dialog.read(cx.app()).roots_panel().read(cx.app()).roots();
        });
        return roots.kind == roots::RootsState::Kind::Loaded && !roots.roots.empty();
      },
      std::chrono::seconds(30)));

  struct Shot {
    SettingsTab tab;
    const char* name;
    const char* shows;
  };
  // General comes twice, and general_lower must follow general because it scrolls the page that
  // was just pictured.
  const std::vector<Shot> shots{{SettingsTab::General, "general", "Color theme"},
                                {SettingsTab::General, "general_lower", "Default player"},
                                {SettingsTab::Eq, "eq", "Bass boost"},
                                {SettingsTab::Keybindings, "keys", "Available commands"},
                                {SettingsTab::Library, "library", "Music folders"}};
  const fs::path out = fs::read_symlink("/proc/self/exe").parent_path();
  // One dialog serves both passes and light goes first. The edits guarded by !dark are made once
  // and are not repeated for the dark pictures.
  for (const bool dark : {false, true}) {
    kelvane::theme::ThemeOverrides mode;
    mode.mode = dark ? kelvane::theme::ThemeMode::Dark : kelvane::theme::ThemeMode::Light;
    kelvane::theme::Theme::update_config(mode, app.cx());
    // What the shell's appearance observer does with the stored mode.
    tembro::state::SettingsStore::update(app.cx(), [dark](tembro_core::settings::Settings& s) {
      s.theme = dark ? tembro_core::settings::ThemeChoice::Dark
                     : tembro_core::settings::ThemeChoice::Light;
    });
    for (const Shot& shot : shots) {
      act([&](SettingsDialog& d, ui::Window& window, SettingsDialog::Cx& cx) {
        d.select_tab(shot.tab, window, cx);
      });
      if (shot.tab == SettingsTab::Eq && !dark) {
        // Two bands dragged and a boost, as a user leaves them.
        const ui::Bounds chart = w.bounds_of("eq-chart");
        for (const auto& [band, y] : std::vector<std::pair<int, float>>{{1, 0.25f}, {7, 0.7f}}) {
          // The chart is taken as ten equal columns counted from 0, and the half aims at a
          // column's middle: at a width of 600, band 1 is pressed 90 from the left edge and band 7
          // at 450.
          const float x = chart.origin.x + chart.size.width / 10 * (band + 0.5f);
          w.simulate_mouse_down({x, chart.origin.y + chart.size.height * y});
          w.simulate_mouse_up({x, chart.origin.y + chart.size.height * y});
        }
        const ui::Bounds boost = w.bounds_of("eq-bass-boost");
        w.simulate_click({boost.origin.x + boost.size.width * 0.6f, boost.center().y});
        // Takes the pointer off the slider so that it is not pictured hovered.
        w.simulate_mouse_move({5, 5});
      }
      if (shot.tab == SettingsTab::Keybindings && !dark) {
        act([](SettingsDialog& d, ui::Window& window, SettingsDialog::Cx& cx) {
          d.keybindings_panel().read(cx.app()).textarea().update(cx.app(), [&](auto& area,
                                                                               auto& acx) {
            // Both entries use ctrl+k for different commands, so confirm meets a conflict. The
            // later shots use this same dialog, so it has to stay open.
            area.set_value("[\n  {\"key\": \"ctrl+k\", \"command\": \"open_search\"},\n  {\"key\": "
                           "\"ctrl+k\", \"command\": \"next_track\"}\n]",
                           window, acx);
          });
          d.confirm(window, cx);
        });
      }
      // Told apart by name, since both General shots have the same tab. It runs in both modes.
      if (std::string_view(shot.name) == "general_lower") {
        const ui::Point over = w.bounds_of("settings-theme-mode").center();
        // The pointer is put over the page's content first, so the wheel scrolls that page; the
        // negative delta brings its lower part into view.
        w.simulate_mouse_move(over);
        w.simulate_scroll(over, ui::ScrollDelta{ui::ScrollDelta::Unit::Pixels, {0, -600}});
      }
      if (shot.tab == SettingsTab::Library && !dark) {
        // One press only asks for confirmation, so the folder stays in the list.
        w.simulate_click(w.bounds_of("settings-root-remove:0").center());
      }
      // The clicks, scrolling and edits above came after the clock step in act, so they get their
      // own half second before the frame is drawn and read.
      app.advance_clock(std::chrono::milliseconds(500));
      w.draw();
      // An expectation rather than an assertion, so one wrong tab does not stop the remaining
      // pictures from being written.
      EXPECT_THAT(w.scene(), HasText(shot.shows)) << shot.name;
      const ui::test::Pixels pixels =
          w.read_pixels(kelvane::theme::Theme::global(app.cx()).colors.surface);
      const fs::path file =
          out / ("settings_" + std::string(shot.name) + (dark ? "_dark" : "_light") + ".png");
      EXPECT_TRUE(ui::test::write_png(pixels, file)) << file;
    }
  }
}

} // namespace
} // namespace tembro::views::settings::dialog
