// The SDL platform on a real X server: windows and their operations, the decoration hit
// test, the clipboard, and drawing only when asked.
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include <base/oneshot.hpp>
#include <ui/app.hpp>
#include <ui/color.hpp>
#include <ui/platform/sdl.hpp>
#include <ui/test/log_capture.hpp>
#include <ui/scene.hpp>

#include "desktop_env.hpp"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include "desktop_windows.hpp"
#include <X11/Xutil.h>

namespace ui {
namespace {

using namespace std::chrono_literals;
using desktop_test::DesktopTest;
using desktop_test::open;
using desktop_test::windowed;
using desktop_test::X11Target;
using desktop_test::x11_of;

class Recorder final : public PlatformWindowEvents {
 public:
  void bounds_changed() override {
    ++bounds;
    if (window) told.push_back(window->window_bounds());
  }
  void activation_changed() override { ++activations; }
  void appearance_changed() override { ++appearances; }
  void close_requested() override { ++closes; }
  bool was_told(const WindowBounds& wanted) const {
    return std::find(told.begin(), told.end(), wanted) != told.end();
  }
  int bounds = 0, activations = 0, appearances = 0, closes = 0;
  // What the window said its bounds were at each notification.
  const PlatformWindow* window = nullptr;
  std::vector<WindowBounds> told;
};

void x11_resize(const SdlWindow& window, unsigned width, unsigned height) {
  X11Target x = x11_of(window);
  ASSERT_TRUE(x.display);
  XResizeWindow(x.display, x.window, width, height);
  XFlush(x.display);
}

void x11_move(const SdlWindow& window, int left, int top) {
  X11Target x = x11_of(window);
  ASSERT_TRUE(x.display);
  XMoveWindow(x.display, x.window, left, top);
  XFlush(x.display);
}

std::array<unsigned, 3> window_pixel(const SdlWindow& window, int x, int y) {
  X11Target target = x11_of(window);
  if (!target.display) return {999, 999, 999};
  XImage* image = XGetImage(target.display, target.window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return {999, 999, 999};
  unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return {static_cast<unsigned>((pixel >> 16) & 0xff), static_cast<unsigned>((pixel >> 8) & 0xff),
          static_cast<unsigned>(pixel & 0xff)};
}

using SdlPlatformTest = DesktopTest;

TEST_F(SdlPlatformTest, WindowTakesItsOptionsAndOperations) {
  auto window = open(*platform_, windowed({{100, 120}, {320, 240}}, "Đĩa nhạc ♪"));
  ASSERT_TRUE(window);
  pump_until([] { return true; });

  EXPECT_EQ(window->bounds(), (Bounds{{100, 120}, {320, 240}}));
  EXPECT_EQ(window->window_bounds(), WindowBounds::windowed(window->bounds()));
  EXPECT_STREQ(SDL_GetWindowTitle(window->sdl_window()), "Đĩa nhạc ♪");
  window->set_title("Hàng đợi");
  EXPECT_STREQ(SDL_GetWindowTitle(window->sdl_window()), "Hàng đợi");
  EXPECT_NE(window->x11_window(), 0u);
  EXPECT_FLOAT_EQ(window->scale_factor(), 1.0f);

  EXPECT_TRUE(window->set_always_on_top(true));
  EXPECT_TRUE(SDL_GetWindowFlags(window->sdl_window()) & SDL_WINDOW_ALWAYS_ON_TOP);
  EXPECT_TRUE(window->set_always_on_top(false));
  EXPECT_FALSE(SDL_GetWindowFlags(window->sdl_window()) & SDL_WINDOW_ALWAYS_ON_TOP);

  // Bare Xvfb has no window manager: a maximize request changes no state we report.
  ASSERT_FALSE(platform_->window_manager_present());
  window->zoom();
  pump_until([] { return true; });
  EXPECT_FALSE(window->is_maximized());
}

TEST_F(SdlPlatformTest, HiddenUnfocusedWindowIsNotShown) {
  WindowOptions options = windowed({{0, 0}, {200, 100}});
  options.show = false;
  auto hidden = open(*platform_, options);
  ASSERT_TRUE(hidden);
  EXPECT_TRUE(SDL_GetWindowFlags(hidden->sdl_window()) & SDL_WINDOW_HIDDEN);

  options.show = true;
  options.focus = false;
  auto quiet = open(*platform_, options);
  ASSERT_TRUE(quiet);
  EXPECT_TRUE(SDL_GetWindowFlags(quiet->sdl_window()) & SDL_WINDOW_SHOWN);
}

// A window manager that leaves the map request unanswered (busy, stopped, or gone with the
// request) does not hold the opening: the window opens unmapped, and follows the map
// whenever the manager makes it.
TEST_F(SdlPlatformTest, AWindowManagerThatHoldsTheMapDoesNotHoldTheOpening) {
  // The shared server runs no window manager: this connection becomes one that answers
  // nothing until told to.
  ::Display* manager = XOpenDisplay(nullptr);
  ASSERT_TRUE(manager);
  XSelectInput(manager, DefaultRootWindow(manager), SubstructureRedirectMask);
  XSync(manager, False);
  platform_->set_map_patience(0ms);
  auto held = open(*platform_, windowed({{10, 10}, {200, 100}}));
  ASSERT_TRUE(held);
  const X11Target x = x11_of(*held);
  ASSERT_TRUE(x.display);
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(x.display, x.window, &attributes));
  EXPECT_EQ(attributes.map_state, IsUnmapped);
  EXPECT_FALSE(SDL_GetWindowFlags(held->sdl_window()) & SDL_WINDOW_SHOWN);

  // The request reached the manager, which now maps the window.
  XSync(manager, False);
  XEvent request;
  ASSERT_TRUE(XCheckTypedEvent(manager, MapRequest, &request));
  EXPECT_EQ(request.xmaprequest.window, x.window);
  XMapWindow(manager, x.window);
  XSync(manager, False);
  EXPECT_TRUE(
      pump_until([&] { return SDL_GetWindowFlags(held->sdl_window()) & SDL_WINDOW_SHOWN; }));
  XCloseDisplay(manager);

  // Without a manager the map needs no patience at all.
  auto shown = open(*platform_, windowed({{10, 10}, {200, 100}}));
  ASSERT_TRUE(shown);
  EXPECT_TRUE(SDL_GetWindowFlags(shown->sdl_window()) & SDL_WINDOW_SHOWN);
}

// Moves and resizes made by someone else, as a window manager or the user would.
TEST_F(SdlPlatformTest, ResizeAndMoveReachTheObserverAndTheNormalBounds) {
  auto window = open(*platform_, windowed({{10, 20}, {300, 200}}));
  ASSERT_TRUE(window);
  Recorder recorder;
  recorder.window = window.get();
  window->set_events(&recorder);
  // The map's own configure can still come in after this on a busy machine: what counts
  // is that the observer is told of the bounds asked for, whatever came before.
  x11_resize(*window, 420, 260);
  const WindowBounds resized = WindowBounds::windowed(Bounds{{10, 20}, {420, 260}});
  ASSERT_TRUE(pump_until([&] { return recorder.was_told(resized); }))
      << to_string(window->bounds());

  x11_move(*window, 50, 60);
  const WindowBounds moved = WindowBounds::windowed(Bounds{{50, 60}, {420, 260}});
  ASSERT_TRUE(pump_until([&] { return recorder.was_told(moved); }))
      << to_string(window->bounds());
  EXPECT_EQ(window->window_bounds(), moved);
}

TEST_F(SdlPlatformTest, DisplaysListTheScreenWithAStableId) {
  std::vector<Display> displays = platform_->displays();
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_EQ(displays[0].bounds, (Bounds{{0, 0}, {1280, 1024}}));
  EXPECT_EQ(displays[0].id, display_id(displays[0].name, 0));
  EXPECT_EQ(platform_->displays(), displays);
}

TEST(DisplayId, HashesTheNameAndItsOccurrence) {
  // FNV-1a of "" followed by four zero bytes, worked by hand from the offset basis.
  std::uint32_t h = 2166136261u;
  for (int i = 0; i < 4; ++i) {
    h ^= 0;
    h *= 16777619u;
  }
  EXPECT_EQ(display_id("", 0), h);
  EXPECT_NE(display_id("HDMI-1", 0), display_id("HDMI-1", 1));
  EXPECT_NE(display_id("HDMI-1", 0), display_id("HDMI-2", 0));
  EXPECT_EQ(display_id("HDMI-1", 1), display_id("HDMI-1", 1));
}

TEST_F(SdlPlatformTest, HitTestAsksTheBandsThenTheTopmostHitbox) {
  WindowOptions options = windowed({{0, 0}, {400, 300}});
  options.client_decorations = true;
  auto window = open(*platform_, options);
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->has_hit_test());
  EXPECT_TRUE(SDL_GetWindowFlags(window->sdl_window()) & SDL_WINDOW_BORDERLESS);

