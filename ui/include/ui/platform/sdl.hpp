// ui/platform/sdl.hpp: the desktop platform over SDL2 (X11 or Wayland).
//
// SdlPlatform runs the loop on SDL's event queue. Its LoopWaker pushes one registered
// user event and coalesces a burst of wakes into that one event through an atomic flag;
// wait() blocks in SDL_WaitEventTimeout, so an idle application uses no CPU. The platform
// keeps one hidden window of its own so that SDL always has a window to deliver wake-ups
// to (without one SDL falls back to polling every millisecond).
//
// Each SdlWindow has its own OpenGL ES 3 context and its own Renderer (vertex arrays are
// not shared between contexts, so sharing would save only the programs), and draws only when a
// scene is presented to it, or when the window system lost its contents. It remembers its windowed
// bounds itself, because SDL reports none while a window is maximized, and trusts SDL's maximized
// flag only when a window manager is running.
//
// Everything here is main-thread only, except the LoopWaker.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <ui/error.hpp>
#include <ui/fn.hpp>
#include <ui/geometry.hpp>
#include <ui/platform.hpp>
#include <ui/render/renderer.hpp>
#include <ui/scene.hpp>
#include <ui/window_options.hpp>

struct SDL_Window;
struct SDL_Cursor;
union _XEvent;
struct _XDisplay;
union SDL_Event;

namespace ui {
namespace gl {
class RetainedFrame;
}

class PixelCache;
class SlidingStrips;
struct DeviceRect;
class SdlPlatform;
struct SdlHitTest;

namespace detail {
class SdlWaker;
// Whether the clipboard is an X selection the reader thread can read: on the X11 driver,
// and on Wayland when an X server (XWayland) is named, whose selection the compositor keeps
// in step with its own. SDL's own read waits for the owner on the UI thread.
inline bool x11_selection_reachable(std::string_view video_driver, const char* display) {
  return video_driver == "x11" ||
         (video_driver == "wayland" && display != nullptr && *display != '\0');
}
} // namespace detail

class SdlWindow final : public PlatformWindow {
 public:
  ~SdlWindow() override;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  void set_events(PlatformWindowEvents* events) override { events_ = events; }
  Bounds bounds() const override { return bounds_; }
  WindowBounds window_bounds() const override;
  float scale_factor() const override;
  bool is_active() const override { return active_; }
  Appearance appearance() const override { return appearance_; }
  void set_title(std::string_view title) override;
  void present(const Scene& scene) override;
  void present_kept(const Scene& last, const Scene& scene) override;
  bool paces_frames() const override { return true; }
  void drop_image(std::uint64_t image_id) override;

  bool is_maximized() const;
  void minimize() override;
  void zoom() override; // maximizes, or restores a maximized window
  void restore() override;
  void activate() override;
  // False when the video driver cannot keep a window on top (anything but x11).
  bool set_always_on_top(bool on_top) override;
  std::optional<DisplayId> display() const override;
  NativeHandle native_handle() const override;
  void set_appearance(Appearance appearance) override;

  // Client decorations: asked first for resize bands; none falls through to the hitboxes.
  void set_region_at(Fn<std::optional<WindowRegion>(Point)> region_at) override;
  // The last frame's hitboxes; guarded, because SDL may ask for a region at any time.
  void set_hit_regions(std::vector<HitRegion> regions) override;
  void set_cursor(CursorStyle cursor) override;
  // SDL's text input is one switch for the whole program: on while a text client of
  // this window is focused.
  void set_text_input(bool on, std::optional<Bounds> caret) override;
  void set_mouse_capture(bool on) override;
  // What the window system is told for a point in logical window coordinates.
  WindowRegion region_for(Point point);
  bool has_hit_test() const { return hit_test_installed_; }

  std::uint64_t x11_window() const; // 0 when not on X11
  std::uint32_t sdl_id() const;
  SDL_Window* sdl_window() const { return window_; }
  std::uint64_t frames_drawn() const { return frames_; }
  // Of those, the ones drawn again because the window system lost the contents.
  std::uint64_t exposure_redraws() const { return exposure_redraws_; }
  // Of those, the ones shown by putting their changed boxes in the window, without a swap.
  std::uint64_t frames_put() const { return frames_put_; }
  // Of those, the ones whose boxes were all found among pixels drawn before, or slid
  // from a strip: not drawn.
  std::uint64_t frames_reused() const { return frames_reused_; }
  // Changed boxes put from pixels drawn before, or slid from a strip, in frames that
  // drew the others.
  std::uint64_t boxes_reused_beside_drawn() const { return boxes_reused_beside_drawn_; }
  const std::optional<Result<void>>& last_draw() const { return last_draw_; }

