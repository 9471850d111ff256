#include <ui/platform/sdl.hpp>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <future>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include <SDL.h>
#include <fmt/format.h>

#include <base/hash.hpp>
#include <ui/color.hpp>
#include <ui/render/renderer.hpp>

#include "log.hpp"
#include "platform/sdl/sdl_input.hpp"
#include "render/gl/retained_frame.hpp"
#include "render/pixel_cache.hpp"
#include "render/sliding_strips.hpp"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2ext.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace ui {

namespace detail {

// Pushes the platform's one wake-up event. `pending_` is cleared when the loop takes the
// event off the queue, so a burst of wakes before that adds nothing more to the queue.
class SdlWaker final : public LoopWaker {
 public:
  explicit SdlWaker(std::uint32_t event_type) : event_type_(event_type) {}

  void wake() override {
    if (pending_.exchange(true, std::memory_order_acq_rel)) return;
    std::lock_guard lock(mutex_);
    if (!enabled_) return;
    SDL_Event event{};
    event.type = event_type_;
    // A full or filtered queue would leave the flag set and swallow every later wake.
    if (SDL_PushEvent(&event) <= 0) pending_.store(false, std::memory_order_release);
  }

  void taken() { pending_.store(false, std::memory_order_release); }

  // After this, wakes never touch SDL again: it may be shutting down.
  void disable() {
    std::lock_guard lock(mutex_);
    enabled_ = false;
  }

 private:
  const std::uint32_t event_type_;
  std::atomic<bool> pending_{false};
  std::mutex mutex_;
  bool enabled_ = true;
};

} // namespace detail

namespace {

constexpr Size kDefaultWindowSize{1024, 768};

Error sdl_error(std::string_view step) {
  return Error::platform(fmt::format("{}: {}", step, SDL_GetError()));
}

// SDL asks for no frame through the Motif hints only when their atom exists already, which
// on a server without a window manager it does not; it marks the window transient for the
// root instead, and a window manager starting later frames it. The hints, whatever runs
// now, keep a borderless window borderless for any window manager that comes.
void ask_for_no_frame(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  ::Display* display = info.info.x11.display;
  const ::Window xwindow = info.info.x11.window;
  const Atom hints_atom = XInternAtom(display, "_MOTIF_WM_HINTS", False);
  // flags (decorations given), functions, decorations (none), input mode, status.
  long hints[5] = {2, 0, 0, 0, 0};
  XChangeProperty(display, xwindow, hints_atom, hints_atom, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(hints), 5);
  XDeleteProperty(display, xwindow, XA_WM_TRANSIENT_FOR);
  XFlush(display);
}

// Logical pixels per SDL window coordinate. X11 has no scale of its own: the user sets one
// through UI_SCALE. Elsewhere SDL's window coordinates are logical already.
float coordinate_scale_for(std::string_view driver) {
  if (driver != "x11") return 1;
  if (const char* text = std::getenv("UI_SCALE")) {
    char* end = nullptr;
    float scale = std::strtof(text, &end);
    if (end != text && std::isfinite(scale) && scale > 0) return scale;
  }
  return 1;
}

SDL_HitTestResult to_sdl(WindowRegion region) {
  switch (region) {
  case WindowRegion::Client:
    return SDL_HITTEST_NORMAL;
  case WindowRegion::Draggable:
    return SDL_HITTEST_DRAGGABLE;
  case WindowRegion::ResizeLeft:
    return SDL_HITTEST_RESIZE_LEFT;
  case WindowRegion::ResizeRight:
    return SDL_HITTEST_RESIZE_RIGHT;
  case WindowRegion::ResizeBottom:
    return SDL_HITTEST_RESIZE_BOTTOM;
  case WindowRegion::ResizeBottomLeft:
    return SDL_HITTEST_RESIZE_BOTTOMLEFT;
  case WindowRegion::ResizeBottomRight:
    return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
  }
  return SDL_HITTEST_NORMAL;
}

std::optional<int> display_index_for(std::optional<DisplayId> id,
                                     const std::vector<Display>& displays) {
  if (!id) return std::nullopt;
  for (std::size_t i = 0; i < displays.size(); ++i) {
    if (displays[i].id == *id) return static_cast<int>(i);
  }
  return std::nullopt;
}

// SDL's hint against activation is not honoured on X11: a window manager focuses a new
// window unless its user time says that no user action asked for it (EWMH: a
// _NET_WM_USER_TIME of 0 asks that the window not be focused when mapped).
void ask_not_to_focus_on_map(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  ::Display* display = info.info.x11.display;
  const Atom user_time = XInternAtom(display, "_NET_WM_USER_TIME", False);
  const unsigned long zero = 0;
  XChangeProperty(display, info.info.x11.window, user_time, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&zero), 1);
  XFlush(display);
}

// SDL maps a window and then waits, without a limit, for the server to say it is mapped.
// Under a window manager the map is a request that the manager answers: one that is busy,
// stopped, or gone with the request unanswered held the program before its first frame for
// good, drawing nothing and deaf to every signal. The window is mapped here and given the
// patience; false when it is still unmapped then. SDL learns of a later map from its event.
bool map_within(SDL_Window* window, std::chrono::milliseconds patience) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  ::Display* display = info.info.x11.display;
  const ::Window xwindow = info.info.x11.window;
  auto mapped = [&] {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, xwindow, &attributes) &&
           attributes.map_state != IsUnmapped;
  };
  if (mapped()) return true;
  XMapRaised(display, xwindow);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  // The attributes are asked after the map, so a server without a window manager answers
  // mapped at the first look.
  while (!mapped()) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // The map event wakes the wait; other events only make it look again sooner.
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    (void)::poll(&connection, 1, static_cast<int>(std::min<long long>(left.count(), 10)));
  }
  // The map event came before the answer that says mapped. SDL's own wait takes it off the
  // queue; left there, SDL would read it later as the window coming back from the taskbar
  // and take a maximized window for a restored one.
  XEvent event;
  (void)XCheckIfEvent(
      display, &event,
      [](::Display*, XEvent* e, XPointer window) -> Bool {
        return e->type == MapNotify && e->xmap.window == *reinterpret_cast<::Window*>(window);
      },
      reinterpret_cast<XPointer>(const_cast<::Window*>(&xwindow)));
  return true;
}

} // namespace

// SDL calls this while it handles a press, with the point in window coordinates.
struct SdlHitTest {
  static SDL_HitTestResult call(SDL_Window*, const SDL_Point* point, void* data) {
    auto* window = static_cast<SdlWindow*>(data);
    const float s = window->coordinate_scale_;
    return to_sdl(window->region_for({point->x / s, point->y / s}));
  }
};

DisplayId display_id(std::string_view name, std::uint32_t occurrence) {
  base::Fnv1a32 hash;
  hash.text(name);
  for (int shift = 0; shift < 32; shift += 8)
    hash.byte(static_cast<std::uint8_t>(occurrence >> shift));
  return hash.value();
}

namespace {

// Milliseconds since the process started, from the kernel's account of it (whole clock
// ticks of /proc/self/stat, so up to a tick late); nothing where that cannot be read.
std::optional<double> ms_since_process_start() {
  std::ifstream in("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold spaces; the fields count from after it.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long start_ticks = 0;
  // Field 22, the start time, is the 20th after the name.
  for (int i = 0; i < 20 && fields >> field; ++i)
    if (i == 19) start_ticks = std::stoull(field);
  std::timespec now{};
  const long hz = ::sysconf(_SC_CLK_TCK);
  if (start_ticks == 0 || hz <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return std::nullopt;
  const double now_ms = static_cast<double>(now.tv_sec) * 1000.0 + now.tv_nsec / 1e6;
  return now_ms - static_cast<double>(start_ticks) * 1000.0 / static_cast<double>(hz);
}

// Mesa's driver, and the LLVM under its software renderer, take tens of milliseconds to
// load and relocate, which the first window's EGL set-up would otherwise pay on the main
// thread. A display on EGL's surfaceless platform loads the same driver without a window
// system, so it is set up beside the video start and waited for before the first window
// opens: that window's display then finds the driver in place. The display is left
// initialised, as the headless renderer leaves it: eglTerminate would unload the driver.
std::future<void>& driver_load() {
  static std::future<void> load;
  return load;
}

void finish_driver_load();

void start_driver_load() {
  std::future<void>& load = driver_load();
  if (load.valid()) return;
  load = std::async(std::launch::async, [] {
    const char* client_extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!client_extensions || !std::strstr(client_extensions, "EGL_MESA_platform_surfaceless"))
      return;
    auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!get_platform_display) return;
    EGLDisplay display =
        get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display != EGL_NO_DISPLAY) (void)eglInitialize(display, &major, &minor);
    eglReleaseThread();
  });
  // A start that ends early (std::exit with a command-line error) must not tear the
  // driver's and LLVM's statics down under the load. std::exit runs the calling thread's
  // thread-local destructors before any static teardown: the starting thread waits there.
  struct WaitAtExit {
    ~WaitAtExit() { finish_driver_load(); }
  };
  thread_local WaitAtExit wait_at_exit;
  (void)wait_at_exit;
}