  window->set_region_at([](Point p) -> std::optional<WindowRegion> {
    if (p.y >= 296) return WindowRegion::ResizeBottom;
    if (p.x < 4) return WindowRegion::ResizeLeft;
    return std::nullopt;
  });
  window->set_hit_regions({
      {{{0, 0}, {400, 32}}, true},    // title bar
      {{{360, 0}, {40, 32}}, false},  // a close button on it
      {{{0, 32}, {400, 268}}, false}, // content
      {{{100, 100}, {50, 50}}, true}, // a drag handle inside the content
  });

  struct Case {
    Point point;
    WindowRegion region;
  } cases[] = {
      {{200, 10}, WindowRegion::Draggable},     {{370, 10}, WindowRegion::Client},
      {{200, 150}, WindowRegion::Client},       {{120, 120}, WindowRegion::Draggable},
      {{200, 298}, WindowRegion::ResizeBottom}, {{2, 10}, WindowRegion::ResizeLeft},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(window->region_for(c.point), c.region) << c.point.x << "," << c.point.y;
  }

  window->set_hit_regions({});
  EXPECT_EQ(window->region_for({200, 10}), WindowRegion::Client);
}

std::string run_command(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
      out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

TEST_F(SdlPlatformTest, ClipboardTextRoundTripsAndOtherClientsSeeIt) {
  auto window = open(*platform_, windowed({{0, 0}, {100, 100}}));
  const std::string text = "Tiếng Việt ♪ — \"quoted\"\nsecond line";
  platform_->write_clipboard_text(text);
  EXPECT_EQ(platform_->read_clipboard_text(), text);

  // Another client asks for the selection; the loop must serve it while it waits.
  std::atomic<bool> done{false};
  std::string seen;
  std::thread reader([&] {
    seen = run_command("timeout 10 xclip -o -selection clipboard");
    done = true;
    platform_->loop_waker()->wake();
  });
  bool served = pump_until([&] { return done.load(); }, 15s);
  reader.join();
  ASSERT_TRUE(served);
  EXPECT_EQ(seen, text);

  // And the other way: another client owns the clipboard.
  // xclip stays behind to serve the selection: it must not hold our pipe open.
  run_command("printf 'from outside' | xclip -i -selection clipboard >/dev/null 2>&1");
  // xclip takes the selection after it has gone to the background: wait for it.
  EXPECT_TRUE(pump_until([&] { return platform_->read_clipboard_text() == "from outside"; }));
  platform_->write_clipboard_text("back"); // takes the selection back; xclip ends
}

TEST_F(SdlPlatformTest, DrawsOnlyWhenASceneIsPresented) {
  auto window = open(*platform_, windowed({{0, 0}, {200, 160}}));
  ASSERT_TRUE(window);
  pump_until([] { return false; }, 200ms);
  EXPECT_EQ(window->frames_drawn(), 0u); // shown and exposed, but nothing to draw yet

  Scene scene;
  Quad quad;
  quad.bounds = {{20, 20}, {100, 80}};
  quad.background = Fill(rgb(0xff0000));
  quad.content_mask = {{{0, 0}, {200, 160}}, std::nullopt};
  scene.insert(quad);
  window->present(scene);
  ASSERT_TRUE(window->last_draw().has_value());
  ASSERT_TRUE(*window->last_draw()) << window->last_draw()->error().full_text();
  EXPECT_EQ(window->frames_drawn(), 1u);

  // Idle turns draw nothing more. A late expose from the server may draw the same scene
  // again; that is the window system's doing, not a change.
  pump_until([] { return false; }, 300ms);
  EXPECT_EQ(window->frames_drawn() - window->exposure_redraws(), 1u);

  auto inside = window_pixel(*window, 60, 60);
  auto outside = window_pixel(*window, 160, 140);
  EXPECT_NEAR(inside[0], 255, 3);
  EXPECT_NEAR(inside[1], 0, 3);
  EXPECT_NEAR(outside[0], 0, 3);
}

// The platform's first present, and only that one, logs how long after the process's
// start it came (the start benchmark reads it); the frames draw as before.
TEST_F(SdlPlatformTest, OnlyTheFirstPresentLogsTheTimeSinceTheProcessStarted) {
  test::LogCapture logs(test::LogLevel::Info);
  auto window = open(*platform_, windowed({{0, 0}, {200, 160}}));
  ASSERT_TRUE(window);

  Scene scene;
  Quad quad;
  quad.bounds = {{20, 20}, {100, 80}};
  quad.background = Fill(rgb(0xff0000));
  quad.content_mask = {{{0, 0}, {200, 160}}, std::nullopt};
  scene.insert(quad);
  window->present(scene);
  ASSERT_TRUE(window->last_draw().has_value());
  ASSERT_TRUE(*window->last_draw()) << window->last_draw()->error().full_text();
  const auto inside = window_pixel(*window, 60, 60);
  EXPECT_NEAR(inside[0], 255, 3);
  EXPECT_NEAR(inside[1], 0, 3);

  quad.background = Fill(rgb(0x0000ff));
  Scene second;
  second.insert(quad);
  window->present(second);
  EXPECT_GE(window->frames_drawn(), 2u);
  std::vector<std::string> presented;
  for (const std::string& message : logs.messages(test::LogLevel::Info, "ui"))
    if (message.starts_with("first frame presented ")) presented.push_back(message);
  ASSERT_EQ(presented.size(), 1u);
  EXPECT_GT(std::atof(presented[0].c_str() + 22), 0.0) << presented[0];
  EXPECT_TRUE(presented[0].ends_with(" ms after the process started")) << presented[0];
}

// A frame that changes one box redraws only around it, over what the window showed; a
// scene that looks the same is neither drawn nor shown again.
TEST_F(SdlPlatformTest, AChangedSceneRedrawsWhatChangedOverTheLastFrame) {
  auto window = open(*platform_, windowed({{0, 0}, {200, 160}}));
  ASSERT_TRUE(window);
  auto box = [](Bounds bounds, std::uint32_t colour) {
    Quad quad;
    quad.bounds = bounds;
    quad.background = Fill(rgb(colour));
    quad.content_mask = {{{0, 0}, {200, 160}}, std::nullopt};
    return quad;
  };
  Scene first;
  first.insert(box({{10, 10}, {60, 60}}, 0xff0000));
  first.insert(box({{120, 90}, {40, 40}}, 0x00ff00));
  window->present(first);
  ASSERT_TRUE(*window->last_draw()) << window->last_draw()->error().full_text();

  Scene second;
  second.insert(box({{10, 10}, {60, 60}}, 0xff0000));
  second.insert(box({{130, 90}, {40, 40}}, 0x0000ff)); // moved right and turned blue
  window->present(second);
  ASSERT_TRUE(*window->last_draw()) << window->last_draw()->error().full_text();
  const std::uint64_t drawn = window->frames_drawn() - window->exposure_redraws();
  EXPECT_EQ(drawn, 2u);

  const struct {
    int x, y;
    std::array<unsigned, 3> rgb;
  } expected[] = {
      {40, 40, {255, 0, 0}},   // untouched, kept from the first frame
      {125, 110, {0, 0, 0}},   // where the old box was and the new one is not
      {150, 110, {0, 0, 255}}, // the box in its new place
      {100, 40, {0, 0, 0}},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(::testing::Message() << e.x << "," << e.y);
    auto pixel = window_pixel(*window, e.x, e.y);
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(pixel[c], e.rgb[c], 3);
  }

  window->present(second);
  ASSERT_TRUE(*window->last_draw());
  EXPECT_EQ(window->frames_drawn() - window->exposure_redraws(), drawn);
}

// The window's whole picture, row by row, as 0xRRGGBB.
std::vector<std::uint32_t> window_picture(const SdlWindow& window, int width, int height) {
  X11Target target = x11_of(window);
  if (!target.display) return {};
  XImage* image =
      XGetImage(target.display, target.window, 0, 0, width, height, AllPlanes, ZPixmap);
  if (!image) return {};
  std::vector<std::uint32_t> picture;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      picture.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xffffff));
  XDestroyImage(image);
  return picture;
}

