// What the player reports to its subscribers (the player bar turns failures into
// toasts; the now-playing views take CoverChanged as their song-change signal).
#pragma once

#include <optional>
#include <string>
#include <variant>

#include <tembro_audio/audio_error.hpp>
#include <tembro_core/queue/song_ref.hpp>

namespace tembro::player {

struct PlayerEvent {
  // The now-playing record or its cover changed: a load completed or failed, the record
  // was re-read, the tags of a file outside the library arrived, or the current song was
  // removed.
  struct CoverChanged {
    bool operator==(const CoverChanged&) const = default;
  };
  // The current track cannot be played.
  struct TrackFailed {
    tembro_core::queue::SongRef song;
    std::optional<std::string> title; // the display title when a record was held
    bool gave_up = false;             // this failure stopped playback
    tembro_audio::AudioError kind = tembro_audio::AudioError::CorruptFile;
    bool operator==(const TrackFailed&) const = default;
  };
  // The audio output is unavailable; the player stopped wanting sound.
  struct OutputFailed {
    bool operator==(const OutputFailed&) const = default;
  };
  // The engine reopened the output after losing it.
  struct OutputRestored {
    bool operator==(const OutputRestored&) const = default;
  };

  using Variant = std::variant<CoverChanged, TrackFailed, OutputFailed, OutputRestored>;

  template <class T>
  requires std::is_constructible_v<Variant, T&&> PlayerEvent(T&& event)
      : value(std::forward<T>(event)) {}

  bool operator==(const PlayerEvent&) const = default;

  Variant value;
};

} // namespace tembro::player