void finish_driver_load() {
  std::future<void>& load = driver_load();
  if (load.valid()) load.get();
}

} // namespace

// ---------------------------------------------------------------------------------------
// SdlPlatform

SdlPlatform::SdlPlatform() : held_event_(std::make_unique<SDL_Event>()) {}

Result<std::unique_ptr<SdlPlatform>> SdlPlatform::create() {
  // The application decides what closing the last window means.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // The same EGL path as headless rendering, rather than GLX.
  SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // The click that activates a window also acts: SDL drops it otherwise.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  std::unique_ptr<SdlPlatform> platform(new SdlPlatform());
  // SDL's video start connects to the session bus. Without an address for it libdbus
  // forks a launcher, and a child forked while the driver load holds a lock of the
  // allocator's or the loader's can hang on it before it runs the launcher: the load then
  // waits for the video start.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const bool bus_known = bus && *bus;
  if (bus_known) start_driver_load();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return tl::unexpected(sdl_error("SDL video"));
  if (!bus_known) start_driver_load();
  // SDL starts with text input on; it is on only while a text client is focused, so
  // that outside text fields an input method never swallows the keys.
  SDL_StopTextInput();
  // The X server's own events come through too, so that files dragged over a window can
  // be followed (SDL answers the drag-and-drop protocol itself and reports only drops).
  if (platform->video_driver() == "x11") SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  platform->video_started_ = true;
  std::uint32_t type = SDL_RegisterEvents(1);
  if (type == std::numeric_limits<std::uint32_t>::max()) {
    return tl::unexpected(sdl_error("SDL user event"));
  }
  platform->wake_event_ = type;
  platform->waker_ = std::make_shared<detail::SdlWaker>(type);
  platform->wake_window_ = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
  if (!platform->wake_window_) return tl::unexpected(sdl_error("SDL wake-up window"));
  platform->wm_present_ = platform->detect_window_manager();
  platform->start_connection_wait();
  return platform;
}

namespace {

// A wait's time in whole milliseconds, rounded up: waking before the deadline would only
// spin the loop once more.
int whole_ms(Duration wait) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(wait, Duration::zero()));
  return static_cast<int>(std::min<std::int64_t>(ms.count(), std::numeric_limits<int>::max()));
}

} // namespace

void SdlPlatform::start_connection_wait() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(wake_window_, &info) || info.subsystem != SDL_SYSWM_X11) return;
  queued_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (queued_fd_ < 0) return;
  x_display_ = info.info.x11.display;
  main_thread_ = SDL_ThreadID();
  last_pump_ = std::chrono::steady_clock::now();
  SDL_AddEventWatch(&SdlPlatform::on_event_queued, this);
}

void SdlPlatform::stop_connection_wait() {
  if (queued_fd_ < 0) return;
  // Once it returns no watcher runs: SDL calls them under the lock this takes.
  SDL_DelEventWatch(&SdlPlatform::on_event_queued, this);
  ::close(queued_fd_);
  queued_fd_ = -1;
  x_display_ = nullptr;
}

// Called by SDL on the thread that queues the event, just before it is queued.
int SdlPlatform::on_event_queued(void* self, SDL_Event*) {
  auto* platform = static_cast<SdlPlatform*>(self);
  if (SDL_ThreadID() != platform->main_thread_) {
    const std::uint64_t one = 1;
    (void)!::write(platform->queued_fd_, &one, sizeof one);
  }
  return 0;
}

void SdlPlatform::pump_sdl() {
  SDL_PumpEvents();
  last_pump_ = std::chrono::steady_clock::now();
}

void SdlPlatform::wait_on_connection(std::optional<Duration> timeout) {
  using Clock = std::chrono::steady_clock;
  // SDL's pumps also turn a signal into a quit and keep the screen saver off: they come
  // this often while the loop runs, as they did when every wait pumped.
  constexpr auto kPumpAtLeastEvery = std::chrono::milliseconds(100);
  auto take = [&] {
    has_held_event_ =
        SDL_PeepEvents(held_event_.get(), 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1;
    return has_held_event_;
  };
  read_by_wait_ = true;
  const Clock::time_point start = Clock::now();
  // What SDL or Xlib holds already needs no wait; what Xlib holds no poll would see.
  if (start - last_pump_ >= kPumpAtLeastEvery || XEventsQueued(x_display_, QueuedAlready) > 0)
    pump_sdl();
  if (take()) return;
  // Flushing reads the connection too: what that brought in needs no wait either.
  if (XEventsQueued(x_display_, QueuedAfterFlush) > 0) {
    pump_sdl();
    if (take()) return;
  }
  pollfd fds[2] = {{ConnectionNumber(x_display_), POLLIN, 0}, {queued_fd_, POLLIN, 0}};
  const int ready = ::poll(fds, 2, timeout ? whole_ms(*timeout) : -1);
  bool queued = false;
  if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
    std::uint64_t count = 0;
    queued = ::read(queued_fd_, &count, sizeof count) == sizeof count;
  }
  // Interrupted, the signal may be one SDL turns into a quit.
  if (ready < 0 || (ready > 0 && fds[0].revents != 0)) pump_sdl();
  if (take() || !queued) return;
  // Told just before its event is queued: SDL's own wait, for the time left, takes it.
  if (!timeout) {
    has_held_event_ = SDL_WaitEvent(held_event_.get()) == 1;
    return;
  }
  const Duration spent = std::chrono::duration_cast<Duration>(Clock::now() - start);
  has_held_event_ = SDL_WaitEventTimeout(held_event_.get(), whole_ms(*timeout - spent)) == 1;
}

SdlPlatform::~SdlPlatform() {
  shutdown();
}

std::shared_ptr<LoopWaker> SdlPlatform::loop_waker() {
  return waker_;
}

void SdlPlatform::wait(std::optional<Duration> timeout) {
  if (has_held_event_) return;
  if (x_display_) {
    wait_on_connection(timeout);
    return;
  }
  int status = 0;
  // A wait that may block reads the connection before it blocks and after it wakes; one
  // of no time may read nothing.
  bool reads = true;
  if (!timeout) {
    status = SDL_WaitEvent(held_event_.get());
  } else {
    const int capped = whole_ms(*timeout);
    status = SDL_WaitEventTimeout(held_event_.get(), capped);
    reads = capped > 0;
  }
  has_held_event_ = status == 1;
  read_by_wait_ = reads;
}

void SdlPlatform::pump_events(PlatformEvents& events) {
  if (has_held_event_) {
    has_held_event_ = false;
    SDL_Event event = *held_event_;
    dispatch(event, events);
  }
  SDL_Event event;
  // Right after a wait, what the server sent is queued already: reading the connection
  // again (a flush and a read that finds nothing) costs a few system calls per frame, and
  // what came in since waits for the next turn's wait, which reads before it blocks.
  if (std::exchange(read_by_wait_, false)) {
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1)
      dispatch(event, events);
    return;
  }
  while (SDL_PollEvent(&event) == 1)
    dispatch(event, events);
}

void SdlPlatform::dispatch(const SDL_Event& event, PlatformEvents& events) {
  if (event.type == wake_event_) {
    waker_->taken();
    return;
  }
  switch (event.type) {
  case SDL_QUIT:
    events.quit_requested();
    break;
  case SDL_WINDOWEVENT:
    if (SdlWindow* window = find_window(event.window.windowID)) {
      window->handle_window_event(event.window.event);
    }
    break;
  case SDL_KEYDOWN:
  case SDL_KEYUP:
  case SDL_TEXTINPUT:
  case SDL_TEXTEDITING:
  case SDL_MOUSEMOTION:
  case SDL_MOUSEBUTTONDOWN:
  case SDL_MOUSEBUTTONUP:
  case SDL_MOUSEWHEEL:
  case SDL_DROPBEGIN:
  case SDL_DROPFILE:
  case SDL_DROPCOMPLETE:
    dispatch_input(event);
    break;
  case SDL_SYSWMEVENT:
    if (event.syswm.msg && event.syswm.msg->subsystem == SDL_SYSWM_X11)
      observe_x_drag(event.syswm.msg->msg.x11.event);
    break;
  case SDL_AUDIODEVICEADDED:
  case SDL_AUDIODEVICEREMOVED: {
    const AudioDeviceChange change{event.type == SDL_AUDIODEVICEADDED, event.adevice.which,
                                   event.adevice.iscapture != 0};
    if (audio_handler_) audio_handler_(change);
    events.audio_device_changed(change);
    break;
  }
  default:
    break;
  }
}

