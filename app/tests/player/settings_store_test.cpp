// The settings update: edit, clamp, notify after the caller's update, save the whole
// record; and the audio edits that run on it.
#include <tembro/state/settings_store.hpp>

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include <ui/test/test_app.hpp>

#include "audio_fixtures.hpp"

namespace tembro::state {
namespace {

using namespace std::chrono_literals;
namespace settings = tembro_core::settings;
using settings::EqPreset;
using settings::Settings;
using Gains = std::array<float, settings::kEqBands>;

// Counts how often the settings entity notifies its observers, which is how the tests below tell a
// loud update from a quiet one. The fixture installs the store, with or without a saver, then
// creates this watcher on the store's settings entity and lets the loop settle. Tests edit through
// SettingsStore::update or update_quietly, run the loop until it is idle, and compare the count,
// the record in memory and the file read back. The edits themselves are checked separately at the
// end as plain functions on a Settings value, with no app or store involved.
struct Watcher {
  int notified = 0;
  ui::Subscription subscription;
};

class SettingsStoreTest : public testing::Test {
 protected:
  void install(bool with_saver) {
    // Stays empty when no saver is wanted, which is the store's way of keeping changes in memory
    // only.
    std::optional<settings::JsonSaver> saver;
    if (with_saver) {
      auto spawned = settings::JsonSaver::spawn(file_, 1ms);
      ASSERT_TRUE(spawned);
      saver.emplace(std::move(*spawned));
    }
    SettingsStore::install(app(), Settings{}, std::move(saver));
    // The watcher looks up the global store while it is built, so the store has to be installed
    // first.
    watcher_.emplace(app().new_entity<Watcher>([&](ui::Context<Watcher>& cx) {
      Watcher w;
      w.subscription = cx.observe(SettingsStore::global(app()).settings(),
                                  [](Watcher& w, auto, ui::Context<Watcher>&) { ++w.notified; });
      return w;
    }));
    // Finishes the work of setting up, so that the counts begin from a settled state.
    t_.run_until_parked();
  }

  ui::App& app() { return t_.cx(); }
  const Settings& record() { return SettingsStore::global(app()).read(app()); }
  int notified() { return watcher_->read(app()).notified; }
  // Drops the store, whose saver writes what is pending as it goes; the file read back.
  Settings saved() {
    // After this the store is gone: record() must not be called again, and a test that needs the
    // record copies it beforehand.
    app().remove_global<SettingsStore>();
    t_.run_until_parked();
    return Settings::load_from(file_);
  }