 private:
  friend class SdlPlatform;
  friend struct SdlHitTest;
  SdlWindow(SdlPlatform& platform, SDL_Window* window, void* context,
            std::unique_ptr<Renderer> renderer, float coordinate_scale, bool client_decorations);

  void handle_window_event(std::uint8_t kind);
  void deliver(const PlatformInput& input);
  Point logical(float x, float y) const { return {x / coordinate_scale_, y / coordinate_scale_}; }
  void refresh_bounds();
  // Draws the scene into the retained frame (all of it, or what changed since the last
  // scene) and presents it; `Redraw::Again` shows the retained frame once more.
  enum class Redraw { Changes, Again };
  bool draw(Redraw redraw);

  SdlPlatform& platform_;
  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;
  std::unique_ptr<Renderer> renderer_;
  PlatformWindowEvents* events_ = nullptr;
  float coordinate_scale_ = 1; // logical pixels per SDL window coordinate is 1 / this
  // Drawable pixels per window coordinate, taken with the bounds: a frame asks for the
  // scale many times.
  float drawable_ratio_ = 1;
  Bounds bounds_;
  Bounds normal_bounds_;
  bool active_ = false;
  Appearance appearance_ = Appearance::Light;
  std::string title_;
  // What the window shows, kept to draw again when the window system loses the
  // contents: the caller's scene (present_kept) or the copy present takes.
  const Scene* scene_ = nullptr;
  const Scene* previous_ = nullptr; // what the retained frame showed before scene_
  Scene copy_, previous_copy_;      // present's copies
  Result<bool> keep_frame(std::uint32_t width, std::uint32_t height);
  void forget_frame();
  std::unique_ptr<gl::RetainedFrame> frame_;
  // Puts a frame's changed boxes into the window without a swap (X11 only).
  struct XPut;
  bool put_boxes(const std::vector<DeviceRect>& boxes, std::uint32_t height);
  bool open_put();
  // Whether frames of width x height go through the shared segment.
  bool shared_puts(std::uint32_t width, std::uint32_t height);
  // A frame put through the shared segment, its boxes found in the pixel cache or drawn
  // and kept there: whether it is shown, or nothing when it is left to the swap.
  std::optional<bool> draw_into_segment(std::uint32_t width, std::uint32_t height, float scale);
  void keep_strip(Renderer::Sliding content, std::uint32_t width, std::uint32_t height,
                  float scale);
  std::unique_ptr<XPut> x_put_;
  std::unique_ptr<PixelCache> pixels_;
  std::unique_ptr<SlidingStrips> strips_;
  // Boxes whose pixels came from the cache or a strip: the kept frame's pixels there are
  // older. Puts read only boxes just drawn; a frame shown whole draws these first.
  std::vector<DeviceRect> stale_;
  void add_stale(const DeviceRect& box);
  bool x_put_failed_ = false; // not on X11, or a put went wrong: swaps only
  float frame_scale_ = 0;  // the scale the kept frame was drawn at
  bool preserved_ = false; // swaps keep the back buffer's pixels: the frame is kept there
  bool back_kept_ = false;
  std::uint32_t back_width_ = 0, back_height_ = 0;
  std::uint64_t frames_ = 0;
  std::uint64_t exposure_redraws_ = 0;
  std::uint64_t frames_put_ = 0;
  std::uint64_t frames_reused_ = 0;
  std::uint64_t boxes_reused_beside_drawn_ = 0;
  std::optional<Result<void>> last_draw_;

  Point mouse_;                              // the pointer's last position
  std::vector<std::filesystem::path> drops_; // files of a drop under way
  bool text_input_ = false;
  enum class XDrag { Away, Entering, Over };
  XDrag x_drag_ = XDrag::Away; // files from another program dragged over the window

