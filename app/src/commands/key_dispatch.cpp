/*
 * Turns keystrokes into commands ahead of their normal handling. intercept_keystroke makes a chord
 * of the key, asks match_mode how far shortcuts may act in the current focus, and feeds both to
 * the matcher in the CommandCenter, which may need several presses to complete a sequence. A
 * completed command goes to dispatch and stops the key. observe_tab records the focus that
 * match_mode consults for space and enter.
 */
#include <tembro/commands/key_dispatch.hpp>

#include <algorithm>
#include <chrono>

#include <kelvane/overlay/dialog/modal_stack.hpp>
#include <tembro/commands/command_center.hpp>
#include <tembro/commands/dispatch.hpp>

namespace tembro::commands {

namespace keymap = tembro_core::keymap;
using keymap::MatchMode;

namespace {

bool same_bindings(const std::optional<std::vector<KeyBinding>>& a,
                   const std::optional<std::vector<KeyBinding>>& b) {
  // Two absent lists are equal, but an absent list differs from an empty one: the first means the
  // default bindings, the second none at all.
  if (!a || !b) return !a && !b;
  return std::equal(a->begin(), a->end(), b->begin(), b->end(),
                    [](const KeyBinding& x, const KeyBinding& y) {
                      return x.key == y.key && x.command == y.command;
                    });
}

keymap::SequenceMatcher::Clock::time_point monotonic(ui::Instant now) {
  return keymap::SequenceMatcher::Clock::time_point(std::chrono::nanoseconds(now.ns));
}

} // namespace

std::optional<keymap::KeyChord> chord_of(const ui::Keystroke& keystroke) {
  const ui::Modifiers& m = keystroke.modifiers;
  // Control and the platform key count as the same modifier, so one binding serves both.
  return keymap::normalize_key_name(keystroke.key, m.control || m.platform, m.alt, m.shift);
}

// The tests run from strongest to weakest and the first hit decides. The dialog tests precede the
// input test, so a text field inside a dialog gives Blocked and not TextEntry.
MatchMode match_mode(const ui::KeystrokeEvent& event, ui::Window& window, ui::App& app) {
  if (!kelvane::overlay::dialog::ModalStack::for_window(window, app).layers.empty())
    return MatchMode::Blocked;
  const std::vector<ui::KeyContext> stack = window.key_context_stack();
  const auto in_context = [&](std::string_view name) {
    return std::any_of(stack.begin(), stack.end(),
                       [&](const ui::KeyContext& c) { return c.name() == name; });
  };
  if (in_context("KelvaneDialog")) return MatchMode::Blocked;
  // Also true while an input method composes: its keys are the composition's.
  if (event.will_type_text) return MatchMode::Blocked;
  // Keys that type text were blocked above, so TextEntry is left for the others, such as chords
  // with a modifier.
  if (in_context("Input")) return MatchMode::TextEntry;
  // A component's own key (a list's arrows, a slider's keys, a menu's keys) is its own.
  for (const ui::KeyBinding* binding : window.bindings_for_keystroke(event.keystroke)) {
    if (binding->has_context()) return MatchMode::Blocked;
  }
  const std::string& key = event.keystroke.key;
  if (key == "space" || key == "enter") {
    // A control reached with Tab keeps its activation keys.
    const std::optional<ui::FocusHandle>& tab_focus = CommandCenter::global(app).tab_focus;
    const std::optional<ui::FocusHandle> focused = window.focused();
    // Focus that has moved on since the last Tab no longer matches, and the key is free for
    // shortcuts again.
    if (tab_focus && focused && *focused == *tab_focus) return MatchMode::Blocked;
  }
  return MatchMode::Normal;
}

ui::InterceptResult intercept_keystroke(const ui::KeystrokeEvent& event, ui::Window& window,
                                        ui::App& app) {
  const std::optional<keymap::KeyChord> chord = chord_of(event.keystroke);
  if (!chord) return {};
  const MatchMode mode = match_mode(event, window, app);
  // The host reads the settings; a change made in the key-binding panel takes effect here.
  std::optional<std::vector<KeyBinding>> custom =
      CommandCenter::global(app).host->custom_bindings(app);
  const ui::Instant now = app.now();
  const std::optional<Command> command = CommandCenter::update(app, [&](CommandCenter& center) {
    if (!same_bindings(custom, center.custom_bindings)) {
      center.keymap = build_keymap(custom);
      center.custom_bindings = std::move(custom);
      // A half-entered sequence belongs to the old keymap, so matching starts afresh.
      center.matcher = keymap::SequenceMatcher();
    }
    return center.matcher.press(center.keymap, *chord, mode, monotonic(now));
  });
  if (!command) return {};
  // Runs after the update has ended, because dispatch reads the CommandCenter again.
  dispatch(*command, app);
  return {.stop = true};
}

void observe_tab(const ui::KeystrokeEvent& event, ui::Window& window, ui::App& app) {
  if (event.keystroke.key != "tab") return;
  // May be empty, which clears the earlier record.
  std::optional<ui::FocusHandle> focused = window.focused();
  CommandCenter::update(app, [&](CommandCenter& center) { center.tab_focus = std::move(focused); });
}

void install_key_dispatch(ui::App& app) {
  std::move(app.intercept_keystrokes(intercept_keystroke)).detach();
  std::move(app.observe_keystrokes(observe_tab)).detach();
}

} // namespace tembro::commands