  // Members are destroyed from the last to the first: the watcher goes before the app it lives in,
  // and the app with its store before the directory the saver writes to. file_ is built from dir_,
  // so it has to follow it.
  tembro_audio::test::TempDir dir_;
  std::filesystem::path file_ = dir_ / "settings.json";
  ui::test::TestApp t_;
  std::optional<ui::Entity<Watcher>> watcher_;
};

TEST_F(SettingsStoreTest, AnUpdateNotifiesAfterTheCallersUpdateAndSavesTheWholeRecord) {
  install(true);
  // The caller is itself inside an update, as the player is.
  watcher_->update(app(), [&](Watcher& w, ui::Context<Watcher>&) {
    SettingsStore::update(app(), store_volume(30));
    // The bands are numbered 0 to 9, so index 10 is outside and the edit leaves the record as it
    // was.
    SettingsStore::update(app(), store_band_gain(10, 5.0f)); // changes nothing, still a write
    EXPECT_EQ(record().volume, 30);                          // the change is in at once
    EXPECT_EQ(w.notified, 0);                                // the observers wait
  });
  t_.run_until_parked();
  EXPECT_EQ(notified(), 1); // two notifications before the flush coalesce
  // A copy, and taken now, because saved() removes the store that record() reads from.
  const Settings expected = record();
  EXPECT_EQ(saved(), expected);
}

TEST_F(SettingsStoreTest, AQuietUpdateWritesButNotifiesNobody) {
  install(true);
  // Meant for changes that nobody needs to redraw for: the saver gets the record, but the count
  // stays at zero.
  SettingsStore::update_quietly(app(), [](Settings& s) {
    s.window = settings::WindowPlacement{10, 20, 800, 600, false, std::nullopt};
  });
  t_.run_until_parked();
  EXPECT_EQ(notified(), 0);
  ASSERT_TRUE(saved().window);
}

TEST_F(SettingsStoreTest, WithoutASaverChangesStayInMemory) {
  install(false);
  SettingsStore::update(app(), store_volume(12));
  t_.run_until_parked();
  EXPECT_EQ(record().volume, 12);
  EXPECT_EQ(notified(), 1);
  EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(SettingsStoreTest, EveryEditIsClampedBySanitizeToo) {
  install(false);
  // The edit is a bare lambda that skips the store_ functions and their own limits, so the
  // clamping seen here comes from the update: 250 becomes 100, 40 becomes 10 and a step of 0
  // becomes 1.
  SettingsStore::update(app(), [](Settings& s) {
    s.volume = 250;
    s.eq.gains[0] = 40.0f;
    s.volume_step = 0;
  });
  EXPECT_EQ(record().volume, 100);
  EXPECT_EQ(record().eq.gains[0], 10.0f);
  EXPECT_EQ(record().volume_step, 1);
}

// Each row runs its edit on one copy of `before` and its expected changes on another, then
// compares the whole records. A field that an edit touches without the row saying so therefore
// fails the test too.
TEST(AudioEdits, EachWritesWhatItsRuleSays) {
  // The gains differ from band to band and from the custom set, so a wrong index or a copy in the
  // wrong direction shows up.
  const Gains some = {1, 2, 3, 4, 5, 6, 7, 8, 9, -9};
  const Gains custom = {-1, -1, -1, -1, -1, 2, 2, 2, 2, 2};
  auto with = [&](EqPreset preset) {
    Settings s;
    s.eq.gains = some;
    s.eq.custom_gains = custom;
    s.eq.preset = preset;
    return s;
  };
  struct Case {
    const char* name;
    Settings before;
    std::function<SettingsEdit()> edit;
    std::function<void(Settings&)> expect; // the changes the edit should make to `before`
  };
  const float nan = std::nanf("");
  const Case cases[] = {
      {"band gain clamped, preset custom, gains copied", with(EqPreset::Rock),
       [] { return store_band_gain(3, 12.5f); },
       [&](Settings& s) {
         // 12.5 is cut to the upper limit of 10. The custom gains are copied after that, so they
         // hold the clamped value and also the other nine bands of the former preset.
         s.eq.gains[3] = 10.0f;
         s.eq.preset = EqPreset::Custom;
         s.eq.custom_gains = s.eq.gains;
       }},
      {"band gain not a number", with(EqPreset::Custom), [&] { return store_band_gain(2, nan); },
       [&](Settings& s) {
         // A value that is not a number becomes 0, since it can be neither compared with the
         // limits nor stored usefully.
         s.eq.gains[2] = 0.0f;
         s.eq.custom_gains = s.eq.gains;
       }},
      {"band index out of range", with(EqPreset::Rock), [] { return store_band_gain(10, 3.0f); },
       [](Settings&) {}},
      {"boost keeps a bass preset", with(EqPreset::BassStrong),
       [] { return store_bass_boost(7.0f); }, [](Settings& s) { s.eq.bass_boost = 7.0f; }},
      {"boost turns flat into custom", with(EqPreset::Flat), [] { return store_bass_boost(7.0f); },
       [&](Settings& s) {
         // The gains stay as they are; changing the boost turns Flat into Custom, and the gains in
         // force overwrite the custom set kept until then.
         s.eq.bass_boost = 7.0f;
         s.eq.preset = EqPreset::Custom;
         s.eq.custom_gains = some;
       }},
      {"boost below the range", with(EqPreset::Custom), [] { return store_bass_boost(-2.0f); },
       [](Settings& s) { s.eq.bass_boost = 0.0f; }},
      {"boost above the range", with(EqPreset::Custom), [] { return store_bass_boost(15.0f); },
       [](Settings& s) { s.eq.bass_boost = 10.0f; }},
      {"preset takes its gains", with(EqPreset::Custom),
       [] { return store_eq_preset(EqPreset::Vocal); },
       [](Settings& s) {
         // The custom gains are left out here on purpose of the rule: they must survive a visit to
         // a preset so that Custom can bring them back.
         s.eq.preset = EqPreset::Vocal;
         s.eq.gains = {-3, -2, -1, 1, 3, 4, 3, 2, 1, 0};
       }},
      {"custom preset takes the custom gains", with(EqPreset::Pop),
       [] { return store_eq_preset(EqPreset::Custom); },
       [&](Settings& s) {
         // The way back: the stored custom gains become the gains in force, and the stored set is
         // unchanged.
         s.eq.preset = EqPreset::Custom;
         s.eq.gains = custom;
       }},
      {"volume 0 leaves the mute alone",
       [] {
         // A muted record with a remembered volume of 40; setting the volume to 0 must keep both,
         // or unmuting would have nothing to return to.
         Settings s;
         s.is_muted = true;
         s.volume_before_mute = 40;
         return s;
       }(),
       [] { return store_volume(0); }, [](Settings& s) { s.volume = 0; }},
      {"a volume ends the mute",
       [] {
         Settings s;
         s.volume = 0;
         s.is_muted = true;
         s.volume_before_mute = 40;
         return s;
       }(),
       [] { return store_volume(30); },
       [](Settings& s) {
         // A volume above 0 ends the mute and forgets the remembered 40, as the new value takes
         // its place.
         s.volume = 30;
         s.is_muted = false;
         s.volume_before_mute.reset();
       }},
      {"volume and mute as given", Settings{}, [] { return store_volume_and_mute(0, true, 75); },
       [](Settings& s) {
         // All three fields are taken from the arguments, with no rule deriving one from another.
         s.volume = 0;
         s.is_muted = true;
         s.volume_before_mute = 75;
       }},
  };
  for (const Case& c : cases) {
    // Names the row in the failure message, since all rows share the same EXPECT line.
    SCOPED_TRACE(c.name);
    Settings actual = c.before;
    c.edit()(actual);
    Settings expected = c.before;
    c.expect(expected);
    EXPECT_EQ(actual, expected);
  }
}

} // namespace
} // namespace tembro::state
