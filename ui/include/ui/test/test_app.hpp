// ui/test/test_app.hpp: an application driven by the test, in virtual time.
//
// Nothing runs on its own: the test turns the loop with run_until_parked() and moves time
// with advance_clock(). Ready tasks run in FIFO order and timers in due-time order (ties
// in creation order). Background closures run inline on the test thread inside
// run_until_parked, in spawn order, unless TestOptions::real_background asks for the real
// pool. Wakes from real threads are honoured by run_until().
//
// Windows open on the headless platform, whose window manager follows `wm` (WmModel::None
// behaves like a bare X server) and whose displays are `displays`; text uses the fixed metric
// (TextMode::Fixed: every grapheme advances half an em, ascent 0.8 em, descent 0.2 em) unless the
// options ask for real fonts.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <ui/app.hpp>
#include <ui/assets.hpp>
#include <ui/clock.hpp>
#include <ui/detail/assert.hpp>
#include <ui/fn.hpp>
#include <ui/input.hpp>
#include <ui/keystroke.hpp>
#include <ui/platform.hpp>
#include <ui/test/pixels.hpp>
#include <ui/test/test_clock.hpp>
#include <ui/test/test_platform.hpp>
#include <ui/text.hpp>
#include <ui/window.hpp>

namespace ui::test {

using ui::WmModel;

struct TestOptions {
  Instant start{};
  bool real_background = false; // background closures on real pool threads
  std::chrono::milliseconds quit_timeout{10'000};
  TextMode text = TextMode::Fixed;
  // [0] is the primary display.
  std::vector<Display> displays = {
      Display{display_id("Headless", 0), Bounds{{0, 0}, {1920, 1080}}, "Headless"}};
  WmModel wm = WmModel::Conforming;
  // App::reduced_motion's override, so that the environment does not reach tests; and
  // the desktop's colour scheme.
  bool reduced_motion = false;
  Appearance appearance = Appearance::Light;
};

class TestApp;

// A window of a TestApp, typed by its root view. Each call that changes something
// parks the app afterwards, so the frames it causes have been drawn when it returns.
template <class V> class TestWindow {
 public:
  TestWindow(TestApp& app, WindowHandle<V> handle) : app_(&app), handle_(handle) {}

  WindowHandle<V> handle() const { return handle_; }
  // Aborts when the window is gone.
  Window& window() const;
  HeadlessWindow& platform_window() const;

  // f(V&, Window&, Context<V>&) -> R; aborts when the window is gone. Parks afterwards.
  template <class F> decltype(auto) update(F&& f);

  // Forces a frame, then parks.
  void draw();
  const Scene& scene() const { return window().last_scene(); }
  // The bounds of the element whose global id ends in an id with this text, in the
  // last frame; aborts when none or several match.
  Bounds bounds_of(std::string_view id) const;
  Bounds bounds_of(const GlobalElementId& id) const;
  const AccessibilityTree& accessibility_tree() const { return window().accessibility_tree(); }
  // The last frame drawn by the production GL renderer at the window's size and scale,
  // on `background` (what a desktop window is cleared to unless told otherwise). A frame
  // that cannot be rendered fails the test and comes back empty; tests that read pixels
  // begin with UI_SKIP_WITHOUT_GL() (ui/test/pixels.hpp).
  Pixels read_pixels(Hsla background = black()) const;

  // Synthetic input through the window's real dispatch (Window::inject_input), each
  // followed by parking. Keystrokes are separated by spaces ("ctrl-k g m"); each is
  // parsed by Keystroke::parse and aborts the test when it does not parse, and gives a
  // key-down, its text (when it types any) and a key-up.
  void simulate_keystrokes(std::string_view keystrokes);
  void simulate_key_down(std::string_view keystroke, bool is_repeat = false);
  void simulate_key_up(std::string_view keystroke);
  // Text as an input method commits it.
  void simulate_input(std::string_view text);
  void simulate_composition(std::string_view text, int caret);
  void commit_composition();
  void cancel_composition();
  void simulate_mouse_move(Point point, std::optional<MouseButton> pressed = std::nullopt);
  void simulate_mouse_down(Point point, MouseButton button = MouseButton::Left, int clicks = 1);
  void simulate_mouse_up(Point point, MouseButton button = MouseButton::Left, int clicks = 1);
  void simulate_click(Point point, int clicks = 1);
  void simulate_scroll(Point point, ScrollDelta delta);
  void simulate_mouse_exit();
  void simulate_file_drag(Point point, std::vector<std::filesystem::path> paths);
  void simulate_drag_move(Point point);
  void simulate_drag_leave();
  void simulate_drop(Point point);
  void inject(const PlatformInput& input);

  void simulate_resize(Size size);
  void simulate_scale(float scale);
  void simulate_activation(bool active);
  void simulate_appearance(Appearance appearance);
  void simulate_close_request();
  void set_rem_size(float px);

 private:
  TestApp* app_;
  WindowHandle<V> handle_;
  std::string composition_;
  std::vector<std::filesystem::path> dragged_;
};

class TestApp {
 public:
  explicit TestApp(TestOptions options = {});
  ~TestApp();
  TestApp(const TestApp&) = delete;
  TestApp& operator=(const TestApp&) = delete;

