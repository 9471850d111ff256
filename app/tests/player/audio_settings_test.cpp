// Volume, mute and the equalizer: each edit goes through the settings, and the engine
// gets only the values that changed.
#include <tembro/player/player.hpp>

#include <functional>

#include <gtest/gtest.h>

#include "player_fixture.hpp"

namespace tembro::player::test {
namespace {

using Cx = Player::Cx;
using Gains = std::array<float, 10>;
using tembro_core::settings::EqPreset;
using tembro_core::settings::Settings;
using SetVolume = EngineCommand::SetVolume;
using SetMuted = EngineCommand::SetMuted;
using SetEq = EngineCommand::SetEq;

class AudioSettings : public PlayerFixture {
 protected:
  // Looks the store up on every call, so the checks after an edit see what was stored and not a
  // value the player keeps.
  const Settings& settings() { return state::SettingsStore::global(app()).read(app()); }
};

// The settings are edited before start, so the player finds them in place and sends volume, mute
// and equalizer in that order. The volume goes out as 40 / 100 = 0.4 even though the user is
// muted.
TEST_F(AudioSettings, StartSendsTheUsersValuesOnceEach) {
  state::SettingsStore::update(app(), [](Settings& s) {
    s.volume = 40;
    s.is_muted = true;
    s.eq.gains[5] = 3.0f;
    // The boost reaches bands 0 to 3 in shares of 1, 0.8, 0.5 and 0.2, so 10 adds 10, 8, 5 and 2.
    // Band 5 lies above them and keeps its 3.
    s.eq.bass_boost = 10.0f;
  });
  start();
  ASSERT_EQ(sent_count(), 3u);
  EXPECT_EQ(std::get<SetVolume>(command(0)).volume, 0.4f);
  EXPECT_TRUE(std::get<SetMuted>(command(1)).muted);
  // The boost is folded into the four lowest bands and the sum clamped.
  EXPECT_EQ(std::get<SetEq>(command(2)).gains, (Gains{10, 8, 5, 2, 0, 3, 0, 0, 0, 0}));
}

// The steps share one player and build on each other, so their order matters: the boost of 5 from
// the first step is still part of the gains in the preset step.
TEST_F(AudioSettings, OnlyTheValuesThatChangedReachTheEngine) {
  start();
  struct Step {
    const char* name;
    std::function<void(Player&, Cx&)> edit;
    std::optional<float> volume; // the SetVolume sent, if any
    std::optional<bool> muted;   // the SetMuted sent, if any
    std::optional<Gains> eq;     // the SetEq sent, if any
  };
  // Muting sends volume 0 along with the flag, and moving the slider while muted sends the new
  // volume and clears the flag. Volume 0 set by hand leaves the flag alone, so the next toggle
  // finds no mute and no remembered volume and goes to 50. A gain of 12 is cut to 10. Rock
  // replaces all ten gains, band 9 included, and the boost is added on top: its first band is 4 +
  // 5 = 9.
  const Step steps[] = {
      {"bass boost only",
       [](Player& p, Cx& cx) { p.apply_settings_edit(state::store_bass_boost(5.0f), cx); },
       std::nullopt, std::nullopt, Gains{5, 4, 2.5f, 1, 0, 0, 0, 0, 0, 0}},
      {"the same volume again", [](Player& p, Cx& cx) { p.set_volume(75, cx); }, std::nullopt,
       std::nullopt, std::nullopt},
      {"mute", [](Player& p, Cx& cx) { p.toggle_mute(cx); }, 0.0f, true, std::nullopt},
      {"the slider while muted", [](Player& p, Cx& cx) { p.set_volume(30, cx); }, 0.3f, false,
       std::nullopt},
      {"volume 0 is not a mute", [](Player& p, Cx& cx) { p.set_volume(0, cx); }, 0.0f, std::nullopt,
       std::nullopt},
      {"unmuting with nothing to go back to", [](Player& p, Cx& cx) { p.toggle_mute(cx); }, 0.5f,
       std::nullopt, std::nullopt},
      {"a band above the range",
       [](Player& p, Cx& cx) { p.apply_settings_edit(state::store_band_gain(9, 12.0f), cx); },
       std::nullopt, std::nullopt, Gains{5, 4, 2.5f, 1, 0, 0, 0, 0, 0, 10}},
      {"a preset under the boost",
       [](Player& p, Cx& cx) { p.apply_settings_edit(state::store_eq_preset(EqPreset::Rock), cx); },
       std::nullopt, std::nullopt, Gains{9, 7, 1, -1.5f, -1, 1, 3.5f, 4.5f, 5, 5}},
      {"the same preset again",
       [](Player& p, Cx& cx) { p.apply_settings_edit(state::store_eq_preset(EqPreset::Rock), cx); },
       std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Drops what start and the earlier steps sent, so the counts below belong to this step alone.
    clear_commands();
    act([&](Player& p, Cx& cx) { step.edit(p, cx); });
    std::size_t expected = 0;
    if (step.volume) {
      ++expected;
      ASSERT_EQ(sent<SetVolume>().size(), 1u);
      EXPECT_FLOAT_EQ(sent<SetVolume>()[0].volume, *step.volume);
    }
    if (step.muted) {
      ++expected;
      ASSERT_EQ(sent<SetMuted>().size(), 1u);
      EXPECT_EQ(sent<SetMuted>()[0].muted, *step.muted);
    }
    if (step.eq) {
      ++expected;
      ASSERT_EQ(sent<SetEq>().size(), 1u);
      EXPECT_EQ(sent<SetEq>()[0].gains, *step.eq);
    }
    // Catches commands that the step did not name, of any kind; a step with three empty fields
    // must send nothing.
    EXPECT_EQ(sent_count(), expected);
  }
}

// Muting stores volume 0 and keeps the old value in volume_before_mute, which is empty whenever
// the user is not muted here.
TEST_F(AudioSettings, MuteRemembersTheVolumeAndUnmuteBringsItBack) {
  start();
  act([](Player& p, Cx& cx) { p.set_volume(60, cx); });
  act([](Player& p, Cx& cx) { p.toggle_mute(cx); });
  EXPECT_EQ(settings().volume, 0);
  EXPECT_TRUE(settings().is_muted);
  EXPECT_EQ(settings().volume_before_mute, 60);

  act([](Player& p, Cx& cx) { p.toggle_mute(cx); });
  EXPECT_EQ(settings().volume, 60);
  EXPECT_FALSE(settings().is_muted);
  // Once used, the remembered volume is cleared, so it cannot come back at a later toggle.
  EXPECT_FALSE(settings().volume_before_mute);

  // Raising the volume while muted ends the mute and forgets the remembered volume.
  act([](Player& p, Cx& cx) { p.toggle_mute(cx); });
  act([](Player& p, Cx& cx) { p.set_volume(30, cx); });
  EXPECT_EQ(settings().volume, 30);
  EXPECT_FALSE(settings().is_muted);
  EXPECT_FALSE(settings().volume_before_mute);
}

TEST_F(AudioSettings, VolumeStepsStopAtBothEnds) {
  start();
  struct Case {
    std::uint8_t from;
    std::int16_t step;
    std::uint8_t to;
  };
  // The sum has to be formed in a type wider than the step before it is clamped: 50 + 32767 =
  // 32817 does not fit in 16 signed bits, and 1 - 2 would wrap around in the unsigned volume.
  const Case cases[] = {{1, -2, 0}, {99, 2, 100}, {40, 5, 45}, {50, 32767, 100}, {50, -32768, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.from) << " + " << c.step);
    // Setting the start volume first makes each row independent of where the row before it ended.
    act([&](Player& p, Cx& cx) {
      p.set_volume(c.from, cx);
      p.step_volume(c.step, cx);
    });
    EXPECT_EQ(settings().volume, c.to);
  }
}

} // namespace
} // namespace tembro::player::test
