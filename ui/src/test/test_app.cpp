/*
 * Runs an App on a test platform and a clock that moves only when told to. Tests drive the work
 * through the run methods: run_until_parked() takes turns until nothing is left to do,
 * advance_clock() adds fake time and run_until() waits in real time. The internal helpers simulate
 * keystrokes and look up windows and elements, aborting with a message where a lookup fails.
 */
#include <ui/test/test_app.hpp>

#include <ui/detail/assert.hpp>
#include <ui/detail/runtime.hpp>
#include <ui/platform/desktop_settings.hpp>

#include <fmt/format.h>

#include "runtime/assets.hpp"

namespace ui::test {

namespace {
// Far more turns than any test's work at one instant needs; reaching it means a task
// that never parks.
constexpr int kMaxTurnsWhileParking = 100'000;
} // namespace

TestApp::TestApp(TestOptions options) : platform_(std::make_unique<TestPlatform>()) {
  platform_->set_displays(std::move(options.displays));
  platform_->set_wm(options.wm);
  auto clock = std::make_unique<TestClock>(options.start);
  // The config takes ownership of the clock, so the raw pointer kept for advancing it has to be
  // taken before the move.
  clock_ = clock.get();
  detail::RuntimeConfig config;
  config.platform = platform_.get();
  config.clock = std::move(clock);
  config.inline_background = !options.real_background;
  config.quit_timeout = options.quit_timeout;
  config.text_mode = options.text;
  app_ = std::make_unique<App>(std::move(config));
  app_->set_reduced_motion_override(options.reduced_motion);
  DesktopSettingsValues desktop;
  desktop.color_scheme = options.appearance;
  apply_desktop_settings(*app_, desktop);
}

TestApp::~TestApp() {
  // The config gave the App a bare pointer to platform_, so the App has to go first.
  app_.reset();
}

void TestApp::run_until_parked() {
  detail::Runtime& runtime = detail::AppAccess::runtime(*app_);
  for (int turn = 0;; ++turn) {
    if (turn == kMaxTurnsWhileParking) {
      detail::fatal("run_until_parked() never parked: a task keeps waiting on timer(0ms)?");
    }
    bool did = runtime.run_turn();
    if (runtime.finished()) return;
    // Background work may queue something for the main turn, so a pass in which either of them did
    // work is followed by another.
    did |= runtime.run_inline_background();
    if (!did && !runtime.has_pending_work()) return;
  }
}

// Stops at each deadline on the way instead of jumping, so a timer runs at its own due time.
// Advancing by 100ms, with a timer at 30ms that starts another of 50ms, stops at 30, 80 and 100.
void TestApp::advance_clock(Duration by) {
  detail::Runtime& runtime = detail::AppAccess::runtime(*app_);
  Instant target = clock_->now() + by;
  run_until_parked();
  while (std::optional<Instant> due = runtime.next_deadline()) {
    if (*due > target) break;
    // A deadline already past runs at the present time; the clock is not set back.
    if (*due > clock_->now()) clock_->set(*due);
    run_until_parked();
  }
  clock_->set(target);
  run_until_parked();
}

bool TestApp::run_until(Fn<bool()> done, std::chrono::milliseconds real_timeout) {
  detail::Runtime& runtime = detail::AppAccess::runtime(*app_);
  auto deadline = std::chrono::steady_clock::now() + real_timeout;
  for (;;) {
    run_until_parked();
    // Checked before the time left, so done() is asked at least once even with a timeout of zero.
    if (done()) return true;
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero() || runtime.finished()) return false;
    platform_->wait(std::chrono::duration_cast<Duration>(left));
  }
}

bool TestApp::has_quit() const {
  return detail::AppAccess::runtime(*app_).finished();
}

void TestApp::set_asset_source(std::unique_ptr<AssetSource> source) {
  ui::detail::install_asset_source(*app_, std::move(source));
}

void TestApp::on_open_urls(Fn<void(std::vector<std::string>, App&)> handler) {
  detail::AppAccess::runtime(*app_).set_open_urls_handler(std::move(handler));
}

namespace internal {

Keystroke keystroke_or_abort(std::string_view text) {
  Result<Keystroke> keystroke = Keystroke::parse(text);
  if (!keystroke) ui::detail::fatal("simulated keystroke: " + keystroke.error().full_text());
  return std::move(*keystroke);
}

std::vector<Keystroke> parse_keystrokes(std::string_view keystrokes) {
  std::vector<Keystroke> parsed;
  while (!keystrokes.empty()) {
    std::size_t space = keystrokes.find(' ');
    std::string_view token = keystrokes.substr(0, space);
    // Doubled, leading or trailing spaces give empty tokens, which are skipped.
    if (!token.empty()) parsed.push_back(keystroke_or_abort(token));
    if (space == std::string_view::npos) break;
    keystrokes.remove_prefix(space + 1);
  }
  return parsed;
}

void simulate_keystroke(Window& window, const Keystroke& keystroke) {
  window.inject_input(KeyDownEvent{keystroke, false});
  // Text goes between key down and key up, and is not sent when the modifiers form a chord.
  if (keystroke.key_char && !keystroke.modifiers.chords())
    window.inject_input(TextInputEvent{*keystroke.key_char});
  window.inject_input(KeyUpEvent{keystroke});
}

Window& window_or_abort(App& app, WindowId id) {
  Window* window = ui::detail::live_window(app, id);
  if (!window) ui::detail::fatal("TestWindow used after its window was closed");
  return *window;
}

HeadlessWindow& headless_window_of(Window& window) {
  auto* headless = dynamic_cast<HeadlessWindow*>(&window.platform_window());
  if (!headless) ui::detail::fatal("TestWindow on a window that is not headless");
  return *headless;
}

Bounds bounds_or_abort(const Window& window, std::string_view id) {
  std::optional<Bounds> bounds = window.debug_bounds(id);
  if (!bounds) ui::detail::fatal(fmt::format("no element with id \"{}\" in the last frame", id));
  return *bounds;
}

Bounds bounds_or_abort(const Window& window, const GlobalElementId& id) {
  std::optional<Bounds> bounds = window.debug_bounds(id);
  if (!bounds) {
    ui::detail::fatal(fmt::format("no element at \"{}\" in the last frame", id.to_string()));
  }
  return *bounds;
}

} // namespace internal

} // namespace ui::test