// How many pixels of `shown` differ from `want` (both `width` a row), the first few of
// them reported as failures; every pixel when the two are not the same size or empty.
std::size_t pixels_unlike(const std::vector<std::uint32_t>& shown,
                          const std::vector<std::uint32_t>& want, int width) {
  if (shown.size() != want.size() || want.empty()) return std::max<std::size_t>(want.size(), 1);
  std::size_t count = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] == want[i]) continue;
    if (count++ < 5) {
      ADD_FAILURE() << "at " << i % static_cast<std::size_t>(width) << ","
                    << i / static_cast<std::size_t>(width) << ": " << std::hex << shown[i]
                    << " where a whole draw shows " << want[i];
    }
  }
  return count;
}

// Frames put in the window without a swap, and the same frames after the server refused
// shared memory (a remote display): a run of frames that change a little at a time (a strip
// that moves by a pixel a frame, as a scrolling title does, and a corner box that changes
// colour), and a run that moves most of the window (a grid of cards scrolled under a fixed
// side bar). Small changes are always put; large ones only through shared memory, else
// swapped. After each run the window shows, to the last bit, what a window that drew the
// last scene whole shows, whether the scenes were handed over as copies, kept by the
// caller as a Window keeps them (two scenes whose contents swap, the older cleared and
// painted again after each present), or both in turn.
TEST_F(SdlPlatformTest, PartialFramesShowWhatAWholeFrameShows) {
  constexpr int kWidth = 200, kHeight = 160;
  constexpr int kSteps = 9;
  const ContentMask all{{{0, 0}, {kWidth, kHeight}}, std::nullopt};
  auto ground = [&](Scene& scene) {
    Quad q;
    q.bounds = {{0, 0}, {kWidth, kHeight}};
    q.background = Fill(rgb(0xf4f2ee));
    q.content_mask = all;
    scene.insert(q);
  };
  auto strip_at = [&](int step) {
    Scene scene;
    ground(scene);
    Quad card; // rounded and bordered: edges that blend with what lies under them
    card.bounds = {{12, 12}, {120, 70}};
    card.background = Fill(rgb(0x3060c0));
    card.border_color = rgb(0x102040);
    card.border_widths = {2, 2, 2, 2};
    card.corner_radii = {9, 9, 9, 9};
    card.content_mask = all;
    scene.insert(card);
    // The strip: bars of fractional widths and uneven heights cut by a box, moving one
    // pixel a step.
    const ContentMask strip{{{20, 100}, {150, 18}}, std::nullopt};
    for (int bar = 0; bar < 12; ++bar) {
      Quad q;
      q.bounds = {{20.0f - static_cast<float>(step) + 13.5f * static_cast<float>(bar),
                   101.0f + static_cast<float>(bar % 3)},
                  {6.25f, 6.0f + static_cast<float>(bar % 4) * 2.5f}};
      q.background = Fill(Hsla{0.6f, 0.5f, 0.3f, 0.8f});
      q.corner_radii = {2, 2, 2, 2};
      q.content_mask = strip;
      scene.insert(q);
    }
    Quad corner;
    corner.bounds = {{170, 130}, {20, 20}};
    corner.background = Fill(rgb(step % 2 == 0 ? 0xc03030 : 0x30c030));
    corner.content_mask = all;
    scene.insert(corner);
    Quad lid = corner; // the corner's top third only
    lid.bounds.size.height = 7;
    lid.background = Fill(rgb(0x202020 + 0x101010 * static_cast<std::uint32_t>(step % 3)));
    scene.insert(lid);
    return scene;
  };
  auto grid_at = [&](int step) {
    Scene scene;
    ground(scene);
    Quad side; // stays: the grid's changes leave it out
    side.bounds = {{0, 0}, {24, kHeight}};
    side.background = Fill(rgb(0x283040));
    side.content_mask = all;
    scene.insert(side);
    // Cards of uneven colours, 13 px further up each step, cut by the grid's area.
    const ContentMask area{{{24, 0}, {kWidth - 24, kHeight}}, std::nullopt};
    for (int card = 0; card < 24; ++card) {
      Quad q;
      q.bounds = {{30.0f + 57.0f * static_cast<float>(card % 3),
                   6.0f + 41.0f * static_cast<float>(card / 3) - 13.0f * static_cast<float>(step)},
                  {51.0f, 35.5f}};
      q.background = Fill(rgb(0x204080 + 0x0b1705 * static_cast<std::uint32_t>(card)));
      q.border_color = rgb(0x101010);
      q.border_widths = {1, 1, 1, 1};
      q.corner_radii = {6, 6, 6, 6};
      q.content_mask = area;
      scene.insert(q);
    }
    return scene;
  };
  enum class HandOver { Copied, Kept, Mixed };
  struct Case {
    const char* name;
    bool shared_memory;
    std::function<Scene(int)> scene_at;
    bool puts; // each step after the first is put, not swapped
    HandOver hand_over = HandOver::Copied;
  };
  const Case cases[] = {
      {"small changes, shared memory", true, strip_at, true},
      {"small changes, no shared memory", false, strip_at, true},
      {"most of the window, shared memory", true, grid_at, true},
      {"most of the window, no shared memory", false, grid_at, false},
      {"small changes, kept", true, strip_at, true, HandOver::Kept},
      {"small changes, no shared memory, kept and copied in turn", false, strip_at, true,
       HandOver::Mixed},
      {"most of the window, kept", true, grid_at, true, HandOver::Kept},
      {"most of the window, no shared memory, kept", false, grid_at, false, HandOver::Kept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform_->set_shared_memory_puts(c.shared_memory);
    auto stepped = open(*platform_, windowed({{0, 0}, {kWidth, kHeight}}, "stepped"));
    auto whole = open(*platform_, windowed({{kWidth + 40, 0}, {kWidth, kHeight}}, "whole"));
    ASSERT_TRUE(stepped && whole);
    // Both mapped and exposed before anything is drawn: a late exposure would draw whole.
    pump_until([] { return false; }, 200ms);
    Scene shown_scene, next_scene; // a Window's pair
    for (int step = 0; step <= kSteps; ++step) {
      const bool kept = c.hand_over == HandOver::Kept ||
                        (c.hand_over == HandOver::Mixed && step % 2 == 1);
      if (kept) {
        next_scene = c.scene_at(step);
        std::swap(shown_scene, next_scene);
        stepped->present_kept(next_scene, shown_scene);
        // The older scene is the caller's again: what the window reads of it from now on
        // is wrong.
        next_scene = c.scene_at(step + 5);
      } else {
        Scene frame = c.scene_at(step);
        stepped->present(frame);
        frame = c.scene_at(step + 5); // the window drew, and draws again, a copy of its own
        shown_scene = c.scene_at(step); // what a Window holds as its last frame
      }
      ASSERT_TRUE(*stepped->last_draw()) << stepped->last_draw()->error().full_text();
    }
    whole->present(c.scene_at(kSteps));
    ASSERT_TRUE(*whole->last_draw()) << whole->last_draw()->error().full_text();
    EXPECT_EQ(stepped->frames_put(), c.puts ? static_cast<std::uint64_t>(kSteps) : 0u);
    EXPECT_EQ(whole->frames_put(), 0u);

    const std::vector<std::uint32_t> shown = window_picture(*stepped, kWidth, kHeight);
    const std::vector<std::uint32_t> expected = window_picture(*whole, kWidth, kHeight);
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(kWidth * kHeight));
    ASSERT_EQ(expected.size(), shown.size());
    EXPECT_EQ(pixels_unlike(shown, expected, kWidth), 0u);
  }
}

