// Pictures of the dialogs in the light and dark themes, rendered by the headless GL
// renderer with real fonts. Each is written as dialogs_<name>_<theme>.png in the working
// folder; the checks read the panel against the dimmed backdrop.
#include <tembro/views/dialogs/playlist.hpp>
#include <tembro/views/dialogs/save_as.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <audio_fixtures.hpp>
#include <base/testing/temp_dir.hpp>
#include <kelvane/icon.hpp>
#include <kelvane/init.hpp>
#include <kelvane/field/input.hpp>
#include <kelvane/theme/theme.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <ui/test/pixels.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace tembro::views {
namespace {

// Root view of the test window. The dialog is held as a type-erased view, so one host can show
// either dialog type, and it stays empty until a test fills it. The root is painted in the current
// theme's surface colour, so the window around the panel has a known background.
struct Host {
  std::optional<ui::AnyView> dialog;
  ui::Div render(ui::Window&, ui::Context<Host>& cx) {
    ui::Div root = ui::div().size_full().bg(kelvane::theme::Theme::global(cx.app()).colors.surface);
    if (dialog) root.child(*dialog);
    return root;
  }
};

// Owns the window and the temporary folder for one test. A test puts a dialog into the host,
// brings it to the wanted state, then calls shoot, which may be called again after a further
// change.
class DialogScreens : public ::testing::Test {
 protected:
  static ui::test::TestOptions options() {
    ui::test::TestOptions o;
    o.text = ui::TextMode::Real;
    o.reduced_motion = true;
    return o;
  }
  // The comma expression puts the setup in order inside the initializer: the icon source and the
  // library are set up before the window opens, and only the last operand, the window, initializes
  // the member.
  DialogScreens()
      : app(options()),
        window((app.set_asset_source(kelvane::icon::asset_source()), kelvane::init(app.cx()),
                app.open_window<Host>({1000, 820}, [](ui::Window&, ui::App& cx) {
                  return cx.new_entity<Host>([](ui::Context<Host>&) { return Host{}; });
                }))) {}

  // Both themes; the panel's centre must differ from the backdrop's corner.
  void shoot(const std::string& name) {
    // Light comes first, dark second, and the dialog keeps its state between them. The theme stays
    // dark afterwards, until another call sets it again.
    for (const bool dark : {false, true}) {
      kelvane::theme::ThemeOverrides mode;
      mode.mode = dark ? kelvane::theme::ThemeMode::Dark : kelvane::theme::ThemeMode::Light;
      kelvane::theme::Theme::update_config(mode, app.cx());
      // Virtual time, not a real wait: it lets timed work after the theme change run before the
      // pixels are read.
      app.advance_clock(std::chrono::milliseconds(400));
      const ui::test::Pixels pixels =
          window.read_pixels(kelvane::theme::Theme::global(app.cx()).colors.surface);
      // For example, "save_as" gives dialogs_save_as_light.png and dialogs_save_as_dark.png. A
      // name used twice would overwrite the earlier pictures.
      const std::string file = "dialogs_" + name + (dark ? "_dark" : "_light") + ".png";
      EXPECT_TRUE(ui::test::write_png(pixels, file)) << file;
      // Pixels lie row by row, four bytes each, and the fourth byte is left out of the comparison.
      // In a picture 1000 wide, (4, 4) starts at byte (4 * 1000 + 4) * 4 = 16016.
      const auto at = [&](std::uint32_t x, std::uint32_t y) {
        const std::size_t i = (static_cast<std::size_t>(y) * pixels.width + x) * 4;
        return std::array<int, 3>{pixels.rgba8[i], pixels.rgba8[i + 1], pixels.rgba8[i + 2]};
      };
      EXPECT_NE(at(pixels.width / 2, pixels.height / 2), at(4, 4)) << file << ": no panel drawn";
    }
  }