void SdlPlatform::dispatch_input(const SDL_Event& event) {
  const Modifiers modifiers = detail::sdl_modifiers(static_cast<std::uint16_t>(SDL_GetModState()));
  switch (event.type) {
  case SDL_KEYDOWN:
  case SDL_KEYUP: {
    SdlWindow* window = find_window(event.key.windowID);
    if (!window) return;
    std::optional<std::string> typed;
    SDL_Event next;
    if (event.type == SDL_KEYDOWN && text_input_ &&
        SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT) == 1) {
      typed = std::string(next.text.text);
    }
    std::optional<Keystroke> keystroke = detail::sdl_keystroke(event.key, typed);
    if (!keystroke) return;
    if (event.type == SDL_KEYDOWN) {
      window->deliver(KeyDownEvent{std::move(*keystroke), event.key.repeat != 0});
    } else {
      window->deliver(KeyUpEvent{std::move(*keystroke)});
    }
    return;
  }
  case SDL_TEXTINPUT:
    if (SdlWindow* window = find_window(event.text.windowID))
      window->deliver(TextInputEvent{std::string(event.text.text)});
    return;
  case SDL_TEXTEDITING:
    if (SdlWindow* window = find_window(event.edit.windowID)) {
      std::string text(event.edit.text);
      // SDL counts the caret in characters; the framework in bytes.
      int caret = 0;
      for (int chars = 0; caret < static_cast<int>(text.size()) && chars < event.edit.start;
           ++chars) {
        ++caret;
        while (caret < static_cast<int>(text.size()) && (text[caret] & 0xC0) == 0x80)
          ++caret;
      }
      window->deliver(CompositionEvent{std::move(text), caret});
    }
    return;
  case SDL_MOUSEMOTION: {
    if (event.motion.which == SDL_TOUCH_MOUSEID) return;
    SdlWindow* window = find_window(event.motion.windowID);
    if (!window) return;
    std::optional<MouseButton> pressed;
    if (event.motion.state & SDL_BUTTON_LMASK) {
      pressed = MouseButton::Left;
    } else if (event.motion.state & SDL_BUTTON_RMASK) {
      pressed = MouseButton::Right;
    } else if (event.motion.state & SDL_BUTTON_MMASK) {
      pressed = MouseButton::Middle;
    }
    window->mouse_ =
        window->logical(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
    window->deliver(MouseMoveEvent{window->mouse_, pressed, modifiers});
    return;
  }
  case SDL_MOUSEBUTTONDOWN:
  case SDL_MOUSEBUTTONUP: {
    if (event.button.which == SDL_TOUCH_MOUSEID) return;
    SdlWindow* window = find_window(event.button.windowID);
    std::optional<MouseButton> button = detail::sdl_button(event.button.button);
    if (!window || !button) return;
    window->mouse_ =
        window->logical(static_cast<float>(event.button.x), static_cast<float>(event.button.y));
    const int clicks = std::max<int>(1, event.button.clicks);
    if (event.type == SDL_MOUSEBUTTONDOWN) {
      window->deliver(MouseDownEvent{*button, window->mouse_, modifiers, clicks});
    } else {
      window->deliver(MouseUpEvent{*button, window->mouse_, modifiers, clicks});
    }
    return;
  }
  case SDL_MOUSEWHEEL: {
    if (event.wheel.which == SDL_TOUCH_MOUSEID) return;
    SdlWindow* window = find_window(event.wheel.windowID);
    if (!window) return;
    window->mouse_ = window->logical(static_cast<float>(event.wheel.mouseX),
                                     static_cast<float>(event.wheel.mouseY));
    window->deliver(
        ScrollWheelEvent{window->mouse_, detail::sdl_wheel_delta(event.wheel), modifiers});
    return;
  }
  case SDL_DROPBEGIN:
    if (SdlWindow* window = find_window(event.drop.windowID)) window->drops_.clear();
    return;
  case SDL_DROPFILE:
    if (event.drop.file) {
      if (SdlWindow* window = find_window(event.drop.windowID))
        window->drops_.emplace_back(event.drop.file);
      SDL_free(event.drop.file);
    }
    return;
  case SDL_DROPCOMPLETE:
    if (SdlWindow* window = find_window(event.drop.windowID)) {
      // SDL tells no position: the drop lands where the pointer was last seen.
      FileDragEvent drop{FileDragEvent::Kind::Dropped, window->mouse_,
                         ExternalPaths{std::exchange(window->drops_, {})}};
      window->deliver(drop);
    }
    return;
  default:
    return;
  }
}

// Files dragged from another program over a window, read from the X drag-and-drop
// messages the window receives: entering with a URI list, moving, leaving, dropping.
void SdlPlatform::observe_x_drag(const XEvent& xevent) {
  if (xevent.type != ClientMessage) return;
  const XClientMessageEvent& message = xevent.xclient;
  ::Display* display = message.display;
  if (!xdnd_enter_) {
    xdnd_enter_ = XInternAtom(display, "XdndEnter", False);
    xdnd_position_ = XInternAtom(display, "XdndPosition", False);
    xdnd_leave_ = XInternAtom(display, "XdndLeave", False);
    xdnd_drop_ = XInternAtom(display, "XdndDrop", False);
    xdnd_type_list_ = XInternAtom(display, "XdndTypeList", False);
    uri_list_ = XInternAtom(display, "text/uri-list", False);
  }
  const Atom type = message.message_type;
  if (type != xdnd_enter_ && type != xdnd_position_ && type != xdnd_leave_ && type != xdnd_drop_)
    return;
  SdlWindow* window = nullptr;
  for (SdlWindow* candidate : windows_)
    if (candidate->x11_window() == static_cast<std::uint64_t>(message.window)) window = candidate;
  if (!window) return;
  if (type == xdnd_enter_) {
    bool files = false;
    if (message.data.l[1] & 1) { // more than three types: they are listed on the source
      Atom actual = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display, static_cast<::Window>(message.data.l[0]), xdnd_type_list_, 0,
                             64, False, XA_ATOM, &actual, &format, &count, &after,
                             &data) == Success &&
          data) {
        // Only a list of 32-bit atoms is one; Xlib hands those over as longs.
        if (actual != XA_ATOM || format != 32) count = 0;
        const Atom* types = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i)
          files = files || types[i] == uri_list_;
        XFree(data);
      }
    } else {
      for (int i = 2; i <= 4; ++i)
        files = files || static_cast<Atom>(message.data.l[i]) == uri_list_;
    }
    window->x_drag_ = files ? SdlWindow::XDrag::Entering : SdlWindow::XDrag::Away;
  } else if (type == xdnd_position_) {
    if (window->x_drag_ == SdlWindow::XDrag::Away) return;
    const int root_x = static_cast<int>((message.data.l[2] >> 16) & 0xffff);
    const int root_y = static_cast<int>(message.data.l[2] & 0xffff);
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, DefaultRootWindow(display), message.window, root_x, root_y, &x,
                          &y, &child);
    window->mouse_ = window->logical(static_cast<float>(x), static_cast<float>(y));
    const bool entering = window->x_drag_ == SdlWindow::XDrag::Entering;
    window->x_drag_ = SdlWindow::XDrag::Over;
    window->deliver(FileDragEvent{
        entering ? FileDragEvent::Kind::Entered : FileDragEvent::Kind::Moved, window->mouse_, {}});
  } else if (type == xdnd_leave_) {
    if (window->x_drag_ == SdlWindow::XDrag::Over)
      window->deliver(FileDragEvent{FileDragEvent::Kind::Exited, window->mouse_, {}});
    window->x_drag_ = SdlWindow::XDrag::Away;
  } else {
    // The files follow as SDL's drop events, placed where the drag was last seen.
    window->x_drag_ = SdlWindow::XDrag::Away;
  }
}

SdlWindow* SdlPlatform::find_window(std::uint32_t sdl_id) const {
  for (SdlWindow* window : windows_) {
    if (window->sdl_id() == sdl_id) return window;
  }
  return nullptr;
}

void SdlPlatform::shutdown() {
  // A platform that opened no window may still be loading the driver beside it: the
  // process's exit would free what that load is reading.
  finish_driver_load();
  if (!video_started_) return;
  if (waker_) waker_->disable();
  stop_connection_wait();
  // Windows still open belong to their owners; they must be gone before SDL is.
  if (!windows_.empty()) {
    UI_LOG_WARN("SDL platform shut down with {} windows open", windows_.size());
  }
  if (wake_window_) SDL_DestroyWindow(wake_window_);
  wake_window_ = nullptr;
  for (auto& [style, cursor] : cursors_)
    if (cursor) SDL_FreeCursor(cursor);
  cursors_.clear();
  // Video only: the audio output may still be using SDL.
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  video_started_ = false;
}

std::string SdlPlatform::video_driver() const {
  const char* name = SDL_GetCurrentVideoDriver();
  return name ? name : "";
}