// The even ground the frames of these tests are drawn on.
void insert_ground(Scene& scene, Size size, const ContentMask& mask) {
  Quad ground;
  ground.bounds = {{0, 0}, size};
  ground.background = Fill(rgb(0xf4f2ee));
  ground.content_mask = mask;
  scene.insert(ground);
}

// An animation that runs through a few pictures (bars of fractional places rising and
// falling over a rounded card, three heights in turn, their colour changing after each
// round, so that the same boxes change to other pixels): once each change has been drawn,
// a frame that makes it again is put from the pixels drawn then, not drawn, through
// shared memory; without it every frame is drawn. Either way the window shows, to the
// last bit, what a window that drew the scene whole shows, after every step and after
// the server lost the window's contents (whose redraw shows the kept frame, which put
// frames did not draw into). A sprite in a changed box keeps its frames drawn: its pixels
// depend on its place in an atlas. Beside a part that changes anew at every step, the
// boxes that change as before are still put from the pixels drawn then, and only the new
// part is drawn.
TEST_F(SdlPlatformTest, AFrameThatChangesAsOneBeforeIsPutFromThePixelsDrawnThen) {
  constexpr int kWidth = 200, kHeight = 160;
  constexpr int kHeights = 3;
  constexpr int kPictures = 2 * kHeights;
  constexpr int kSteps = 13;
  const ContentMask all{{{0, 0}, {kWidth, kHeight}}, std::nullopt};
  const auto ramp = AlphaRaster::make(4, 2, {0, 64, 128, 192, 255, 192, 128, 64});
  auto scene_at = [&](int step, bool glyph, bool fresh) {
    Scene scene;
    insert_ground(scene, {kWidth, kHeight}, all);
    if (fresh) {
      Quad q; // a colour of its own at every step, away from the rest
      q.bounds = {{150, 130}, {30, 20}};
      q.background = Fill(rgb(0x402010 + 0x0a0c0e * static_cast<std::uint32_t>(step)));
      q.content_mask = all;
      scene.insert(q);
    }
    Quad card;
    card.bounds = {{10, 10}, {120, 60}};
    card.background = Fill(rgb(0x3060c0));
    card.border_color = rgb(0x102040);
    card.border_widths = {1, 1, 1, 1};
    card.corner_radii = {8, 8, 8, 8};
    card.content_mask = all;
    scene.insert(card);
    const int heights = step % kHeights;
    const int picture = step % kPictures;
    const ContentMask row{{{30, 20}, {80, 40}}, std::nullopt};
    for (int bar = 0; bar < 4; ++bar) {
      Quad q;
      const float level = 0.3f + 0.2f * static_cast<float>((heights + bar) % kHeights);
      q.bounds = {{40.5f + 9.0f * static_cast<float>(bar), 50.0f - 28.0f * level},
                  {3.0f, 20.0f * level}};
      q.background = Fill(Hsla{picture < kHeights ? 0.1f : 0.5f, 0.8f, 0.6f, 0.9f});
      q.corner_radii = {1.5f, 1.5f, 1.5f, 1.5f};
      q.content_mask = row;
      scene.insert(q);
    }
    if (glyph) {
      MonochromeSprite sprite;
      sprite.bounds = {{150.0f + static_cast<float>(picture), 100.0f}, {4, 2}};
      sprite.raster = ramp;
      sprite.color = rgb(0x202020);
      sprite.content_mask = all;
      scene.insert(sprite);
    }
    return scene;
  };
  struct Case {
    const char* name;
    bool shared_memory;
    bool glyph;
    bool fresh;
    std::uint64_t reused; // frames put from pixels drawn before
    std::uint64_t boxes_reused; // at least, boxes put so in frames that drew the others
  };
  const Case cases[] = {
      // The first round of changes is drawn; each later one repeats one of them.
      {"shared memory", true, false, false, kSteps - kPictures, 0},
      {"no shared memory", false, false, false, 0, 0},
      {"a sprite changes too", true, true, false, 0, 0},
      {"a part changes anew at every step", true, false, true, 0, kSteps - kPictures},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform_->set_shared_memory_puts(c.shared_memory);
    auto stepped = open(*platform_, windowed({{0, 0}, {kWidth, kHeight}}, "stepped"));
    ASSERT_TRUE(stepped);
    std::vector<std::unique_ptr<SdlWindow>> wholes;
    for (int picture = 0; picture < kPictures; ++picture) {
      const float left = static_cast<float>((kWidth + 20) * (1 + picture % 3));
      const float top = static_cast<float>((kHeight + 20) * (picture / 3));
      wholes.push_back(open(*platform_, windowed({{left, top}, {kWidth, kHeight}}, "whole")));
      ASSERT_TRUE(wholes.back());
    }
    pump_until([] { return false; }, 200ms);
    std::vector<std::vector<std::uint32_t>> expected;
    for (int picture = 0; picture < kPictures; ++picture) {
      wholes[static_cast<std::size_t>(picture)]->present(scene_at(picture, c.glyph, false));
      expected.push_back(window_picture(*wholes[static_cast<std::size_t>(picture)], kWidth, kHeight));
      ASSERT_EQ(expected.back().size(), static_cast<std::size_t>(kWidth * kHeight));
    }
    // A step's picture; with a part new at every step, from a window that draws it whole.
    auto expected_at = [&](int step) {
      if (!c.fresh) return expected[static_cast<std::size_t>(step % kPictures)];
      auto whole = open(*platform_, windowed({{kWidth + 20, 0}, {kWidth, kHeight}}, "whole"));
      if (!whole) return std::vector<std::uint32_t>();
      pump_until([] { return false; }, 50ms);
      whole->present(scene_at(step, c.glyph, true));
      return window_picture(*whole, kWidth, kHeight);
    };
    auto differing = [&](int step) {
      return pixels_unlike(window_picture(*stepped, kWidth, kHeight), expected_at(step), kWidth);
    };
    for (int step = 0; step <= kSteps; ++step) {
      SCOPED_TRACE(::testing::Message() << "step " << step);
      stepped->present(scene_at(step, c.glyph, c.fresh));
      ASSERT_TRUE(*stepped->last_draw()) << stepped->last_draw()->error().full_text();
      EXPECT_EQ(differing(step), 0u);
    }
    EXPECT_EQ(stepped->frames_reused(), c.reused);
    EXPECT_GE(stepped->boxes_reused_beside_drawn(), c.boxes_reused);

    const std::uint64_t exposed = stepped->exposure_redraws();
    X11Target x = x11_of(*stepped);
    ASSERT_TRUE(x.display);
    XClearArea(x.display, x.window, 0, 0, 0, 0, True);
    XFlush(x.display);
    pump_until([&] { return stepped->exposure_redraws() > exposed; }, 2s);
    ASSERT_GT(stepped->exposure_redraws(), exposed);
    EXPECT_EQ(differing(kSteps), 0u);
  }
}

