// ui/platform.hpp: what the application needs from the window system.
//
// The loop (Application::run) asks the platform for three things each turn: deliver the
// events that are queued (pump_events), then block until something happens (wait). A
// LoopWaker, safe from any thread, ends a wait early; the executor uses it when a channel
// wakes a task or a closure is posted. Wakes coalesce: a burst of them ends one wait.
//
// Windows: open_window makes the platform's half of a window (PlatformWindow), which
// reports what happens to it through the PlatformWindowEvents the Window registers, and
// shows the scenes the Window presents.
//
// Services: the displays, the text clipboard, and audio device arrivals and losses (which
// arrive with the events, because on the desktop they come through the same queue).
//
// HeadlessPlatform waits on a condition variable and keeps its windows in memory: a
// HeadlessWindow has a size, scale, activation and appearance that the owner sets by
// hand, and keeps the scenes presented to it. Window operations (maximize, minimize,
// activation, always-on-top) follow a window-manager model: WmModel::Conforming behaves
// like a well-behaved window manager and keeps the normal bounds; WmModel::None behaves
// like a bare X server, where those requests change nothing. Its displays are a list the
// owner sets, its clipboard is a plain store (text, or the entries a test says another
// program copied), and audio device changes are simulated. The
// test harness and benchmarks use it. The desktop platform plugs in behind the same
// interface.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <ui/clipboard.hpp>
#include <ui/clock.hpp>
#include <ui/error.hpp>
#include <ui/fn.hpp>
#include <ui/geometry.hpp>
#include <ui/input.hpp>
#include <ui/window_options.hpp>

namespace ui {

// An output or capture device appeared or went away. `index` is SDL's device index for
// an added device and its device id for a removed one.
struct AudioDeviceChange {
  bool added = false;
  std::uint32_t index = 0;
  bool is_capture = false;
  friend bool operator==(const AudioDeviceChange&, const AudioDeviceChange&) = default;
};

// A 32-bit FNV-1a hash of the display's name followed by its occurrence index among the
// displays of that name (4 bytes, little-endian): stable across runs while the monitor
// keeps its name.
DisplayId display_id(std::string_view name, std::uint32_t occurrence);

// One hitbox of the last frame, in paint order, for the client-decoration hit test.
struct HitRegion {
  Bounds bounds;
  bool drag_area = false; // marked as the window's drag area
  friend bool operator==(const HitRegion&, const HitRegion&) = default;
};

// What the hit test answers for a point once the resize bands had nothing: the topmost
// region containing it decides (a drag area is Draggable, anything else Client).
WindowRegion region_in(std::span<const HitRegion> regions, Point point);

class LoopWaker {
 public:
  virtual ~LoopWaker() = default;
  virtual void wake() = 0; // any thread; never blocks for long
};

// Where a platform delivers what it receives. Main thread only.
class PlatformEvents {
 public:
  virtual void open_urls(std::vector<std::string> urls) = 0;
  virtual void quit_requested() = 0; // the session asks the application to end
  virtual void audio_device_changed(const AudioDeviceChange&) {}

 protected:
  ~PlatformEvents() = default;
};

class Scene;

// What a platform window reports to the window that owns it. Main thread only.
class PlatformWindowEvents {
 public:
  virtual void bounds_changed() = 0; // moved, resized or rescaled
  virtual void activation_changed() = 0;
  virtual void appearance_changed() = 0;
  virtual void close_requested() = 0; // the window manager's close button
  // Pointer, keyboard, text and file-drop events, in the order they happened.
  virtual void handle_input(const PlatformInput& /*input*/) {}

 protected:
  ~PlatformWindowEvents() = default;
};

class PlatformWindow {
 public:
  virtual ~PlatformWindow() = default;

  // Null to stop reporting; the window sets it once it is built.
  virtual void set_events(PlatformWindowEvents* events) = 0;
  // Logical pixels on the desktop; the size is the content area's.
  virtual Bounds bounds() const = 0;
  virtual WindowBounds window_bounds() const = 0;
  virtual float scale_factor() const = 0;
  virtual bool is_active() const = 0;
  virtual Appearance appearance() const = 0;
  // The desktop's colour scheme changed (or is known as the window opens); reported to
  // the window's appearance observers when it differs from before.
  virtual void set_appearance(Appearance) {}
  virtual void set_title(std::string_view title) = 0;
  // Shows a finished frame; the window keeps a copy to draw again.
  virtual void present(const Scene& scene) = 0;
  // Shows a finished frame its caller keeps: `last` is the frame presented before it,
  // read during the call only; `scene` stays as it is until the next present or the
  // window's end, and is what the window draws again when the window system loses it.
  // Windows that draw nothing, or keep copies of their own, show `scene` as present does.
  virtual void present_kept(const Scene& /*last*/, const Scene& scene) { present(scene); }
  // Frees the textures of this image once the frame being drawn, or else the next one,
  // has been shown. Windows that draw nothing have nothing to free.
  virtual void drop_image(std::uint64_t /*image_id*/) {}
  // Whether frames reach a display, which shows at most one a frame interval: then the
  // window draws no two frames closer than that, and what asks sooner waits for it.
  virtual bool paces_frames() const { return false; }