bool SdlPlatform::window_manager_present() const {
  // A window manager may start after the program: until one is seen, look again.
  if (!wm_present_) wm_present_ = detect_window_manager();
  return wm_present_;
}

bool SdlPlatform::detect_window_manager() const {
  if (video_driver() != "x11") return true;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!wake_window_ || !SDL_GetWindowWMInfo(wake_window_, &info)) return false;
  ::Display* display = info.info.x11.display;
  Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                  XA_WINDOW, &type, &format, &count, &after, &data);
  bool present = status == Success && type == XA_WINDOW && count == 1;
  if (data) XFree(data);
  return present;
}

std::vector<Display> SdlPlatform::displays() const {
  std::vector<Display> result;
  std::map<std::string, std::uint32_t> seen;
  int count = SDL_GetNumVideoDisplays();
  for (int i = 0; i < count; ++i) {
    SDL_Rect rect{};
    if (SDL_GetDisplayBounds(i, &rect) != 0) continue;
    const char* raw = SDL_GetDisplayName(i);
    std::string name = raw ? raw : "";
    std::uint32_t occurrence = seen[name]++;
    float scale = coordinate_scale_for(video_driver());
    result.push_back(
        Display{display_id(name, occurrence),
                Bounds{{rect.x / scale, rect.y / scale}, {rect.w / scale, rect.h / scale}},
                std::move(name)});
  }
  return result;
}

void SdlPlatform::write_clipboard_text(std::string_view text) {
  std::string copy(text);
  if (SDL_SetClipboardText(copy.c_str()) != 0) {
    UI_LOG_WARN("cannot write the clipboard: {}", SDL_GetError());
  }
}

std::optional<std::string> SdlPlatform::read_clipboard_text() {
  if (!SDL_HasClipboardText()) return std::nullopt;
  char* text = SDL_GetClipboardText();
  if (!text) return std::nullopt;
  std::string result(text);
  SDL_free(text);
  return result;
}

void SdlPlatform::on_audio_device_change(Fn<void(const AudioDeviceChange&)> handler) {
  audio_handler_ = std::move(handler);
}

void SdlPlatform::drop_image(std::uint64_t image_id) {
  for (SdlWindow* window : windows_)
    window->renderer_->drop_image(image_id);
}

Result<std::unique_ptr<PlatformWindow>> SdlPlatform::open_window(const WindowOptions& options) {
  auto window = open_sdl_window(options);
  if (!window) return tl::unexpected(std::move(window.error()));
  return std::unique_ptr<PlatformWindow>(std::move(*window));
}

Result<std::unique_ptr<SdlWindow>> SdlPlatform::open_sdl_window(const WindowOptions& options) {
  const float scale = coordinate_scale_for(video_driver());
  const std::vector<Display> screens = displays();
  const int display = display_index_for(options.display, screens).value_or(0);

  int x = SDL_WINDOWPOS_CENTERED_DISPLAY(display), y = SDL_WINDOWPOS_CENTERED_DISPLAY(display);
  Size size = kDefaultWindowSize;
  if (options.bounds) {
    const Bounds& b = options.bounds->bounds;
    x = static_cast<int>(std::lround(b.origin.x * scale));
    y = static_cast<int>(std::lround(b.origin.y * scale));
    size = b.size;
  }
  std::uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (options.client_decorations) flags |= SDL_WINDOW_BORDERLESS;
  if (!options.minimizable) UI_LOG_DEBUG("windows cannot be made unminimizable here");

  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

  const std::string title = options.title.value_or("");
  finish_driver_load();
  SDL_Window* window = SDL_CreateWindow(
      title.c_str(), x, y, std::max(1, static_cast<int>(std::lround(size.width * scale))),
      std::max(1, static_cast<int>(std::lround(size.height * scale))), flags);
  if (!window) return tl::unexpected(Error::window_open(SDL_GetError()));
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) {
    std::string cause = fmt::format("GL ES 3 context: {}", SDL_GetError());
    SDL_DestroyWindow(window);
    return tl::unexpected(Error::window_open(cause));
  }
  SDL_GL_MakeCurrent(window, context);
  // Best effort: paces frames to the display where there is one.
  SDL_GL_SetSwapInterval(1);
  auto renderer = Renderer::create();
  if (!renderer) {
    std::string cause = renderer.error().full_text();
    SDL_GL_MakeCurrent(window, nullptr);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    return tl::unexpected(Error::window_open(cause));
  }
  if (options.min_size) {
    SDL_SetWindowMinimumSize(window, static_cast<int>(std::lround(options.min_size->width * scale)),
                             static_cast<int>(std::lround(options.min_size->height * scale)));
  }

  std::unique_ptr<SdlWindow> result(new SdlWindow(*this, window, context, std::move(*renderer),
                                                  scale, options.client_decorations));
  result->title_ = title;
  if (options.client_decorations && video_driver() == "x11") ask_for_no_frame(window);
  if (options.bounds && options.bounds->state != WindowBounds::State::Windowed) {
    SDL_MaximizeWindow(window);
  }
  if (options.show) {
    if (!options.focus) ask_not_to_focus_on_map(window);
    SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, options.focus ? "0" : "1");
    if (map_within(window, map_patience_)) {
      SDL_ShowWindow(window);
    } else {
      UI_LOG_WARN("the window manager has not shown the window after {} ms; going on without",
                  map_patience_.count());
    }
    SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "0");
    if (options.focus) SDL_RaiseWindow(window);
  }
  result->refresh_bounds();
  return result;
}

// ---------------------------------------------------------------------------------------
// SdlWindow

// A frame's changed boxes go into the X window without the swap. Mesa's EGL swap on X11
// sends the whole window to the server through the socket every time (no swap with
// damage, no shared memory), which costs the program and the server a window's worth of
// pixels for a title that moved by one pixel, and for a scrolled grid the side navigation
// and the player bar besides. Where the server shares memory with the program (MIT-SHM on
// a local display), the boxes are read into a segment the server copies them from, however
// large; otherwise small boxes go through XPutImage and large changes through the swap.
// The back buffer (or the kept frame) still holds the whole frame, so a later full swap
// shows the same picture.
struct SdlWindow::XPut {
  ::Display* display = nullptr;
  ::Window window = 0;
  GC gc = nullptr;
  int depth = 24;
  Visual* visual = nullptr;
  // GL reads B, G, R, A bytes, the window's own words on this machine (else R, G, B, A,
  // turned into words here).
  bool read_bgra = false;
  // And GL writes the rows downwards, the window's way, straight into the segment.
  bool read_downwards = false;
  // A box's pixels as GL reads them (rows upwards); then, for XPutImage, in place as the
  // window takes them.
  std::vector<std::uint32_t> pixels;

  // The shared segment: the window's size, each box at its own place in it.
  struct Shared {
    XShmSegmentInfo info{};
    XImage* image = nullptr;
    std::uint32_t width = 0, height = 0;
  };
  bool shm_possible = false; // the server has MIT-SHM and has not refused a segment
  std::optional<Shared> shm;