// A line of glyph-like sprites slides a device pixel a step under a mask whose sides lie
// between pixels, as a scrolling title does, with glyphs placed a mask's width ahead of
// it. Over an even bar its steps are copied from a strip drawn once; under something
// uneven, or beneath something painted over it, they are drawn. Either way the window
// shows, to the last bit, what a window that draws every step shows, also after the
// server lost its contents.
TEST_F(SdlPlatformTest, ALineThatSlidesUnderItsMaskIsCopiedFromAStripDrawnOnce) {
  constexpr int kWidth = 240, kHeight = 60;
  constexpr int kSteps = 48;
  const ContentMask all{{{0, 0}, {kWidth, kHeight}}, std::nullopt};
  const Bounds mask{{40, 20}, {150, 18.4f}}; // its bottom cuts a row of pixels
  std::vector<std::shared_ptr<const AlphaRaster>> rasters;
  std::uint32_t seed = 7;
  for (int i = 0; i < 24; ++i) {
    const std::uint32_t w = 5 + static_cast<std::uint32_t>(i % 4), h = 9 + static_cast<std::uint32_t>(i % 6);
    std::vector<std::uint8_t> coverage(w * h);
    for (std::uint8_t& value : coverage) {
      seed = seed * 1103515245u + 12345u;
      value = static_cast<std::uint8_t>(seed >> 16);
    }
    rasters.push_back(AlphaRaster::make(w, h, std::move(coverage)));
  }
  enum class Over { Bar, RoundedCorner, Fade };
  auto scene_at = [&](int step, Over over) {
    Scene scene;
    insert_ground(scene, {kWidth, kHeight}, all);
    Quad bar;
    bar.bounds = over == Over::RoundedCorner ? Bounds{{60, 10}, {170, 40}} : Bounds{{0, 10}, {kWidth, 40}};
    bar.background = Fill(Hsla{0.6f, 0.3f, 0.5f, 0.7f});
    if (over == Over::RoundedCorner) bar.corner_radii = {12, 12, 12, 12};
    bar.content_mask = all;
    scene.insert(bar);
    const ContentMask clip{mask, std::nullopt};
    const float width = 7.0f * static_cast<float>(rasters.size());
    const float cycle = width + 30.0f;
    for (int copy = 0; copy < 2; ++copy) {
      float x = 60.0f - static_cast<float>(step) + static_cast<float>(copy) * cycle;
      for (std::size_t i = 0; i < rasters.size(); ++i) {
        MonochromeSprite glyph;
        glyph.bounds = {{x, 22.0f + static_cast<float>(i % 3)},
                        {static_cast<float>(rasters[i]->width()), static_cast<float>(rasters[i]->height())}};
        glyph.color = Hsla{0.05f, 0.4f, 0.15f, 0.9f};
        glyph.content_mask = clip;
        glyph.raster = rasters[i];
        x += 7.0f;
        // As a kept line places them: in sight, or within the mask's width of it.
        if (glyph.bounds.right() < mask.left() - mask.size.width ||
            glyph.bounds.left() > mask.right() + mask.size.width) {
          continue;
        }
        scene.insert(glyph);
      }
    }
    if (over == Over::Fade) {
      Quad fade;
      fade.bounds = {{170, 20}, {20, 20}};
      fade.background = Fill(Hsla{0, 0, 1, 0.5f});
      fade.content_mask = all;
      scene.insert(fade);
    }
    return scene;
  };
  struct Case {
    const char* name;
    Over over;
    bool copied; // most steps come from a strip
  };
  const Case cases[] = {
      {"over an even bar", Over::Bar, true},
      {"over a bar's rounded corner", Over::RoundedCorner, false},
      {"under a fade", Over::Fade, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The window that draws every step puts its frames without shared memory.
    platform_->set_shared_memory_puts(false);
    auto drawn = open(*platform_, windowed({{0, 100}, {kWidth, kHeight}}, "drawn"));
    ASSERT_TRUE(drawn);
    drawn->present(scene_at(1, c.over));
    drawn->present(scene_at(0, c.over)); // a put: it takes the setting now
    platform_->set_shared_memory_puts(true);
    auto slid = open(*platform_, windowed({{0, 0}, {kWidth, kHeight}}, "slid"));
    ASSERT_TRUE(slid);
    pump_until([] { return false; }, 200ms);
    auto differing = [&] {
      return pixels_unlike(window_picture(*slid, kWidth, kHeight),
                           window_picture(*drawn, kWidth, kHeight), kWidth);
    };
    for (int step = 0; step <= kSteps; ++step) {
      SCOPED_TRACE(::testing::Message() << "step " << step);
      const Scene scene = scene_at(step, c.over);
      drawn->present(scene);
      slid->present(scene);
      ASSERT_TRUE(*slid->last_draw()) << slid->last_draw()->error().full_text();
      ASSERT_EQ(drawn->frames_reused(), 0u);
      EXPECT_EQ(differing(), 0u);
    }
    if (c.copied) {
      // The first frame and the first step are drawn, and one more where a glyph comes
      // in that the strip lacks.
      EXPECT_GE(slid->frames_reused(), static_cast<std::uint64_t>(kSteps - 3));
    } else {
      EXPECT_EQ(slid->frames_reused(), 0u);
    }

    const std::uint64_t exposed = slid->exposure_redraws();
    X11Target x = x11_of(*slid);
    ASSERT_TRUE(x.display);
    XClearArea(x.display, x.window, 0, 0, 0, 0, True);
    XFlush(x.display);
    pump_until([&] { return slid->exposure_redraws() > exposed; }, 2s);
    ASSERT_GT(slid->exposure_redraws(), exposed);
    EXPECT_EQ(differing(), 0u);
  }
}

} // namespace
} // namespace ui
