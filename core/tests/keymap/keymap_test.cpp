/*
 * Follows bindings from their text through Keymap to the commands that key presses fire.
 * Keymap::from_bindings keeps the usable bindings, and SequenceMatcher looks each press up in that
 * map while remembering an unfinished chord between presses. Time is passed in with each press, so
 * the limits are tested to the millisecond without waiting. The last test covers which list the
 * settings hand over.
 */
#include <tembro_core/keymap/keymap.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tembro_core::keymap {
namespace {

using namespace std::chrono_literals;
using Clock = SequenceMatcher::Clock;
using settings::KeyBinding;

KeyChord key(std::string name, bool ctrl = false, bool alt = false) {
  return KeyChord{std::move(name), ctrl, alt, false};
}

// Presses keys at chosen instants, as the key handler would with event time stamps.
class Presses {
 public:
  // Keeps only a reference, so the keymap must outlive this object.
  explicit Presses(const Keymap& keymap) : keymap_(keymap) {}
  std::optional<Command> at(std::chrono::milliseconds when, KeyChord chord,
                            MatchMode mode = MatchMode::Normal) {
    // Instants count from the clock's epoch. Only the differences between presses matter to these
    // tests.
    return matcher_.press(keymap_, std::move(chord), mode, Clock::time_point{} + when);
  }
  SequenceMatcher& matcher() { return matcher_; }

 private:
  const Keymap& keymap_;
  // Carries the pending chord from one press to the next, so a test that needs a clean start makes
  // a new Presses.
  SequenceMatcher matcher_;
};

TEST(Commands, NamesAndIndicesFollowTheDispatcherOrder) {
  const char* kNames[] = {"open_search", "toggle_play",   "seek_backward",    "seek_forward",
                          "prev_track",  "next_track",    "volume_up",        "volume_down",
                          "play_random", "go_to_library", "go_to_now_playing"};
  // The index serves as both enumerator value and table position, so kNames needs one name per
  // command in enumerator order.
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    SCOPED_TRACE(kNames[i]);
    EXPECT_EQ(command_from_name(kNames[i]), static_cast<Command>(i));
    EXPECT_EQ(name(static_cast<Command>(i)), kNames[i]);
  }
  // Names match exactly: case isn't folded and a trailing space isn't trimmed.
  EXPECT_FALSE(command_from_name("Open_Search").has_value());
  EXPECT_FALSE(command_from_name("open_search ").has_value());
}

TEST(Keymap, DefaultsBindEveryCommandOnce) {
  Keymap keymap = Keymap::from_bindings(default_bindings());
  ASSERT_EQ(keymap.entries().size(), kCommandCount);
  EXPECT_EQ(keymap.find(std::vector{key("k", true)}), Command::OpenSearch);
  EXPECT_EQ(keymap.find(std::vector{key("arrowright", false, true)}), Command::NextTrack);
  EXPECT_EQ(keymap.find(std::vector{key("g"), key("p")}), Command::GoToNowPlaying);
  // The first half of a sequence isn't a binding of its own, so looking up "g" finds nothing.
  EXPECT_FALSE(keymap.find(std::vector{key("g")}).has_value());
}

TEST(Keymap, SkipsBadBindingsAndKeepsTheFirstOfASequence) {
  // Items 1 and 2 are dropped for their modifier and their command. Item 3 is ctrl+k again and
  // loses to item 0. Item 4 gets "x" because the dropped item 2 holds nothing here, unlike in
  // validate_bindings, where an unknown command still claims its key.
  std::vector<KeyBinding> bindings = {
      {"Ctrl+K", "toggle_play"}, {"hyper+x", "next_track"}, {"x", "no_such_command"},
      {"ctrl+k", "open_search"}, {"x", "next_track"},
  };
  Keymap keymap = Keymap::from_bindings(bindings);
  ASSERT_EQ(keymap.entries().size(), 2u);
  EXPECT_EQ(keymap.find(std::vector{key("k", true)}), Command::TogglePlay);
  EXPECT_EQ(keymap.find(std::vector{key("x")}), Command::NextTrack);
}