  // Only windows whose pixels are 32 bits of 8-bit red, green and blue, the layout the
  // swap itself sends; anything else is left to the swap.
  static std::unique_ptr<XPut> open(SDL_Window* sdl_window, bool shared_memory) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl_window, &info) || info.subsystem != SDL_SYSWM_X11) return {};
    ::Display* display = info.info.x11.display;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, info.info.x11.window, &attributes) || !attributes.visual)
      return {};
    const Visual& visual = *attributes.visual;
    if ((attributes.depth != 24 && attributes.depth != 32) || visual.red_mask != 0xff0000 ||
        visual.green_mask != 0xff00 || visual.blue_mask != 0xff) {
      return {};
    }
    auto put = std::make_unique<XPut>();
    put->display = display;
    put->window = info.info.x11.window;
    put->gc = XCreateGC(display, put->window, 0, nullptr);
    if (!put->gc) return {};
    put->depth = attributes.depth;
    put->visual = attributes.visual;
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    put->read_bgra = std::endian::native == std::endian::little && extensions &&
                     has_word(extensions, "GL_EXT_read_format_bgra");
    put->read_downwards =
        put->read_bgra && has_word(extensions, "GL_ANGLE_pack_reverse_row_order");
    put->shm_possible = shared_memory && XShmQueryExtension(display);
    return put;
  }

  ~XPut() {
    drop_shm();
    if (gc) XFreeGC(display, gc);
  }

  static bool has_word(std::string_view list, std::string_view word) {
    for (std::size_t at = list.find(word); at != std::string_view::npos;
         at = list.find(word, at + 1)) {
      const bool starts = at == 0 || list[at - 1] == ' ';
      const std::size_t after = at + word.size();
      if (starts && (after == list.size() || list[after] == ' ')) return true;
    }
    return false;
  }

  // Whether this frame's boxes go through a shared segment for a window `width` x
  // `height` (made if need be); once the server refuses one, never again.
  bool shared(std::uint32_t width, std::uint32_t height) {
    if (shm_possible && !ensure_shm(width, height)) shm_possible = false;
    return shm_possible;
  }

  // An error the server sends about the segment's attach (a remote server cannot map
  // it) is caught here rather than ending the program.
  static inline ::Display* attaching = nullptr;
  static inline bool attach_failed = false;
  static inline int (*previous_handler)(::Display*, XErrorEvent*) = nullptr;
  static int on_attach_error(::Display* display, XErrorEvent* error) {
    if (display == attaching) {
      attach_failed = true;
      return 0;
    }
    return previous_handler ? previous_handler(display, error) : 0;
  }

  void drop_shm() {
    if (!shm) return;
    XShmDetach(display, &shm->info);
    XSync(display, False); // the server lets go before the memory does
    shm->image->data = nullptr;
    XDestroyImage(shm->image);
    shmdt(shm->info.shmaddr);
    shm.reset();
  }

  // A segment for a window `width` x `height`, made when none fits; false when the
  // server will not share one.
  bool ensure_shm(std::uint32_t width, std::uint32_t height) {
    if (shm && shm->width == width && shm->height == height) return true;
    drop_shm();
    // In place: the image keeps a pointer to the segment's info.
    Shared& made = shm.emplace();
    made.image = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr,
                                 &made.info, width, height);
    const auto give_up = [&](bool attached_memory) {
      if (made.image) {
        made.image->data = nullptr;
        XDestroyImage(made.image);
      }
      if (attached_memory) shmdt(made.info.shmaddr);
      shm.reset();
      return false;
    };
    if (!made.image || made.image->bits_per_pixel != 32 ||
        made.image->bytes_per_line != static_cast<int>(width * 4)) {
      return give_up(false);
    }
    made.info.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(width) * height * 4,
                             IPC_CREAT | 0600);
    if (made.info.shmid < 0) return give_up(false);
    void* address = shmat(made.info.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
      shmctl(made.info.shmid, IPC_RMID, nullptr);
      return give_up(false);
    }
    made.info.shmaddr = static_cast<char*>(address);
    made.info.readOnly = True;
    made.image->data = made.info.shmaddr;
    XSync(display, False);
    attaching = display;
    attach_failed = false;
    previous_handler = XSetErrorHandler(on_attach_error);
    const bool asked = XShmAttach(display, &made.info);
    XSync(display, False);
    XSetErrorHandler(previous_handler);
    attaching = nullptr;
    // Gone once both sides have detached, whatever ends the program.
    shmctl(made.info.shmid, IPC_RMID, nullptr);
    if (!asked || attach_failed) return give_up(true);
    made.width = width;
    made.height = height;
    return true;
  }

  // Reads a box from the bound framebuffer (`height` rows, counted from the bottom in GL)
  // into `pixels`, rows upwards.
  bool read(const DeviceRect& box, std::uint32_t height) {
    pixels.resize(static_cast<std::size_t>(box.width) * box.height);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(static_cast<GLint>(box.x), static_cast<GLint>(height - box.y - box.height),
                 static_cast<GLsizei>(box.width), static_cast<GLsizei>(box.height),
                 read_bgra ? GL_BGRA_EXT : GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return glGetError() == GL_NO_ERROR;
  }

  // R, G, B, A bytes to the window's words.
  static std::uint32_t word(const std::uint32_t& pixel) {
    const auto* from = reinterpret_cast<const std::uint8_t*>(&pixel);
    return std::uint32_t{from[3]} << 24 | std::uint32_t{from[0]} << 16 |
           std::uint32_t{from[1]} << 8 | std::uint32_t{from[2]};
  }

  // Each box at its place in the window, read from the bound framebuffer: through the
  // segment (the frame is the segment's size), or through the socket (the frame is
  // `height` rows).
  bool put_shared(const std::vector<DeviceRect>& boxes) {
    Shared& s = *shm;
    // No wait for the server to have taken the last frame's puts: a box it copies late
    // shows this frame's pixels where they differ, and this frame puts those again.
    auto* base = reinterpret_cast<std::uint32_t*>(s.info.shmaddr);
    for (const DeviceRect& box : boxes) {
      if (box.width == 0 || box.height == 0) continue;
      if (box.x + box.width > s.width || box.y + box.height > s.height) return false;
      std::uint32_t* top_left = base + static_cast<std::size_t>(box.y) * s.width + box.x;
      if (read_downwards) {
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(s.width));
        glPixelStorei(GL_PACK_REVERSE_ROW_ORDER_ANGLE, GL_TRUE);
        glReadPixels(static_cast<GLint>(box.x), static_cast<GLint>(s.height - box.y - box.height),
                     static_cast<GLsizei>(box.width), static_cast<GLsizei>(box.height),
                     GL_BGRA_EXT, GL_UNSIGNED_BYTE, top_left);
        glPixelStorei(GL_PACK_REVERSE_ROW_ORDER_ANGLE, GL_FALSE);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        if (glGetError() != GL_NO_ERROR) return false;
      } else {
        if (!read(box, s.height)) return false;
        // GL's rows run upwards, X's down.
        for (std::uint32_t row = 0; row < box.height; ++row) {
          const std::uint32_t* from =
              pixels.data() + static_cast<std::size_t>(box.height - 1 - row) * box.width;
          std::uint32_t* to = top_left + static_cast<std::size_t>(row) * s.width;
          if (read_bgra) {
            std::memcpy(to, from, static_cast<std::size_t>(box.width) * 4);
          } else {
            for (std::uint32_t x = 0; x < box.width; ++x)
              to[x] = word(from[x]);
          }
        }
      }
    }
    return put_segment(boxes);
  }

  // The segment's pixels, the window's width a row.
  std::uint32_t* segment() { return reinterpret_cast<std::uint32_t*>(shm->info.shmaddr); }
  std::uint32_t segment_width() const { return shm->width; }

  // Each box at its place in the window, as the segment holds it. Unflushed, the puts
  // go with the next that is.
  bool put_segment(const std::vector<DeviceRect>& boxes, bool flush = true) {
    Shared& s = *shm;
    for (const DeviceRect& box : boxes) {
      if (box.x + box.width > s.width || box.y + box.height > s.height) return false;
    }
    for (const DeviceRect& box : boxes) {
      if (box.width == 0 || box.height == 0) continue;
      XShmPutImage(display, window, gc, s.image, static_cast<int>(box.x),
                   static_cast<int>(box.y), static_cast<int>(box.x), static_cast<int>(box.y),
                   box.width, box.height, False);
    }
    if (flush) XFlush(display);
    return true;
  }

  bool put_plain(const std::vector<DeviceRect>& boxes, std::uint32_t height) {
    for (const DeviceRect& box : boxes) {
      if (box.width == 0 || box.height == 0) continue;
      if (!read(box, height)) return false;
      // GL's rows run upwards; X's run down: rows trade places in pairs, a middle row
      // stays, each turned into words on the way.
      for (std::uint32_t top = 0; top < (box.height + 1) / 2; ++top) {
        std::uint32_t* upper = pixels.data() + static_cast<std::size_t>(top) * box.width;
        std::uint32_t* lower =
            pixels.data() + static_cast<std::size_t>(box.height - 1 - top) * box.width;
        if (read_bgra) {
          if (upper != lower) std::swap_ranges(upper, upper + box.width, lower);
          continue;
        }
        for (std::uint32_t x = 0; x < box.width; ++x) {
          const std::uint32_t was_upper = word(upper[x]);
          upper[x] = word(lower[x]);
          lower[x] = was_upper;
        }
      }
      XImage* image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                                   reinterpret_cast<char*>(pixels.data()), box.width, box.height,
                                   32, static_cast<int>(box.width * 4));
      if (!image) return false;
      if (image->bits_per_pixel != 32) {
        image->data = nullptr;
        XDestroyImage(image);
        return false;
      }
      // The words are in this machine's order; Xlib swaps them for a server of the other.
      image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
      XPutImage(display, window, gc, image, 0, 0, static_cast<int>(box.x),
                static_cast<int>(box.y), box.width, box.height);
      image->data = nullptr; // the vector's
      XDestroyImage(image);
    }
    XFlush(display);
    return true;
  }
};

SdlWindow::SdlWindow(SdlPlatform& platform, SDL_Window* window, void* context,
                     std::unique_ptr<Renderer> renderer, float coordinate_scale,
                     bool client_decorations)
    : platform_(platform), window_(window), context_(context), renderer_(std::move(renderer)),
      coordinate_scale_(coordinate_scale) {
  platform_.windows_.push_back(this);
  if (client_decorations) {
    hit_test_installed_ = SDL_SetWindowHitTest(window_, SdlHitTest::call, this) == 0;
    if (!hit_test_installed_) UI_LOG_WARN("no window hit test: {}", SDL_GetError());
  }
  refresh_bounds();
  normal_bounds_ = bounds_;
  // A back buffer that keeps its pixels across swaps holds the last frame itself, and a
  // frame that changed a little is drawn straight into it. The window's context is
  // current while it is made.
  const EGLDisplay display = eglGetCurrentDisplay();
  const EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
  preserved_ = display != EGL_NO_DISPLAY && surface != EGL_NO_SURFACE &&
               eglSurfaceAttrib(display, surface, EGL_SWAP_BEHAVIOR, EGL_BUFFER_PRESERVED);
}