  // Requests to the window manager; they report back through the events when honoured.
  virtual void minimize() = 0;
  virtual void zoom() = 0; // maximizes, or restores a maximized window
  virtual void restore() = 0;
  virtual void activate() = 0;
  // False when the window system cannot keep a window on top.
  virtual bool set_always_on_top(bool on_top) = 0;
  // The display the window is on, when it is on one.
  virtual std::optional<DisplayId> display() const = 0;
  virtual NativeHandle native_handle() const = 0;

  // Client decorations: `region_at` is asked first (resize bands); when it has nothing the
  // last frame's hit regions decide. Both may be asked outside the normal dispatch.
  virtual void set_region_at(Fn<std::optional<WindowRegion>(Point)> region_at) = 0;
  virtual void set_hit_regions(std::vector<HitRegion> regions) = 0;

  // Input. The cursor over the window; typed text and input methods on only while a text
  // client is focused, with the caret where the candidate window goes; the pointer kept
  // by the window while a button is held outside it.
  virtual void set_cursor(CursorStyle /*cursor*/) {}
  virtual void set_text_input(bool /*on*/, std::optional<Bounds> /*caret*/) {}
  virtual void set_mouse_capture(bool /*on*/) {}
};

class Platform {
 public:
  virtual ~Platform() = default;

  // The same object for the platform's whole life.
  virtual std::shared_ptr<LoopWaker> loop_waker() = 0;

  // Delivers queued events; never blocks.
  virtual void pump_events(PlatformEvents& events) = 0;

  // Blocks until a wake, an event or the timeout (forever when none); may return early.
  virtual void wait(std::optional<Duration> timeout) = 0;

  // The last step of shutting the application down.
  virtual void shutdown() = 0;

  // A platform without windows says so with WindowOpen.
  [[nodiscard]] virtual Result<std::unique_ptr<PlatformWindow>>
  open_window(const WindowOptions& options);

  // [0] is the primary display; empty when the platform has none.
  virtual std::vector<Display> displays() const;
  virtual void write_clipboard_text(std::string_view text);
  virtual std::optional<std::string> read_clipboard_text();
  // True when the clipboard is an X server's selection that read_clipboard can read for
  // pictures and files (ui/clipboard.hpp); otherwise it reads the text only.
  virtual bool x11_clipboard() const { return false; }
  // A clipboard of the platform's own that read_clipboard gives as it is (the headless
  // platform's fake); none asks the X server or reads the text.
  virtual std::optional<ClipboardContents> clipboard_contents() const { return std::nullopt; }
};

// How a headless window manager answers window operations.
enum class WmModel : std::uint8_t {
  Conforming, // maximize, restore, minimize, activation and always-on-top work
  None,       // a bare X server: the requests change nothing
};

namespace detail {
class CondvarWaker;
} // namespace detail

class HeadlessPlatform;

// A window that exists only in memory. Its state changes when its owner says so, and
// each change is reported to the Window as a desktop window's would be.
class HeadlessWindow final : public PlatformWindow {
 public:
  HeadlessWindow(HeadlessPlatform& platform, Bounds bounds, bool active,
                 std::optional<std::string> title);
  ~HeadlessWindow() override;

  void set_events(PlatformWindowEvents* events) override { events_ = events; }
  Bounds bounds() const override { return bounds_; }
  WindowBounds window_bounds() const override;
  float scale_factor() const override { return scale_; }
  bool is_active() const override { return active_; }
  Appearance appearance() const override { return appearance_; }
  void set_appearance(Appearance appearance) override;
  void set_title(std::string_view title) override { title_ = std::string(title); }
  void present(const Scene& scene) override;

