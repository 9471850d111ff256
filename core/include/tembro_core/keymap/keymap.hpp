// Commands, the resolved key map, and the matcher that turns key presses into commands.
//
// The key map is rebuilt whole from the effective bindings whenever they change. The
// matcher keeps the chords pressed so far: two-chord sequences must be completed within
// 800 ms, measured between the time stamps the key handler passes in (there is no timer;
// an unfinished sequence expires when the next key comes too late). Both are plain data,
// used on the UI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <tembro_core/keymap/key_chord.hpp>
#include <tembro_core/settings/settings.hpp>

namespace tembro_core::keymap {

// The order is the command index of the application's dispatcher.
enum class Command : std::uint8_t {
  OpenSearch,
  TogglePlay,
  SeekBackward,
  SeekForward,
  PrevTrack,
  NextTrack,
  VolumeUp,
  VolumeDown,
  PlayRandom,
  GoToLibrary,
  GoToNowPlaying,
};

inline constexpr std::size_t kCommandCount = 11;

// "open_search", "toggle_play", ...
std::string_view name(Command command);

// Exact, case-sensitive; none for any other text.
std::optional<Command> command_from_name(std::string_view name);

// The eleven built-in bindings, fresh copies.
std::vector<settings::KeyBinding> default_bindings();

class Keymap {
 public:
  struct Entry {
    KeySequence sequence;
    Command command;
  };

  // Skips bindings whose key text or command does not read, and bindings whose sequence
  // an earlier one already has (the first wins).
  static Keymap from_bindings(std::span<const settings::KeyBinding> bindings);

  const std::vector<Entry>& entries() const { return entries_; }

  // The command bound to exactly this sequence, if any.
  std::optional<Command> find(std::span<const KeyChord> sequence) const;

 private:
  std::vector<Entry> entries_;
};

// What the focused element lets through; the key handler decides it per key event.
enum class MatchMode : std::uint8_t {
  Normal = 0,    // every binding
  TextEntry = 1, // only a single-chord binding to open_search
  Blocked = 2,   // nothing
};

class SequenceMatcher {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kSequenceWindow = std::chrono::milliseconds(800);

  // One key press at now (a monotonic time stamp). Returns the command to run, if any.
  std::optional<Command> press(const Keymap& keymap, KeyChord chord, MatchMode mode,
                               Clock::time_point now);

  // The chords pressed so far that may still start or finish a sequence.
  std::span<const KeyChord> pending() const { return pending_; }

 private:
  void reset();

  std::vector<KeyChord> pending_; // at most two
  std::optional<Clock::time_point> last_press_;
};

} // namespace tembro_core::keymap