SdlWindow::~SdlWindow() {
  auto& list = platform_.windows_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  if (text_input_) set_text_input(false, std::nullopt);
  // The renderer's GL objects live on this window's context.
  SDL_GL_MakeCurrent(window_, context_);
  renderer_.reset();
  frame_.reset();
  x_put_.reset(); // its GC, before the window goes
  SDL_GL_MakeCurrent(window_, nullptr);
  SDL_GL_DeleteContext(context_);
  SDL_SetWindowHitTest(window_, nullptr, nullptr);
  SDL_DestroyWindow(window_);
}

std::uint32_t SdlWindow::sdl_id() const {
  return SDL_GetWindowID(window_);
}

std::uint64_t SdlWindow::x11_window() const {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

float SdlWindow::scale_factor() const {
  return coordinate_scale_ * drawable_ratio_;
}

bool SdlWindow::is_maximized() const {
  // Bare X servers report a maximized flag that nobody honoured.
  if (!platform_.window_manager_present()) return false;
  return (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) != 0;
}

WindowBounds SdlWindow::window_bounds() const {
  if (is_maximized()) return WindowBounds::maximized(normal_bounds_);
  return WindowBounds::windowed(bounds_);
}

void SdlWindow::refresh_bounds() {
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(window_, &x, &y);
  SDL_GetWindowSize(window_, &w, &h);
  int drawable_w = 0, drawable_h = 0;
  SDL_GL_GetDrawableSize(window_, &drawable_w, &drawable_h);
  drawable_ratio_ = w > 0 ? static_cast<float>(drawable_w) / static_cast<float>(w) : 1;
  // SDL moves its position only when the window moved within its parent. Put in a frame
  // by a window manager that came later, and then maximized, it stays where the frame
  // took it: the server knows where the window is.
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11) {
    ::Display* display = info.info.x11.display;
    ::Window child = 0;
    int root_x = 0, root_y = 0;
    if (XTranslateCoordinates(display, info.info.x11.window, DefaultRootWindow(display), 0, 0,
                              &root_x, &root_y, &child)) {
      x = root_x;
      y = root_y;
    }
  }
  const float s = coordinate_scale_;
  bounds_ = Bounds{{x / s, y / s}, {w / s, h / s}};
  const std::uint32_t flags = SDL_GetWindowFlags(window_);
  const bool windowed =
      !(flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) &&
      !is_maximized();
  if (windowed) normal_bounds_ = bounds_;
}

void SdlWindow::deliver(const PlatformInput& input) {
  if (events_) events_->handle_input(input);
}

void SdlWindow::set_cursor(CursorStyle cursor) {
  auto it = platform_.cursors_.find(cursor);
  if (it == platform_.cursors_.end()) {
    SDL_SystemCursor id = SDL_SYSTEM_CURSOR_ARROW;
    switch (cursor) {
    case CursorStyle::Arrow:
      break;
    case CursorStyle::PointingHand:
      id = SDL_SYSTEM_CURSOR_HAND;
      break;
    case CursorStyle::IBeam:
      id = SDL_SYSTEM_CURSOR_IBEAM;
      break;
    case CursorStyle::NotAllowed:
      id = SDL_SYSTEM_CURSOR_NO;
      break;
    case CursorStyle::Crosshair:
      id = SDL_SYSTEM_CURSOR_CROSSHAIR;
      break;
    case CursorStyle::ResizeLeftRight:
      id = SDL_SYSTEM_CURSOR_SIZEWE;
      break;
    case CursorStyle::ResizeUpDown:
      id = SDL_SYSTEM_CURSOR_SIZENS;
      break;
    case CursorStyle::ResizeDiagonal:
      id = SDL_SYSTEM_CURSOR_SIZENWSE;
      break;
    }
    it = platform_.cursors_.emplace(cursor, SDL_CreateSystemCursor(id)).first;
  }
  if (it->second) SDL_SetCursor(it->second);
}

void SdlWindow::set_text_input(bool on, std::optional<Bounds> caret) {
  text_input_ = on;
  if (on) {
    if (caret) {
      SDL_Rect rect{static_cast<int>(caret->left() * coordinate_scale_),
                    static_cast<int>(caret->top() * coordinate_scale_),
                    static_cast<int>(caret->size.width * coordinate_scale_),
                    static_cast<int>(caret->size.height * coordinate_scale_)};
      SDL_SetTextInputRect(&rect);
    }
    if (!platform_.text_input_) SDL_StartTextInput();
    platform_.text_input_ = true;
  } else if (platform_.text_input_) {
    // Another window may still have its client focused.
    bool wanted = false;
    for (SdlWindow* window : platform_.windows_)
      wanted |= window->text_input_;
    if (!wanted) {
      SDL_StopTextInput();
      platform_.text_input_ = false;
    }
  }
}

void SdlWindow::set_mouse_capture(bool on) {
  SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE);
}

void SdlWindow::handle_window_event(std::uint8_t kind) {
  switch (kind) {
  case SDL_WINDOWEVENT_LEAVE:
    deliver(MouseExitEvent{mouse_, {}});
    break;
  case SDL_WINDOWEVENT_MOVED:
  case SDL_WINDOWEVENT_SIZE_CHANGED:
  case SDL_WINDOWEVENT_MAXIMIZED:
  case SDL_WINDOWEVENT_RESTORED:
  case SDL_WINDOWEVENT_DISPLAY_CHANGED:
    refresh_bounds();
    if (events_) events_->bounds_changed();
    break;
  case SDL_WINDOWEVENT_EXPOSED:
    // The window system lost what was shown; nothing in the scene changed.
    if (scene_ && draw(Redraw::Again)) ++exposure_redraws_;
    break;
  case SDL_WINDOWEVENT_FOCUS_GAINED:
  case SDL_WINDOWEVENT_FOCUS_LOST: {
    bool active = kind == SDL_WINDOWEVENT_FOCUS_GAINED;
    if (active == active_) break;
    active_ = active;
    if (events_) events_->activation_changed();
    break;
  }
  case SDL_WINDOWEVENT_CLOSE:
    if (events_) events_->close_requested();
    break;
  default:
    break;
  }
}

void SdlWindow::set_title(std::string_view title) {
  if (title == title_) return;
  title_ = std::string(title);
  SDL_SetWindowTitle(window_, title_.c_str());
}

void SdlWindow::set_appearance(Appearance appearance) {
  if (appearance == appearance_) return;
  appearance_ = appearance;
  if (events_) events_->appearance_changed();
}

void SdlWindow::present(const Scene& scene) {
  // The caller's scene may go before the window draws again: the window keeps a copy.
  if (scene_ == &copy_)
    previous_copy_ = std::move(copy_);
  else
    previous_copy_ = scene_ ? *scene_ : Scene();
  copy_ = scene;
  previous_ = &previous_copy_;
  scene_ = &copy_;
  draw(Redraw::Changes);
}

void SdlWindow::present_kept(const Scene& last, const Scene& scene) {
  previous_ = &last;
  scene_ = &scene;
  copy_ = Scene();
  previous_copy_ = Scene();
  draw(Redraw::Changes);
  previous_ = nullptr; // the caller's to change from now on
}

void SdlWindow::drop_image(std::uint64_t image_id) {
  renderer_->drop_image(image_id);
}

