// The build's quit hook: a settings change still inside the saver's interval is on disk
// while the quit is still going, before any global is released (the release would write
// it too, but later than anything else that runs at quit may look).
#include <tembro/app/main_window.hpp>

#include <chrono>
#include <optional>

#include <gtest/gtest.h>

#include <base/testing/temp_dir.hpp>
#include <tembro/state/settings_store.hpp>
#include <ui/test/test_app.hpp>

namespace tembro::app {
namespace {

using namespace std::chrono_literals;
namespace settings = tembro_core::settings;

TEST(QuitHook, ASettingsChangeIsOnDiskBeforeTheQuitReleasesAnything) {
  base::testing::TempDir dir("tembro-quit");
  const std::filesystem::path file = dir.path() / "settings.json";
  ui::test::TestApp t;
  ui::App& app = t.cx();
  // An interval no run of this test outlasts: only the quit can write.
  auto saver = settings::JsonSaver::spawn(file, 1h);
  ASSERT_TRUE(saver);
  state::SettingsStore::install(app, settings::Settings{}, std::move(*saver));
  write_settings_at_quit(app);

  // What a hook that runs after the build's finds on disk, and whether the store is there.
  std::optional<settings::ThemeChoice> on_disk;
  bool store_held = false;
  ui::Subscription later = app.on_app_quit([&](ui::App& a) -> ui::Task<void> {
    store_held = a.has_global<state::SettingsStore>();
    if (std::filesystem::exists(file)) on_disk = settings::Settings::load_from(file).theme;
    co_return;
  });

  state::SettingsStore::update(app, [](settings::Settings& s) {
    s.theme = settings::ThemeChoice::Light;
  });
  t.run_until_parked();
  ASSERT_FALSE(std::filesystem::exists(file)) << "the saver wrote before its interval";

  app.quit();
  t.run_until_parked();
  EXPECT_TRUE(t.has_quit());
  EXPECT_TRUE(store_held);
  EXPECT_EQ(on_disk, settings::ThemeChoice::Light) << "the change was not written at quit";
}

} // namespace
} // namespace tembro::app