  App& cx() { return *app_; }
  TestPlatform& platform() { return *platform_; }
  TestClock& clock() { return *clock_; }

  // Flushes effects, resumes ready tasks, fires due timers and runs background closures,
  // turn after turn, until nothing is left to do at the current virtual time. Aborts when
  // that never happens (a task that waits on timer(0ms) forever).
  void run_until_parked();

  // Moves virtual time forward by `by`, stopping at each timer's due time on the way to
  // fire it, then parks.
  void advance_clock(Duration by);

  // For work on real threads: parks, then waits for wakes until done() is true or the
  // real-time timeout passes. Returns done().
  bool run_until(Fn<bool()> done, std::chrono::milliseconds real_timeout = std::chrono::seconds(5));

  // The shutdown that quit() started has completed.
  bool has_quit() const;

  // What Application::on_open_urls does for a desktop app.
  void on_open_urls(Fn<void(std::vector<std::string>, App&)> handler);

  // What Application::set_asset_source does for a desktop app; null installs the empty
  // source.
  void set_asset_source(std::unique_ptr<AssetSource> source);

  // Opens a window of `size` at (0, 0) whose root view build(Window&, App&) makes, and
  // parks, which draws its first frame. Aborts when the window cannot open.
  template <class V, class F> TestWindow<V> open_window(Size size, F build) {
    WindowOptions options;
    options.bounds = WindowBounds::windowed(Bounds{{0, 0}, size});
    Result<WindowHandle<V>> handle = cx().open_window<V>(std::move(options), std::move(build));
    if (!handle) ui::detail::fatal("TestApp::open_window: " + handle.error().full_text());
    run_until_parked();
    return TestWindow<V>(*this, *handle);
  }