// Where the last frame is kept: the window's back buffer when its swaps preserve it, else
// a framebuffer of the window's own whose frame is copied to the back buffer whole.
Result<bool> SdlWindow::keep_frame(std::uint32_t width, std::uint32_t height) {
  if (!preserved_) {
    if (!frame_) frame_ = std::make_unique<gl::RetainedFrame>();
    return frame_->bind(width, height);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  const bool kept = back_kept_ && back_width_ == width && back_height_ == height;
  back_kept_ = true;
  back_width_ = width;
  back_height_ = height;
  return kept;
}

// The window's X side takes a frame's changed boxes: any of them through shared memory,
// else only boxes small beside the window; a frame that changed most of it then goes
// through the swap.
bool SdlWindow::open_put() {
  if (x_put_failed_) return false;
  if (x_put_) return true;
  if (platform_.video_driver() != "x11") {
    x_put_failed_ = true;
    return false;
  }
  x_put_ = XPut::open(window_, platform_.shared_memory_puts_);
  if (!x_put_) {
    x_put_failed_ = true;
    return false;
  }
  return true;
}

bool SdlWindow::shared_puts(std::uint32_t width, std::uint32_t height) {
  return open_put() && x_put_->shared(width, height);
}

bool SdlWindow::put_boxes(const std::vector<DeviceRect>& boxes, std::uint32_t height) {
  if (!open_put()) return false;
  int drawable_width = 0, drawable_height = 0;
  SDL_GL_GetDrawableSize(window_, &drawable_width, &drawable_height);
  const auto width = static_cast<std::uint32_t>(std::max(drawable_width, 1));
  const bool shared = x_put_->shared(width, height);
  if (!shared) {
    std::uint64_t area = 0;
    for (const DeviceRect& box : boxes)
      area += static_cast<std::uint64_t>(box.width) * box.height;
    if (area * 2 > static_cast<std::uint64_t>(width) * height) return false;
  }
  if (shared ? x_put_->put_shared(boxes) : x_put_->put_plain(boxes, height)) return true;
  x_put_.reset();
  x_put_failed_ = true;
  return false;
}

namespace {

// Boxes of up to 64 x 64 device pixels, about 1 MiB of them: a few small animations'
// pictures, and nothing of a scroll's.
constexpr std::size_t kPixelCacheBudget = std::size_t{1} << 20;
constexpr std::uint32_t kPixelCacheLargestBox = 64 * 64;
// More changed boxes than this are not looked for in the cache.
constexpr std::size_t kPixelCacheMostBoxes = 8;
// A strip is a line of text high, its mask's as well as its change's, and of a bounded
// size however long the line.
constexpr std::uint32_t kStripTallest = 128;
constexpr std::uint32_t kStripMostPixels = 1u << 20;

} // namespace

// The same few boxes come back frame after frame: each is kept once, joined with those it
// overlaps, and past a few they become the one box around them all.
void SdlWindow::add_stale(const DeviceRect& box) {
  constexpr std::size_t kMostStale = 8;
  auto right = [](const DeviceRect& r) { return r.x + r.width; };
  auto bottom = [](const DeviceRect& r) { return r.y + r.height; };
  auto around = [&](const DeviceRect& a, const DeviceRect& b) {
    const std::uint32_t x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return DeviceRect{x, y, std::max(right(a), right(b)) - x, std::max(bottom(a), bottom(b)) - y};
  };
  DeviceRect joined = box;
  for (auto it = stale_.begin(); it != stale_.end();) {
    const bool overlaps = it->x < right(joined) && joined.x < right(*it) && it->y < bottom(joined) &&
                          joined.y < bottom(*it);
    if (!overlaps) {
      ++it;
      continue;
    }
    joined = around(joined, *it);
    it = stale_.erase(it);
  }
  stale_.push_back(joined);
  if (stale_.size() <= kMostStale) return;
  DeviceRect all = stale_.front();
  for (const DeviceRect& kept : stale_)
    all = around(all, kept);
  stale_.assign(1, all);
}

std::optional<bool> SdlWindow::draw_into_segment(std::uint32_t width, std::uint32_t height,
                                                 float scale) {
  if (!pixels_) pixels_ = std::make_unique<PixelCache>(kPixelCacheBudget, kPixelCacheLargestBox);
  if (!strips_) strips_ = std::make_unique<SlidingStrips>();
  pixels_->target(width, height, scale);
  strips_->target(width, height, scale);
  const Renderer::Changes changes =
      renderer_->changes(*previous_, *scene_, width, height, scale, kPixelCacheMostBoxes);
  const std::vector<DeviceRect>& changed = changes.boxes;
  if (changed.empty()) {
    // Nothing looks different: the window keeps showing what it shows.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    last_draw_ = Result<void>{};
    return true;
  }
  // Each changed box is found in the pixel cache, or slid from a strip, or the frame is
  // drawn. A changed sprite settles the small boxes before the scene is searched.
  const std::size_t count = changed.size();
  std::vector<std::optional<std::vector<Primitive>>> contents(count);
  std::vector<std::optional<Renderer::Sliding>> sliding(count);
  std::vector<const std::uint32_t*> found(count, nullptr);
  std::vector<std::size_t> strides(count, 0);
  std::vector<DeviceRect> parts = changed; // of each box, what is copied
  bool all_found = count <= kPixelCacheMostBoxes;
  if (all_found) {
    std::vector<DeviceRect> small;
    std::vector<std::size_t> small_at;
    for (std::size_t i = 0; i < count; ++i) {
      if (changes.apart && pixels_->takes(changed[i])) {
        small.push_back(changed[i]);
        small_at.push_back(i);
      }
    }
    if (!small.empty()) {
      std::vector<std::optional<std::vector<Primitive>>> plain =
          renderer_->plain_contents(*scene_, small, scale);
      for (std::size_t k = 0; k < small.size(); ++k)
        contents[small_at[k]] = std::move(plain[k]);
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (contents[i]) {
        found[i] = pixels_->find(changed[i], *contents[i]);
        strides[i] = changed[i].width;
      }
      if (!found[i] && changes.textured && changed[i].height <= kStripTallest) {
        sliding[i] = renderer_->sliding_content(*scene_, changed[i], scale);
        if (sliding[i] && sliding[i]->region.height > kStripTallest) sliding[i].reset();
        if (sliding[i]) {
          if (std::optional<SlidingStrips::Source> source = strips_->find(*sliding[i], changed[i])) {
            found[i] = source->top_left;
            strides[i] = source->stride;
            parts[i] = source->part;
          }
        }
      }
      all_found = all_found && found[i] != nullptr;
    }
  }
  // The boxes found go into the segment as they are; the rest are drawn. A drawn area
  // that takes in a found box draws there what was found.
  std::vector<DeviceRect> copied;
  for (std::size_t i = 0; i < count; ++i) {
    if (found[i]) copied.push_back(changed[i]);
  }
  if (!copied.empty()) {
    std::uint32_t* segment = x_put_->segment();
    const std::size_t stride = x_put_->segment_width();
    for (std::size_t i = 0; i < count; ++i) {
      if (!found[i]) continue;
      const DeviceRect& box = parts[i];
      for (std::uint32_t row = 0; row < box.height; ++row) {
        std::memcpy(segment + (std::size_t{box.y} + row) * stride + box.x,
                    found[i] + row * strides[i], box.width * sizeof(std::uint32_t));
      }
    }
    if (x_put_->put_segment(copied, /*flush=*/all_found)) {
      for (const DeviceRect& box : copied)
        add_stale(box);
      if (!all_found) boxes_reused_beside_drawn_ += copied.size();
      if (all_found) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        last_draw_ = Result<void>{};
        ++frames_;
        ++frames_put_;
        ++frames_reused_;
        return true;
      }
    } else {
      // Drawn after all: the frame shows through GL.
      x_put_.reset();
      x_put_failed_ = true;
      std::fill(found.begin(), found.end(), nullptr);
    }
  }
  // A box whose sprites slide, but that no strip holds, is drawn over all its mask
  // reaches: the segment then holds every pixel a new strip is checked against, and the
  // background that boxes slid from it leave as it is.
  std::vector<DeviceRect> areas;
  for (std::size_t i = 0; i < count; ++i) {
    if (!found[i]) areas.push_back(sliding[i] ? sliding[i]->reach : changed[i]);
  }
  Result<std::vector<DeviceRect>> drawn =
      renderer_->draw_areas(*scene_, areas, width, height, scale, black());
  if (!drawn) {
    last_draw_ = tl::unexpected(drawn.error());
    return std::nullopt;
  }
  last_draw_ = Result<void>{};
  if (!put_boxes(*drawn, height)) return std::nullopt;
  // The segment now holds the frame's pixels in every changed box.
  for (std::size_t i = 0; i < count; ++i) {
    if (contents[i] && !found[i])
      pixels_->store(changed[i], std::move(*contents[i]), x_put_->segment(),
                     x_put_->segment_width());
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!sliding[i] || found[i]) continue;
    const bool done_before = std::any_of(sliding.begin(), sliding.begin() + static_cast<std::ptrdiff_t>(i),
                                         [&](const std::optional<Renderer::Sliding>& other) {
                                           return other && other->region == sliding[i]->region;
                                         });
    if (!done_before) keep_strip(std::move(*sliding[i]), width, height, scale);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  ++frames_;
  ++frames_put_;
  return true;
}

