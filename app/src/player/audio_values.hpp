// The volume, mute flag and equalizer curve that the settings ask the engine for.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include <tembro_core/settings/settings.hpp>

namespace tembro::player {

struct AudioValues {
  std::uint8_t volume = 0; // percent, as the settings hold it
  bool muted = false;
  // The band gains with the bass boost folded into the four lowest bands.
  std::array<float, tembro_core::settings::kEqBands> gains{};

  float gain() const { return static_cast<float>(std::min<std::uint8_t>(volume, 100)) / 100.0f; }
};

// Each folded gain is clamped to -10..10 dB; one that is not finite becomes 0.
AudioValues audio_values(const tembro_core::settings::Settings& settings);

} // namespace tembro::player