// The gap must be below 800 ms: 799 ms is in time and 800 ms is too late. Each block starts with
// an empty matcher.
TEST(SequenceMatcher, SecondChordMustComeWithin800Milliseconds) {
  Keymap keymap = Keymap::from_bindings(default_bindings());
  {
    Presses press(keymap);
    EXPECT_FALSE(press.at(0ms, key("g")).has_value());
    EXPECT_EQ(press.at(500ms, key("m")), Command::GoToLibrary);
    // A completed sequence is used up, so its last chord can't begin another one.
    EXPECT_TRUE(press.matcher().pending().empty());
  }
  {
    Presses press(keymap);
    EXPECT_FALSE(press.at(0ms, key("g")).has_value());
    EXPECT_FALSE(press.at(799ms, key("x")).has_value()); // in time, but x g matches nothing
  }
  {
    Presses press(keymap);
    EXPECT_FALSE(press.at(0ms, key("g")).has_value());
    EXPECT_FALSE(press.at(800ms, key("m")).has_value()); // g expired
    // The late chord isn't thrown away: it takes the place of g and may start a new sequence.
    ASSERT_EQ(press.matcher().pending().size(), 1u);
    EXPECT_EQ(press.matcher().pending()[0], key("m"));
  }
  {
    // An unbound chord, then g m: the pending pair x g is dropped down to g.
    Presses press(keymap);
    EXPECT_FALSE(press.at(0ms, key("x")).has_value());
    EXPECT_FALSE(press.at(100ms, key("g")).has_value());
    EXPECT_EQ(press.at(200ms, key("m")), Command::GoToLibrary);
  }
  {
    // A time stamp before the last press keeps the pending chord.
    Presses press(keymap);
    EXPECT_FALSE(press.at(1000ms, key("g")).has_value());
    // The difference is -990 ms here, which counts as within the limit, so g p still completes.
    EXPECT_EQ(press.at(10ms, key("p")), Command::GoToNowPlaying);
  }
}

TEST(SequenceMatcher, SingleChordFiresAtOnceEvenWhileAnotherIsPending) {
  Keymap keymap = Keymap::from_bindings(std::vector<KeyBinding>{
      {"g", "play_random"}, {"g m", "go_to_library"}, {"space", "toggle_play"}});
  Presses press(keymap);
  // A chord bound on its own doesn't wait to see whether a longer sequence follows.
  EXPECT_EQ(press.at(0ms, key("g")), Command::PlayRandom);
  EXPECT_EQ(press.at(100ms, key("m")), std::nullopt); // g m never fires
  EXPECT_EQ(press.at(200ms, key("space")), Command::TogglePlay);
}

TEST(SequenceMatcher, TextEntryLetsOnlyTheSearchShortcutThrough) {
  Keymap keymap = Keymap::from_bindings(default_bindings());
  Presses press(keymap);
  EXPECT_FALSE(press.at(0ms, key("g")).has_value());
  EXPECT_FALSE(press.at(100ms, key("space"), MatchMode::TextEntry).has_value());
  // Typing drops the pending chord even when the press itself gives no command.
  EXPECT_TRUE(press.matcher().pending().empty());
  // The g pressed before typing no longer counts.
  EXPECT_FALSE(press.at(200ms, key("m")).has_value());
  EXPECT_EQ(press.at(300ms, key("k", true), MatchMode::TextEntry), Command::OpenSearch);

  EXPECT_FALSE(press.at(400ms, key("g")).has_value());
  // Blocked stops even the search shortcut that TextEntry lets through, and it clears the pending
  // g as well.
  EXPECT_FALSE(press.at(500ms, key("k", true), MatchMode::Blocked).has_value());
  EXPECT_TRUE(press.matcher().pending().empty());
  EXPECT_FALSE(press.at(600ms, key("m")).has_value());
}

TEST(SequenceMatcher, TextEntryIgnoresSearchBoundToASequence) {
  Keymap keymap = Keymap::from_bindings(std::vector<KeyBinding>{{"g s", "open_search"}});
  Presses press(keymap);
  EXPECT_FALSE(press.at(0ms, key("g"), MatchMode::TextEntry).has_value());
  // The presses are only 10 ms apart, so it is the mode and not the time limit that stops them.
  // While text is typed, search must be bound to a single chord to work.
  EXPECT_FALSE(press.at(10ms, key("s"), MatchMode::TextEntry).has_value());
}

TEST(SettingsKeyBindings, CustomListReplacesTheDefaultsEvenWhenEmpty) {
  settings::Settings s;
  EXPECT_EQ(s.key_bindings(), default_bindings());
  // A list that is set but empty means no shortcuts at all. Only an unset list falls back to the
  // defaults.
  s.custom_keybindings = std::vector<KeyBinding>{};
  EXPECT_TRUE(s.key_bindings().empty());
  s.custom_keybindings = std::vector<KeyBinding>{{"x", "toggle_play"}};
  EXPECT_EQ(s.key_bindings(), *s.custom_keybindings);
}

} // namespace
} // namespace tembro_core::keymap
