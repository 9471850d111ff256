/*
 * Maps chord sequences to commands and recognises them as keys are pressed. Keymap::from_bindings
 * parses settings bindings into entries that find searches by exact sequence. SequenceMatcher
 * holds the chords pressed so far and, on each press, asks the keymap about them, so one matcher
 * has to see the presses in order.
 */
#include <tembro_core/keymap/keymap.hpp>

#include <algorithm>
#include <array>
#include <utility>

namespace tembro_core::keymap {
namespace {

// The order must follow the Command enumerators: name uses the enumerator's value as an index, and
// command_from_name casts an index back.
constexpr std::array<std::string_view, kCommandCount> kCommandNames = {
    "open_search", "toggle_play",   "seek_backward",    "seek_forward",
    "prev_track",  "next_track",    "volume_up",        "volume_down",
    "play_random", "go_to_library", "go_to_now_playing"};

struct DefaultBinding {
  std::string_view key;
  Command command;
};
// "g m" and "g p" can complete only because "g" has no binding of its own here.
constexpr std::array<DefaultBinding, 11> kDefaults = {{
    {"ctrl+k", Command::OpenSearch},
    {"space", Command::TogglePlay},
    {"arrowleft", Command::SeekBackward},
    {"arrowright", Command::SeekForward},
    {"alt+arrowleft", Command::PrevTrack},
    {"alt+arrowright", Command::NextTrack},
    {"arrowup", Command::VolumeUp},
    {"arrowdown", Command::VolumeDown},
    {"alt+p", Command::PlayRandom},
    {"g m", Command::GoToLibrary},
    {"g p", Command::GoToNowPlaying},
}};

bool same_sequence(std::span<const KeyChord> a, std::span<const KeyChord> b) {
  // The form with both ends also compares lengths, so "g" does not equal "g m".
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

} // namespace

std::string_view name(Command command) {
  return kCommandNames[static_cast<std::size_t>(command)];
}

std::optional<Command> command_from_name(std::string_view text) {
  auto found = std::find(kCommandNames.begin(), kCommandNames.end(), text);
  if (found == kCommandNames.end()) return std::nullopt;
  return static_cast<Command>(found - kCommandNames.begin());
}

std::vector<settings::KeyBinding> default_bindings() {
  std::vector<settings::KeyBinding> bindings;
  bindings.reserve(kDefaults.size());
  for (const DefaultBinding& binding : kDefaults) {
    bindings.push_back({std::string(binding.key), std::string(name(binding.command))});
  }
  return bindings;
}

// Bindings with a bad key or an unknown command are skipped without a report; validate_bindings is
// what reports them.
Keymap Keymap::from_bindings(std::span<const settings::KeyBinding> bindings) {
  Keymap keymap;
  for (const settings::KeyBinding& binding : bindings) {
    auto sequence = parse_sequence(binding.key);
    auto command = command_from_name(binding.command);
    if (!sequence || !command) continue;
    // The first usable binding of a sequence wins.
    if (keymap.find(*sequence)) continue;
    keymap.entries_.push_back({std::move(*sequence), *command});
  }
  return keymap;
}

std::optional<Command> Keymap::find(std::span<const KeyChord> sequence) const {
  for (const Entry& entry : entries_) {
    if (same_sequence(entry.sequence, sequence)) return entry.command;
  }
  return std::nullopt;
}

void SequenceMatcher::reset() {
  pending_.clear();
  last_press_.reset();
}

std::optional<Command> SequenceMatcher::press(const Keymap& keymap, KeyChord chord, MatchMode mode,
                                              Clock::time_point now) {
  switch (mode) {
  case MatchMode::Normal:
    break;
  case MatchMode::TextEntry: {
    // Drops a half-finished sequence, so a "g" pressed before typing cannot combine with a key
    // pressed afterwards.
    reset();
    // Only the search shortcut works while the user types text.
    auto command = keymap.find(std::span<const KeyChord>(&chord, 1));
    if (command == Command::OpenSearch) return command;
    return std::nullopt;
  }
  case MatchMode::Blocked:
    reset();
    return std::nullopt;
  }

  // A time stamp earlier than the last press (a clock hiccup) keeps the pending chords.
  if (last_press_ && now - *last_press_ >= kSequenceWindow) pending_.clear();
  // Keeps the last two chords as a sliding window. With the default bindings, x, g, p pressed
  // quickly leaves x and g pending; the third press drops x, and "g p" matches.
  if (pending_.size() == 2) pending_.erase(pending_.begin());
  pending_.push_back(std::move(chord));
  // The window runs from the latest press, so each press renews it.
  last_press_ = now;

  // The pending chords go first: with both "g p" and "p" bound, g then p gives the command of "g
  // p".
  auto command = keymap.find(pending_);
  // A chord bound alone fires even while an unrelated chord is pending.
  if (!command) command = keymap.find(std::span<const KeyChord>(&pending_.back(), 1));
  // After a match the chord must not also begin another sequence. Without one it stays pending as
  // a possible first half.
  if (command) reset();
  return command;
}

} // namespace tembro_core::keymap