  bool hit_test_installed_ = false;
  Fn<std::optional<WindowRegion>(Point)> region_at_;
  mutable std::mutex hit_mutex_;
  std::vector<HitRegion> hit_regions_;
};

class SdlPlatform final : public Platform {
 public:
  // Fails with a Platform error when SDL's video subsystem cannot start (no display).
  [[nodiscard]] static Result<std::unique_ptr<SdlPlatform>> create();
  ~SdlPlatform() override;
  SdlPlatform(const SdlPlatform&) = delete;
  SdlPlatform& operator=(const SdlPlatform&) = delete;

  std::shared_ptr<LoopWaker> loop_waker() override;
  void pump_events(PlatformEvents& events) override;
  void wait(std::optional<Duration> timeout) override;
  void shutdown() override;
  [[nodiscard]] Result<std::unique_ptr<PlatformWindow>>
  open_window(const WindowOptions& options) override;
  // The same, typed; the window stays valid until the returned pointer is dropped.
  [[nodiscard]] Result<std::unique_ptr<SdlWindow>> open_sdl_window(const WindowOptions& options);

  std::vector<Display> displays() const override; // [0] is the primary display
  std::string video_driver() const;
  // True when a window manager ran when the platform started (on X11 the root window
  // names its supporting window).
  bool window_manager_present() const;

  void write_clipboard_text(std::string_view text) override;
  std::optional<std::string> read_clipboard_text() override;
  bool x11_clipboard() const override {
    return detail::x11_selection_reachable(video_driver(), std::getenv("DISPLAY"));
  }

  // Audio device arrivals and losses arrive on the event queue this platform pumps; they go
  // to PlatformEvents::audio_device_changed, and to this handler when there is one.
  void on_audio_device_change(Fn<void(const AudioDeviceChange&)> handler);

  // Frees an image's textures in every window's renderer.
  void drop_image(std::uint64_t image_id);

  // How long opening a window waits for the window manager to map it (2 s unless set).
  void set_map_patience(std::chrono::milliseconds patience) { map_patience_ = patience; }
  // Whether windows opened after this may hand frames to the X server through shared
  // memory (on unless set); off, they put only small changes, as with a remote server.
  void set_shared_memory_puts(bool on) { shared_memory_puts_ = on; }

 private:
  SdlPlatform();
  void dispatch(const SDL_Event& event, PlatformEvents& events);
  void dispatch_input(const SDL_Event& event);
  void observe_x_drag(const _XEvent& event);
  // On X11 the loop waits on the server's connection and a counter of other threads'
  // events itself: each of SDL's waits reads the connection a dozen times to find
  // nothing, which at every frame of an animation costs more than the frame's own puts.
  void start_connection_wait();
  void stop_connection_wait();
  void wait_on_connection(std::optional<Duration> timeout);
  void pump_sdl();
  static int on_event_queued(void* self, SDL_Event* event);
  SdlWindow* find_window(std::uint32_t sdl_id) const;
  bool detect_window_manager() const;

  friend class SdlWindow;
  std::shared_ptr<detail::SdlWaker> waker_;
  std::uint32_t wake_event_ = 0;
  SDL_Window* wake_window_ = nullptr;
  std::vector<SdlWindow*> windows_;
  std::unique_ptr<SDL_Event> held_event_; // taken off the queue by wait, delivered by pump
  bool has_held_event_ = false;
  bool read_by_wait_ = false; // the wait since the last pump read the X connection
  _XDisplay* x_display_ = nullptr; // waited on, when the loop waits on the connection
  int queued_fd_ = -1;             // an eventfd that events queued by other threads bump
  unsigned long main_thread_ = 0;  // SDL's id of the thread that waits
  std::chrono::steady_clock::time_point last_pump_{};
  Fn<void(const AudioDeviceChange&)> audio_handler_;
  bool video_started_ = false;
  mutable bool wm_present_ = false; // looked for again until one is seen
  bool presented_ = false;           // a window of this platform has shown a frame
  std::chrono::milliseconds map_patience_{2000};
  bool shared_memory_puts_ = true;
  std::map<CursorStyle, SDL_Cursor*> cursors_;
  bool text_input_ = false;
  // The X drag-and-drop atoms, looked up on the first message (Atom is an unsigned long).
  unsigned long xdnd_enter_ = 0, xdnd_position_ = 0, xdnd_leave_ = 0, xdnd_drop_ = 0,
                xdnd_type_list_ = 0, uri_list_ = 0;
};

} // namespace ui
