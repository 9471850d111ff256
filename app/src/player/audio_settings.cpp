// Volume, mute and the equalizer: every change edits the settings, which are clamped and
// saved, and the engine then gets only what differs from what it was last sent.
#include <tembro/player/player.hpp>

#include <algorithm>
#include <cmath>

#include "player/audio_values.hpp"

namespace tembro::player {

namespace engine = tembro_audio::engine;
using tembro_core::settings::Settings;

namespace {

// How much of the bass boost each of the four lowest bands takes.
constexpr std::array<float, 4> kBassShare = {1.0f, 0.8f, 0.5f, 0.2f};

} // namespace

AudioValues audio_values(const Settings& settings) {
  AudioValues values;
  values.volume = settings.volume;
  values.muted = settings.is_muted;
  for (std::size_t band = 0; band < values.gains.size(); ++band) {
    float gain = settings.eq.gains[band];
    if (band < kBassShare.size()) gain += kBassShare[band] * settings.eq.bass_boost;
    values.gains[band] = std::isfinite(gain) ? std::clamp(gain, -10.0f, 10.0f) : 0.0f;
  }
  return values;
}

void Player::apply_settings_edit(state::SettingsEdit edit, Cx& cx) {
  state::SettingsStore::update(cx.app(), std::move(edit));
  apply_audio_settings(cx);
}

void Player::set_volume(std::uint8_t volume, Cx& cx) {
  apply_settings_edit(state::store_volume(volume), cx);
}

void Player::step_volume(std::int16_t step, Cx& cx) {
  const int current = state::SettingsStore::global(cx.app()).read(cx.app()).volume;
  // The sum of a byte and a 16-bit step fits an int, so the clamp alone saturates it.
  const int sum = current + step;
  set_volume(static_cast<std::uint8_t>(std::clamp(sum, 0, 100)), cx);
}

void Player::toggle_mute(Cx& cx) {
  const Settings& settings = state::SettingsStore::global(cx.app()).read(cx.app());
  const std::uint8_t volume = settings.volume;
  const std::optional<std::uint8_t> before = settings.volume_before_mute;
  if (volume > 0 && !settings.is_muted) {
    apply_settings_edit(state::store_volume_and_mute(0, true, volume), cx);
    return;
  }
  const std::uint8_t restored = before && *before > 0 ? *before : volume > 0 ? volume : 50;
  apply_settings_edit(state::store_volume_and_mute(restored, false, std::nullopt), cx);
}

void Player::apply_audio_settings(Cx& cx) {
  const AudioValues wanted = audio_values(state::SettingsStore::global(cx.app()).read(cx.app()));
  bool sent = false;
  if (wanted.volume != applied_volume_) {
    send(engine::EngineCommand::SetVolume{wanted.gain()});
    applied_volume_ = wanted.volume;
    sent = true;
  }
  if (wanted.muted != applied_muted_) {
    send(engine::EngineCommand::SetMuted{wanted.muted});
    applied_muted_ = wanted.muted;
    sent = true;
  }
  // Compared value by value: a gain that is not a number never equals anything.
  bool curve_changed = false;
  for (std::size_t band = 0; band < wanted.gains.size(); ++band) {
    if (!(wanted.gains[band] == applied_eq_[band])) curve_changed = true;
  }
  if (curve_changed) {
    send(engine::EngineCommand::SetEq{wanted.gains});
    applied_eq_ = wanted.gains;
    sent = true;
  }
  // The player bar draws its volume controls from what the player applied.
  if (sent) cx.notify();
}

} // namespace tembro::player
