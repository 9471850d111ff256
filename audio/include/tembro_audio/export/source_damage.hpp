// What a writer tells the job besides the file it filled: whether the source read whole.
//
// A damaged source (cut short, junk at its head, broken frames) is still exported as far
// as it can be read; the export then succeeds with a SourceDamage, so that the person is
// told how much of the song the new file holds instead of finding out later.
#pragma once

#include <cstdint>
#include <optional>

namespace tembro_audio::export_ {

struct SourceDamage {
  double held_seconds = 0.0; // the audio the new file holds
  double clip_seconds = 0.0; // what the clip would hold from a whole source
  // Damaged stretches met in the source: left out of a decoded export, or, in a frame
  // copy, carried into the new file around the frames that could be told apart.
  std::uint64_t damaged_stretches = 0;

  friend bool operator==(const SourceDamage&, const SourceDamage&) = default;
};

// What a reader read, when it amounts to damage: held audio short of the clip by more
// than the tolerance, or any damaged stretch. None otherwise.
inline std::optional<SourceDamage> damage_of(const SourceDamage& read);

// The writer's report of a finished file.
struct WriteReport {
  std::optional<SourceDamage> damage; // none: the source read whole
  // What the writer read and the clip it measured that against, damaged or not: the job
  // measures the written file against the same clip.
  std::optional<SourceDamage> read;

  static WriteReport of(const SourceDamage& read) { return WriteReport{damage_of(read), read}; }
};

// Held audio this much shorter than the clip counts as lost: more than the few codec
// frames by which a container's stated length and the decoded samples differ (encoder
// delay, priming and padding; at most about 0.1 s with the formats read here).
inline constexpr double kShortfallTolerance = 0.25; // seconds

inline std::optional<SourceDamage> damage_of(const SourceDamage& read) {
  if (read.held_seconds < read.clip_seconds - kShortfallTolerance || read.damaged_stretches > 0) {
    return read;
  }
  return std::nullopt;
}

} // namespace tembro_audio::export_