  // Declaration order matters: the window is built from the app, so the app must come before it.
  // Destruction runs the other way, so the folder with the songs goes last.
  base::testing::TempDir dir;
  ui::test::TestApp app;
  ui::test::TestWindow<Host> window;
};

TEST_F(DialogScreens, SaveAsWithAClipAndARingtoneWarning) {
  UI_SKIP_WITHOUT_GL();
  const std::filesystem::path song = dir.path() / "A rather long song title.ogg";
  ASSERT_TRUE(tembro_audio::test::make_tone(song, {.seconds = 75.0}));
  window.update([&](Host& host, ui::Window& w, ui::Context<Host>& cx) {
    auto dialog = dialogs::save_as::SaveAsDialog::create(std::nullopt, {}, w, cx.app());
    host.dialog = dialog;
    dialog.update(cx.app(),
                  [&](dialogs::save_as::SaveAsDialog& d, dialogs::save_as::SaveAsDialog::Cx& dcx) {
                    d.open_for_song(tembro_core::queue::SongRef::external(song), w, dcx);
                  });
  });
  // Opening only starts the probe of the song. Until it lands the dialog ignores typed times, so
  // the edits below must come after this.
  app.run_until_parked();
  window.update([&](Host& host, ui::Window&, ui::Context<Host>& cx) {
    host.dialog->downcast<dialogs::save_as::SaveAsDialog>()->update(
        cx.app(), [](dialogs::save_as::SaveAsDialog& d, dialogs::save_as::SaveAsDialog::Cx& dcx) {
          d.on_format_changed(2, dcx);
          // The end still stands at the song's end, about 1:15, so the clip is about 65 s long.
          d.apply_time_text(dialogs::save_as::SaveAsDialog::Bound::Start, "0:10", dcx);
        });
  });
  shoot("save_as");
  // The fields take the panel's width, not their text's.
  EXPECT_GE(window.bounds_of("save-as-name").size.width, 380.0f);
}

// After a save from a song cut short on disk, the warning line under the form.
// A time error under the end field, on one line beside the length, and the name's.
TEST_F(DialogScreens, SaveAsWithFieldErrors) {
  UI_SKIP_WITHOUT_GL();
  const std::filesystem::path song = dir.path() / "Song.wav";
  ASSERT_TRUE(tembro_audio::test::make_tone(song, {.seconds = 5.0}));
  window.update([&](Host& host, ui::Window& w, ui::Context<Host>& cx) {
    auto dialog = dialogs::save_as::SaveAsDialog::create(std::nullopt, {}, w, cx.app());
    host.dialog = dialog;
    dialog.update(cx.app(),
                  [&](dialogs::save_as::SaveAsDialog& d, dialogs::save_as::SaveAsDialog::Cx& dcx) {
                    d.open_for_song(tembro_core::queue::SongRef::external(song), w, dcx);
                  });
  });
  app.run_until_parked();
  window.update([&](Host& host, ui::Window&, ui::Context<Host>& cx) {
    host.dialog->downcast<dialogs::save_as::SaveAsDialog>()->update(
        cx.app(), [](dialogs::save_as::SaveAsDialog& d, dialogs::save_as::SaveAsDialog::Cx& dcx) {
          // The letter makes the text unreadable as a time, which puts the error under the end
          // field.
          d.apply_time_text(dialogs::save_as::SaveAsDialog::Bound::End, "0:9x", dcx);
          // The error is set on the field directly, so the picture needs neither an export nor a
          // file already in the way.
          d.name_field().update(dcx.app(), [](kelvane::field::input::TextField& f,
                                              ui::Context<kelvane::field::input::TextField>& fcx) {
            f.set_error(ui::SharedString(tembro_core::i18n::t("save_as.error.exists")), fcx);
          });
        });
  });
  shoot("save_as_errors");
  window.update([&](Host& host, ui::Window&, ui::Context<Host>& cx) {
    host.dialog->downcast<dialogs::save_as::SaveAsDialog>()->update(
        cx.app(), [](dialogs::save_as::SaveAsDialog& d, dialogs::save_as::SaveAsDialog::Cx& dcx) {
          // The end field's error is still there from the step before, so this picture shows both
          // time errors at once.
          d.apply_time_text(dialogs::save_as::SaveAsDialog::Bound::Start, "x", dcx);
        });
  });
  shoot("save_as_both_times");
}

TEST_F(DialogScreens, SaveAsAfterADamagedSong) {
  UI_SKIP_WITHOUT_GL();
  const std::filesystem::path song = dir.path() / "A rather long song title.flac";
  ASSERT_TRUE(tembro_audio::test::make_tone(song, {.seconds = 30.0}));
  std::vector<unsigned char> bytes = tembro_audio::test::read_bytes(song);
  // Keeps the first two fifths of the bytes, so 1000 would become 400. The header at the front
  // survives and still states the full length, while the audio behind it stops early.
  bytes.resize(bytes.size() * 2 / 5);
  tembro_audio::test::write_bytes(song, bytes);
  // A typed handle kept beside the host's erased one, so the later steps and the polling loop need
  // no downcast.
  std::optional<ui::Entity<dialogs::save_as::SaveAsDialog>> entity;
  window.update([&](Host& host, ui::Window& w, ui::Context<Host>& cx) {
    entity = dialogs::save_as::SaveAsDialog::create(std::nullopt, {}, w, cx.app());
    host.dialog = *entity;
    entity->update(cx.app(),
                   [&](dialogs::save_as::SaveAsDialog& d, dialogs::save_as::SaveAsDialog::Cx& dcx) {
                     d.open_for_song(tembro_core::queue::SongRef::external(song), w, dcx);
                   });
  });
  app.run_until_parked();
  window.update([&](Host&, ui::Window& w, ui::Context<Host>& cx) {
    entity->update(cx.app(),
                   [&](dialogs::save_as::SaveAsDialog& d, dialogs::save_as::SaveAsDialog::Cx& dcx) {
                     d.on_format_changed(1, dcx);
                     // Only starts the export, in the format chosen just above. The outcome is
                     // picked up later by polling.
                     d.save(w, dcx);
                   });
  });
  // The export runs on its own thread; the dialog polls it on the virtual clock.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // The deadline is in real time because the export thread does not follow the virtual clock. Each
  // turn moves that clock by 100 ms so that the dialog polls, then yields to let the worker run.
  while (entity->read(app.cx()).exporting() && std::chrono::steady_clock::now() < deadline) {
    app.advance_clock(std::chrono::milliseconds(100));
    std::this_thread::yield();
  }
  // Also catches a loop that ran out of time: without an outcome there is no warning, and the test
  // stops before taking a picture.
  ASSERT_TRUE(entity->read(app.cx()).save_warning().has_value());
  shoot("save_as_damaged");
}

TEST_F(DialogScreens, PlaylistDialog) {
  UI_SKIP_WITHOUT_GL();
  window.update([&](Host& host, ui::Window& w, ui::Context<Host>& cx) {
    auto dialog = dialogs::playlist::PlaylistDialog::create({}, w, cx.app());
    host.dialog = dialog;
    dialog.update(cx.app(), [&](dialogs::playlist::PlaylistDialog& d,
                                dialogs::playlist::PlaylistDialog::Cx& dcx) {
      // No song is probed here, so the picture is taken straight after opening, with only the
      // clock advance inside shoot.
      d.open(std::nullopt, w, dcx);
    });
  });
  shoot("playlist");
}

} // namespace
} // namespace tembro::views