// Draws a strip of the region's sprites as they stand, over the background each row of
// the region shows in the segment, and keeps it when it gives the very pixels the frame
// just put there.
void SdlWindow::keep_strip(Renderer::Sliding content, std::uint32_t width, std::uint32_t height,
                           float scale) {
  const DeviceRect region = content.region;
  if (region.x + region.width > width || region.y + region.height > height) return;
  std::int64_t left = region.x, right = std::int64_t{region.x} + region.width;
  for (const Renderer::Sliding::Sprite& sprite : content.sprites) {
    left = std::min<std::int64_t>(left, sprite.x);
    right = std::max<std::int64_t>(right, std::int64_t{sprite.x} + sprite.width);
  }
  const std::int64_t strip_width = right - left;
  if (strip_width * region.height > std::int64_t{kStripMostPixels}) return;
  const auto columns = static_cast<std::uint32_t>(strip_width);
  const std::uint32_t* segment = x_put_->segment();
  const std::size_t stride = x_put_->segment_width();
  auto shown = [&](std::uint32_t x, std::uint32_t y) { return segment[std::size_t{y} * stride + x]; };
  // Each row's background: what the row shows where no sprite lies, the same everywhere.
  std::vector<std::uint8_t> under(std::size_t{columns} * region.height * 4);
  std::vector<char> inked(region.width);
  for (std::uint32_t row = 0; row < region.height; ++row) {
    const std::int64_t y = std::int64_t{region.y} + row;
    std::fill(inked.begin(), inked.end(), 0);
    for (const Renderer::Sliding::Sprite& sprite : content.sprites) {
      if (y < sprite.y || y >= std::int64_t{sprite.y} + sprite.height) continue;
      const std::int64_t from = std::max<std::int64_t>(sprite.x, region.x);
      const std::int64_t to = std::min<std::int64_t>(std::int64_t{sprite.x} + sprite.width,
                                                     std::int64_t{region.x} + region.width);
      for (std::int64_t x = from; x < to; ++x)
        inked[static_cast<std::size_t>(x - region.x)] = 1;
    }
    std::optional<std::uint32_t> ground;
    for (std::uint32_t x = 0; x < region.width; ++x) {
      if (inked[x]) continue;
      const std::uint32_t word = shown(region.x + x, region.y + row);
      if (ground && *ground != word) return;
      ground = word;
    }
    if (!ground) return;
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(*ground >> 16),
                                   static_cast<std::uint8_t>(*ground >> 8),
                                   static_cast<std::uint8_t>(*ground),
                                   static_cast<std::uint8_t>(*ground >> 24)};
    std::uint8_t* line = under.data() + std::size_t{row} * columns * 4;
    for (std::uint32_t x = 0; x < columns; ++x)
      std::memcpy(line + std::size_t{x} * 4, bytes, 4);
  }
  Result<std::vector<std::uint8_t>> drawn =
      renderer_->draw_strip(content.sprites, static_cast<std::int32_t>(left),
                            static_cast<std::int32_t>(region.y), columns, region.height, under, scale);
  if (!drawn) {
    UI_LOG_DEBUG("no strip for a sliding box: {}", drawn.error().full_text());
    return;
  }
  std::vector<std::uint32_t> pixels(std::size_t{columns} * region.height);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const std::uint8_t* rgba = drawn->data() + i * 4;
    pixels[i] = std::uint32_t{rgba[3]} << 24 | std::uint32_t{rgba[0]} << 16 |
                std::uint32_t{rgba[1]} << 8 | std::uint32_t{rgba[2]};
  }
  // It stands in for drawing only where it gives what drawing gave.
  const auto offset = static_cast<std::size_t>(std::int64_t{region.x} - left);
  for (std::uint32_t row = 0; row < region.height; ++row) {
    const std::uint32_t* strip_row = pixels.data() + std::size_t{row} * columns + offset;
    for (std::uint32_t x = 0; x < region.width; ++x) {
      if (strip_row[x] != shown(region.x + x, region.y + row)) return;
    }
  }
  strips_->store(std::move(content), static_cast<std::int32_t>(left), columns, std::move(pixels));
}

void SdlWindow::forget_frame() {
  stale_.clear();
  if (preserved_) {
    back_kept_ = false;
  } else {
    frame_->forget();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
}

bool SdlWindow::draw(Redraw redraw) {
  if (SDL_GL_MakeCurrent(window_, context_) != 0) {
    last_draw_ = tl::unexpected(Error::platform(fmt::format("GL context: {}", SDL_GetError())));
    UI_LOG_WARN("cannot draw a window: {}", last_draw_->error().full_text());
    return false;
  }
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(window_, &width, &height);
  const auto w = static_cast<std::uint32_t>(std::max(width, 1));
  const auto h = static_cast<std::uint32_t>(std::max(height, 1));
  const float scale = scale_factor();
  Result<bool> kept = keep_frame(w, h);
  if (!kept || !*kept || frame_scale_ != scale) stale_.clear(); // drawn whole
  if (!kept) {
    // Without a frame of its own the window draws every frame whole into its back buffer.
    last_draw_ = renderer_->draw(*scene_, w, h, scale, black());
  } else if (*kept && frame_scale_ == scale && redraw == Redraw::Again) {
    last_draw_ = Result<void>{}; // the frame still holds the scene
  } else if (*kept && frame_scale_ == scale && shared_puts(w, h)) {
    if (std::optional<bool> shown = draw_into_segment(w, h, scale)) return *shown;
  } else if (*kept && frame_scale_ == scale) {
    auto changed = renderer_->draw_changes(*previous_, *scene_, w, h, scale, black());
    if (changed && changed->empty()) {
      // Nothing looks different: the window keeps showing what it shows.
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      last_draw_ = Result<void>{};
      return true;
    }
    last_draw_ = changed ? Result<void>{} : Result<void>(tl::unexpected(changed.error()));
    if (changed && put_boxes(*changed, h)) {
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      ++frames_;
      ++frames_put_;
      return true;
    }
  } else {
    last_draw_ = renderer_->draw(*scene_, w, h, scale, black());
    frame_scale_ = scale;
  }
  if (*last_draw_ && !stale_.empty()) {
    // Only puts read the kept frame where it drew: before the whole frame is shown, it
    // draws what the pixel cache put.
    auto drawn = renderer_->draw_areas(*scene_, stale_, w, h, scale, black());
    if (!drawn) last_draw_ = tl::unexpected(drawn.error());
    stale_.clear();
  }
  if (!*last_draw_) {
    if (kept) forget_frame();
    UI_LOG_WARN("cannot draw a window: {}", last_draw_->error().full_text());
    return false;
  }
  if (kept && !preserved_) frame_->copy_to_window();
  SDL_GL_SwapWindow(window_);
  ++frames_;
  if (!platform_.presented_) {
    // How long a start takes to show something, for whoever measures it.
    platform_.presented_ = true;
    if (std::optional<double> since = ms_since_process_start())
      UI_LOG_INFO("first frame presented {:.0f} ms after the process started", *since);
  }
  return true;
}

void SdlWindow::minimize() {
  SDL_MinimizeWindow(window_);
}

void SdlWindow::zoom() {
  if (is_maximized()) {
    SDL_RestoreWindow(window_);
  } else {
    SDL_MaximizeWindow(window_);
  }
}

void SdlWindow::restore() {
  SDL_RestoreWindow(window_);
}

void SdlWindow::activate() {
  // SDL raises only a shown window. Mapping a minimized one again lets the window
  // manager give it back its state, so a maximized window stays maximized, which
  // SDL_RestoreWindow would undo.
  if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0) SDL_ShowWindow(window_);
  SDL_RaiseWindow(window_);
}

bool SdlWindow::set_always_on_top(bool on_top) {
  if (platform_.video_driver() != "x11") return false;
  SDL_SetWindowAlwaysOnTop(window_, on_top ? SDL_TRUE : SDL_FALSE);
  return true;
}

void SdlWindow::set_region_at(Fn<std::optional<WindowRegion>(Point)> region_at) {
  region_at_ = std::move(region_at);
}

void SdlWindow::set_hit_regions(std::vector<HitRegion> regions) {
  std::lock_guard lock(hit_mutex_);
  hit_regions_ = std::move(regions);
}

WindowRegion SdlWindow::region_for(Point logical) {
  if (region_at_) {
    if (std::optional<WindowRegion> band = region_at_(logical)) return *band;
  }
  std::lock_guard lock(hit_mutex_);
  return region_in(hit_regions_, logical);
}

std::optional<DisplayId> SdlWindow::display() const {
  int index = SDL_GetWindowDisplayIndex(window_);
  if (index < 0) return std::nullopt;
  std::vector<Display> screens = platform_.displays();
  if (static_cast<std::size_t>(index) >= screens.size()) return std::nullopt;
  return screens[static_cast<std::size_t>(index)].id;
}

NativeHandle SdlWindow::native_handle() const {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window_, &info)) return {};
  NativeHandle handle;
  if (info.subsystem == SDL_SYSWM_X11) {
    handle.kind = NativeHandle::Kind::X11;
    handle.x11_window = info.info.x11.window;
  } else if (info.subsystem == SDL_SYSWM_WAYLAND) {
    handle.kind = NativeHandle::Kind::Wayland;
    handle.wl_surface = info.info.wl.surface;
  }
  return handle;
}

} // namespace ui
