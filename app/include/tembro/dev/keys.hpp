// Scripted input: `tembrox --keys "<script>"` drives the running program.
//
// A script is a list of steps separated by white space. Each step is one of:
//
//   down@X,Y    press the left button at (X, Y)           (then no pause)
//   dbl@X,Y     press with click count 2 at (X, Y)        (then no pause)
//   up@X,Y      release the left button at (X, Y)         (then no pause)
//   rdown@X,Y   press the right button at (X, Y)          (then no pause)
//   rup@X,Y     release the right button at (X, Y)        (then no pause)
//   move@X,Y    move the pointer to (X, Y), no button held (then no pause)
//   drag@X,Y    move the pointer with the left button held (then no pause)
//   wheel@X,Y,D turn the wheel over (X, Y) by D lines, up when positive (then no pause)
//   wait@MS     wait MS milliseconds (unsigned, optional "+")
//   shot@NAME   print "SHOT NAME" (letters, digits, "-", "_"); with TEMBRO_SHOT_DIR set,
//               the window's last frame is also written as TEMBRO_SHOT_DIR/NAME.png
//                                                          (then 300 ms)
//   state@LABEL print "STATE LABEL maximized=true|false bounds=<bounds>", followed on the
//               same line by the program's own report when it gives one
//               (" player=... position=... song=...")          (then no pause)
//   until@F=V   wait until the field F of the STATE line (as state@ prints it: maximized,
//               bounds, then the program's own fields) reads V, then until the window
//               has drawn a frame after that, so that a pointer step lands on what the
//               state describes; looks every hold_poll. After until_limit on the
//               application's clock it prints "UNTIL F=V never held (F=<last value>)"
//               and goes on                                 (then no pause)
//   hold@NAME   wait until a file NAME (as a shot name) exists in TEMBRO_HOLD_DIR, so that
//               a program driving this one paces the script on what it sees from outside;
//               without TEMBRO_HOLD_DIR it does not wait          (then no pause)
//   KEYSTROKE   a chord in the UI framework's syntax: ctrl-k, shift-tab, space, g
//                                                          (then 300 ms)
//
// X and Y are logical pixels of the main window (fractions and exponents allowed). The
// runner waits 800 ms before the first step, prints "KEY <step>" before each step and
// "KEYS DONE" after the last; the program goes on running. A step whose window is gone
// prints its KEY line and does nothing else. A press, release or move first waits (up to
// a second) until the window has drawn the frame the steps before it asked for, since
// pointer input is tested against the last frame. An invalid step ends the program with
// status 2 before any window opens, with "--keys `<step>`: <why>" on standard error.
//
// Tests drive the built program with it under Xvfb (app/tests/support/program_run.hpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include <ui/geometry.hpp>
#include <ui/input.hpp>
#include <ui/keystroke.hpp>
#include <ui/task.hpp>
#include <ui/window.hpp>

namespace tembro::dev {

struct PointerPress {
  ui::Point position;
  int click_count = 1;
  ui::MouseButton button = ui::MouseButton::Left;
  friend bool operator==(const PointerPress&, const PointerPress&) = default;
};
struct PointerRelease {
  ui::Point position;
  ui::MouseButton button = ui::MouseButton::Left;
  friend bool operator==(const PointerRelease&, const PointerRelease&) = default;
};
struct PointerMove {
  ui::Point position;
  bool left_held = false;
  friend bool operator==(const PointerMove&, const PointerMove&) = default;
};
struct PointerWheel {
  ui::Point position;
  float lines = 0;
  friend bool operator==(const PointerWheel&, const PointerWheel&) = default;
};
struct Wait {
  std::uint64_t milliseconds = 0;
  friend bool operator==(const Wait&, const Wait&) = default;
};
struct Shot {
  std::string name;
  friend bool operator==(const Shot&, const Shot&) = default;
};
struct State {
  std::string label;
  friend bool operator==(const State&, const State&) = default;
};
struct Hold {
  std::string name;
  friend bool operator==(const Hold&, const Hold&) = default;
};
struct Until {
  std::string field;
  std::string value;
  friend bool operator==(const Until&, const Until&) = default;
};
struct Keystroke {
  ui::Keystroke chord;
};

using KeyAction = std::variant<PointerPress, PointerRelease, PointerMove, PointerWheel, Wait, Shot,
                               State, Hold, Until, Keystroke>;

struct KeyStep {
  std::string text; // the token as written
  KeyAction action;
};

// The script and how far it has been read.
struct ScriptCursor {
  std::string_view text;
  std::size_t position = 0;
};

// The next step, none at the end of the script, or the message for an invalid token: the
// whole "--keys `<token>`: <why>" line without its line end.
[[nodiscard]] tl::expected<std::optional<KeyStep>, std::string> next_step(ScriptCursor& cursor);
// Every step; an invalid token ends the process with status 2 (its message on standard
// error).
std::optional<KeyStep> parse_step(ScriptCursor& cursor);
// The whole script, or the message of its first invalid token.
[[nodiscard]] tl::expected<std::vector<KeyStep>, std::string> parse_script(std::string_view text);

// The value of a field in the text after a STATE line's label ("maximized=false
// bounds=0,0 800x600 player=idle ... title=A Song"); none when the field is not there. A
// value runs up to the next " name=" word, the title's to the end of the line.
[[nodiscard]] std::optional<std::string> state_field(std::string_view state,
                                                     std::string_view field);

// The pause after a step.
ui::Duration pause_after(const KeyAction& action);

struct RunOptions {
  // Where the lines go; none: standard output, flushed after each line.
  std::function<void(std::string_view line)> write_line;
  // Where shots are written as NAME.png; none: TEMBRO_SHOT_DIR when set, else nowhere.
  std::optional<std::filesystem::path> shot_dir;
  ui::Duration lead = std::chrono::milliseconds(800); // before the first step
  // The program's own part of a STATE line, appended after the bounds; none: nothing.
  std::function<std::string(ui::Window&, ui::App&)> describe;
  // Where hold steps look for their files; none: TEMBRO_HOLD_DIR when set, else they do
  // not wait.
  std::optional<std::filesystem::path> hold_dir;
  // How often a hold or until step looks.
  ui::Duration hold_poll = std::chrono::milliseconds(50);
  // How long an until step waits for its condition and the frame after it.
  ui::Duration until_limit = std::chrono::seconds(60);
};

// Runs the steps on the window, one per loop turn at least, then prints "KEYS DONE".
ui::Task<void> run_keys(std::vector<KeyStep> steps, ui::AnyWindowHandle window, ui::AsyncApp cx,
                        RunOptions options = {});

} // namespace tembro::dev