 private:
  std::unique_ptr<TestPlatform> platform_;
  TestClock* clock_ = nullptr;
  std::unique_ptr<App> app_;
};

// ---------------------------------------------------------------------------------------

namespace internal {
Window& window_or_abort(App& app, WindowId id);
HeadlessWindow& headless_window_of(Window& window);
Bounds bounds_or_abort(const Window& window, std::string_view id);
Bounds bounds_or_abort(const Window& window, const GlobalElementId& id);
Pixels read_pixels(const Window& window, Hsla background);
Keystroke keystroke_or_abort(std::string_view text);
std::vector<Keystroke> parse_keystrokes(std::string_view keystrokes);
void simulate_keystroke(Window& window, const Keystroke& keystroke);
} // namespace internal

template <class V> Window& TestWindow<V>::window() const {
  return internal::window_or_abort(app_->cx(), handle_.id());
}

template <class V> HeadlessWindow& TestWindow<V>::platform_window() const {
  return internal::headless_window_of(window());
}

template <class V> template <class F> decltype(auto) TestWindow<V>::update(F&& f) {
  using R = std::invoke_result_t<F&, V&, Window&, Context<V>&>;
  auto result = handle_.update(app_->cx(), f);
  if (!result) ui::detail::fatal("TestWindow::update: " + result.error().full_text());
  app_->run_until_parked();
  if constexpr (!std::is_void_v<R>) return R(std::move(*result));
}

template <class V> Pixels TestWindow<V>::read_pixels(Hsla background) const {
  return internal::read_pixels(window(), background);
}

template <class V> void TestWindow<V>::draw() {
  window().refresh();
  app_->run_until_parked();
}

template <class V> Bounds TestWindow<V>::bounds_of(std::string_view id) const {
  return internal::bounds_or_abort(window(), id);
}

template <class V> Bounds TestWindow<V>::bounds_of(const GlobalElementId& id) const {
  return internal::bounds_or_abort(window(), id);
}

template <class V> void TestWindow<V>::inject(const PlatformInput& input) {
  window().inject_input(input);
  app_->run_until_parked();
}

template <class V> void TestWindow<V>::simulate_keystrokes(std::string_view keystrokes) {
  for (const Keystroke& keystroke : internal::parse_keystrokes(keystrokes)) {
    internal::simulate_keystroke(window(), keystroke);
    app_->run_until_parked();
  }
}

template <class V> void TestWindow<V>::simulate_key_down(std::string_view keystroke, bool repeat) {
  inject(KeyDownEvent{internal::keystroke_or_abort(keystroke), repeat});
}

template <class V> void TestWindow<V>::simulate_key_up(std::string_view keystroke) {
  inject(KeyUpEvent{internal::keystroke_or_abort(keystroke)});
}

template <class V> void TestWindow<V>::simulate_input(std::string_view text) {
  inject(TextInputEvent{std::string(text)});
}

template <class V> void TestWindow<V>::simulate_composition(std::string_view text, int caret) {
  composition_ = std::string(text);
  inject(CompositionEvent{composition_, caret});
}

template <class V> void TestWindow<V>::commit_composition() {
  std::string text = std::exchange(composition_, std::string());
  window().inject_input(CompositionEvent{});
  inject(TextInputEvent{std::move(text)});
}

template <class V> void TestWindow<V>::cancel_composition() {
  composition_.clear();
  inject(CompositionEvent{});
}

template <class V>
void TestWindow<V>::simulate_mouse_move(Point point, std::optional<MouseButton> pressed) {
  inject(MouseMoveEvent{point, pressed, {}});
}

template <class V>
void TestWindow<V>::simulate_mouse_down(Point point, MouseButton button, int clicks) {
  inject(MouseDownEvent{button, point, {}, clicks});
}

template <class V>
void TestWindow<V>::simulate_mouse_up(Point point, MouseButton button, int clicks) {
  inject(MouseUpEvent{button, point, {}, clicks});
}

template <class V> void TestWindow<V>::simulate_click(Point point, int clicks) {
  simulate_mouse_move(point);
  simulate_mouse_down(point, MouseButton::Left, clicks);
  simulate_mouse_up(point, MouseButton::Left, clicks);
}

template <class V> void TestWindow<V>::simulate_scroll(Point point, ScrollDelta delta) {
  inject(ScrollWheelEvent{point, delta, {}});
}

template <class V> void TestWindow<V>::simulate_mouse_exit() {
  inject(MouseExitEvent{window().mouse_position(), {}});
}

template <class V>
void TestWindow<V>::simulate_file_drag(Point point, std::vector<std::filesystem::path> paths) {
  dragged_ = std::move(paths);
  inject(FileDragEvent{FileDragEvent::Kind::Entered, point, ExternalPaths{dragged_}});
}

template <class V> void TestWindow<V>::simulate_drag_move(Point point) {
  inject(FileDragEvent{FileDragEvent::Kind::Moved, point, {}});
}

template <class V> void TestWindow<V>::simulate_drag_leave() {
  dragged_.clear();
  inject(FileDragEvent{FileDragEvent::Kind::Exited, window().mouse_position(), {}});
}

template <class V> void TestWindow<V>::simulate_drop(Point point) {
  inject(FileDragEvent{FileDragEvent::Kind::Dropped, point,
                       ExternalPaths{std::exchange(dragged_, {})}});
}

template <class V> void TestWindow<V>::simulate_resize(Size size) {
  platform_window().simulate_resize(size);
  app_->run_until_parked();
}

template <class V> void TestWindow<V>::simulate_scale(float scale) {
  platform_window().simulate_scale(scale);
  app_->run_until_parked();
}

template <class V> void TestWindow<V>::simulate_activation(bool active) {
  platform_window().simulate_activation(active);
  app_->run_until_parked();
}

template <class V> void TestWindow<V>::simulate_appearance(Appearance appearance) {
  platform_window().simulate_appearance(appearance);
  app_->run_until_parked();
}

template <class V> void TestWindow<V>::simulate_close_request() {
  platform_window().simulate_close_request();
  app_->run_until_parked();
}

template <class V> void TestWindow<V>::set_rem_size(float px) {
  window().set_rem_size(px);
  app_->run_until_parked();
}

} // namespace ui::test