  void minimize() override;
  void zoom() override;
  void restore() override;
  void activate() override;
  bool set_always_on_top(bool on_top) override;
  std::optional<DisplayId> display() const override;
  NativeHandle native_handle() const override { return {}; }
  void set_region_at(Fn<std::optional<WindowRegion>(Point)> region_at) override {
    region_at_ = std::move(region_at);
  }
  void set_hit_regions(std::vector<HitRegion> regions) override {
    hit_regions_ = std::move(regions);
  }
  void set_cursor(CursorStyle cursor) override { cursor_ = cursor; }
  void set_text_input(bool on, std::optional<Bounds> caret) override {
    text_input_ = on;
    ime_rect_ = caret;
  }
  void set_mouse_capture(bool on) override { mouse_captured_ = on; }

  // What the window system was told last.
  CursorStyle cursor() const { return cursor_; }
  bool text_input_active() const { return text_input_; }
  std::optional<Bounds> ime_rect() const { return ime_rect_; }
  bool mouse_captured() const { return mouse_captured_; }

  // What the window system would be told for a point in window coordinates.
  WindowRegion region_for(Point point);
  const std::vector<HitRegion>& hit_regions() const { return hit_regions_; }
  bool is_minimized() const { return minimized_; }
  bool is_always_on_top() const { return always_on_top_; }

  void simulate_resize(Size size);
  void simulate_move(Point origin);
  void simulate_scale(float scale);
  void simulate_activation(bool active);
  void simulate_appearance(Appearance appearance);
  void simulate_close_request();
  // As a window that reaches a display: frames no closer than a frame interval.
  void simulate_display_pacing(bool on) { paces_ = on; }
  bool paces_frames() const override { return paces_; }

  const std::optional<std::string>& title() const { return title_; }
  std::uint64_t frames_presented() const { return frames_; }

 private:
  friend class HeadlessPlatform;
  bool conforming() const;
  void maximize();
  void set_active(bool active);

  HeadlessPlatform& platform_;
  PlatformWindowEvents* events_ = nullptr;
  Bounds bounds_;
  Bounds normal_; // the last windowed bounds
  bool maximized_ = false;
  bool minimized_ = false;
  bool always_on_top_ = false;
  float scale_ = 1;
  bool paces_ = false;
  bool active_ = true;
  Fn<std::optional<WindowRegion>(Point)> region_at_;
  std::vector<HitRegion> hit_regions_;
  CursorStyle cursor_ = CursorStyle::Arrow;
  bool text_input_ = false;
  std::optional<Bounds> ime_rect_;
  bool mouse_captured_ = false;
  Appearance appearance_ = Appearance::Light;
  std::optional<std::string> title_;
  std::uint64_t frames_ = 0;
};

class HeadlessPlatform : public Platform {
 public:
  HeadlessPlatform();
  ~HeadlessPlatform() override;

  std::shared_ptr<LoopWaker> loop_waker() override;
  void pump_events(PlatformEvents& events) override;
  void wait(std::optional<Duration> timeout) override;
  void shutdown() override;
  [[nodiscard]] Result<std::unique_ptr<PlatformWindow>>
  open_window(const WindowOptions& options) override;
  std::vector<Display> displays() const override { return displays_; }
  void write_clipboard_text(std::string_view text) override {
    clipboard_ = std::string(text);
    contents_.reset();
  }
  std::optional<std::string> read_clipboard_text() override { return clipboard_; }
  // What another program copied, as read_clipboard gives it, until text is written.
  void set_clipboard_contents(ClipboardContents contents) { contents_ = std::move(contents); }
  std::optional<ClipboardContents> clipboard_contents() const override { return contents_; }

  // The open windows, in opening order.
  const std::vector<HeadlessWindow*>& windows() const { return windows_; }
  // [0] is the primary display; centred windows are placed on it. One 1920×1080 display
  // named "Headless" until set.
  void set_displays(std::vector<Display> displays) { displays_ = std::move(displays); }
  void set_wm(WmModel wm) { wm_ = wm; }
  WmModel wm() const { return wm_; }
  // Delivered with the events of the next loop turn, as the desktop's are.
  void simulate_audio_device_change(const AudioDeviceChange& change);

 private:
  friend class HeadlessWindow;
  std::shared_ptr<detail::CondvarWaker> waker_;
  std::vector<HeadlessWindow*> windows_;
  std::vector<Display> displays_;
  WmModel wm_ = WmModel::Conforming;
  std::optional<std::string> clipboard_;
  std::optional<ClipboardContents> contents_;
  std::vector<AudioDeviceChange> audio_changes_;
};

std::unique_ptr<Platform> headless_platform();

} // namespace ui
