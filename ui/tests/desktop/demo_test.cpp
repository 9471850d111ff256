// The desktop demo's steps: in this process through the public API, and the ui_demo
// program's own self-test. A wake, a resize, a close and the displays on a real X server.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include <base/channel.hpp>
#include <base/oneshot.hpp>
#include <base/testing/temp_dir.hpp>
#include <ui/app.hpp>
#include <ui/platform/sdl.hpp>
#include <ui/ui.hpp>

#include "../../demo/demo_view.hpp"
#include "desktop_env.hpp"

namespace ui {
namespace {

using namespace std::chrono_literals;
using desktop_test::DesktopTest;
using ui_demo::DemoView;

using DemoTest = DesktopTest;

// Fails the run instead of hanging it when an awaited event never comes.
constexpr auto kGuard = 30s;

std::uint64_t frames_of(const SdlWindow& window) {
  return window.frames_drawn() - window.exposure_redraws();
}

struct DemoRun {
  std::vector<std::string> steps_done;
  bool gave_up = false;
  std::thread worker;
  double wake_ms = -1;
};

Task<void> steps(AsyncApp cx, App& app, WindowHandle<DemoView> handle, base::Sender<std::string> tx,
                 base::Receiver<std::string> events, DemoRun& run) {
  auto wait_for = [&](std::string name) -> Task<bool> {
    for (;;) {
      std::optional<std::string> event = co_await next(events);
      if (!event) co_return false;
      if (*event == name) co_return true;
    }
  };
  auto next_frame = [&] {
    (void)handle.update(app, [tx](DemoView&, Window& window, Context<DemoView>&) {
      window.on_next_frame([tx](Window&, App&) { tx.send("frame"); });
    });
  };
  auto quit = [&] { (void)cx.update([](App& a) { a.quit(); }); };

  // The window opens and draws through SdlWindow::present.
  if (!co_await wait_for("frame")) co_return quit();
  Window* window = detail::live_window(app, handle.id());
  auto* sdl = window ? dynamic_cast<SdlWindow*>(&window->platform_window()) : nullptr;
  EXPECT_NE(sdl, nullptr);
  if (!sdl) co_return quit();
  EXPECT_GE(frames_of(*sdl), 1u);
  EXPECT_TRUE(sdl->last_draw() && *sdl->last_draw());
  EXPECT_EQ(window->viewport_size(), (Size{640, 400}));
  run.steps_done.push_back("drawn");

  // A worker's send wakes the loop; the idle window draws nothing meanwhile but what the
  // X server's late news of the new window (its place, the focus) may cause: one frame
  // per reported change at most. The count starts right after a frame, when the window
  // has nothing left to draw.
  auto changes_of = [handle](App& a) {
    return handle
        .update(a, [](DemoView& view, Window&, Context<DemoView>&) { return view.window_changes; })
        .value_or(0);
  };
  std::uint64_t idle_frames = 0;
  int idle_changes = 0;
  (void)handle.update(app, [&, tx](DemoView&, Window& w, Context<DemoView>&) {
    w.on_next_frame([&, tx](Window&, App& a) {
      idle_frames = frames_of(*sdl);
      idle_changes = changes_of(a);
      tx.send("frame");
    });
  });
  if (!co_await wait_for("frame")) co_return quit();
  auto [sent_tx, sent_rx] = base::oneshot::channel<std::chrono::steady_clock::time_point>();
  run.worker = std::thread(
      [tx = std::move(sent_tx)]() mutable { tx.send(std::chrono::steady_clock::now()); });
  auto sent_at = co_await recv(std::move(sent_rx));
  EXPECT_TRUE(sent_at.has_value());
  if (sent_at) {
    run.wake_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - *sent_at)
            .count();
  }
  EXPECT_LE(frames_of(*sdl) - idle_frames,
            static_cast<std::uint64_t>(changes_of(app) - idle_changes));
  run.steps_done.push_back("woken");

  // A notify that changes nothing anyone sees is drawn, but not shown again.
  const std::uint64_t before_notify = frames_of(*sdl);
  (void)handle.update(app, [](DemoView&, Window&, Context<DemoView>& vcx) { vcx.notify(); });
  next_frame();
  if (!co_await wait_for("frame")) co_return quit();
  EXPECT_EQ(frames_of(*sdl), before_notify);

  // Something changed: a frame follows.
  (void)handle.update(app, [](DemoView& view, Window&, Context<DemoView>& vcx) {
    ++view.clicks; // the click count is on screen
    vcx.notify();
  });
  next_frame();
  if (!co_await wait_for("frame")) co_return quit();
  EXPECT_GT(frames_of(*sdl), before_notify);

  // A resize reaches the bounds observer and lays out again.
  SDL_SetWindowSize(sdl->sdl_window(), 720, 480);
  for (;;) {
    if (!co_await wait_for("bounds")) co_return quit();
    if (window->viewport_size() == Size{720, 480}) break;
  }
  next_frame();
  if (!co_await wait_for("frame")) co_return quit();
  Result<int> seen = handle.update(
      app, [](DemoView& view, Window&, Context<DemoView>&) { return view.bounds_changes; });
  EXPECT_TRUE(seen && *seen >= 1);
  EXPECT_EQ(window->debug_bounds("demo")->size, (Size{720, 480}));
  run.steps_done.push_back("resized");

  // request_close asks the hook, which lets the window go.
  (void)handle.update(app, [](DemoView&, Window& w, Context<DemoView>&) { w.request_close(); });
  if (!co_await wait_for("should-close")) co_return quit();
  if (!co_await wait_for("closed")) co_return quit();
  EXPECT_TRUE(app.windows().empty());
  run.steps_done.push_back("closed");

  // The fixture's screen.
  std::vector<Display> displays = app.displays();
  EXPECT_EQ(displays.size(), 1u);
  if (!displays.empty()) {
    EXPECT_EQ(displays[0].bounds, (Bounds{{0, 0}, {1280, 1024}}));
    EXPECT_EQ(app.primary_display(), displays[0]);
  }
  run.steps_done.push_back("displays");
  quit();
}

TEST_F(DemoTest, StepsThroughThePublicApi) {
  Application application(std::move(platform_));
  DemoRun run;
  application.run([&](App& app) {
    auto [tx, rx] = base::channel<std::string>();
    WindowOptions options;
    options.bounds = WindowBounds::windowed({{40, 40}, {640, 400}});
    options.title = "ui demo";
    auto handle = app.open_window<DemoView>(std::move(options), [tx](Window& window, App& cx) {
      Entity<DemoView> view = ui_demo::make_demo_view(window, cx);
      view.update(cx, [&](DemoView& v, Context<DemoView>&) {
        v.on_bounds_change = [tx](Window&) { tx.send("bounds"); };
      });
      window.on_should_close([tx](Window&, App&) {
        tx.send("should-close");
        return true;
      });
      window.on_next_frame([tx](Window&, App&) { tx.send("frame"); });
      return view;
    });
    ASSERT_TRUE(handle) << handle.error().full_text();
    app.on_window_closed([tx](WindowId, App&) { tx.send("closed"); }).detach();
    app.spawn([&app, handle = *handle, tx, rx = std::move(rx), &run](AsyncApp cx) mutable {
         return steps(cx, app, handle, tx, std::move(rx), run);
       })
        .detach();
    app.spawn([&run](AsyncApp cx) -> Task<void> {
         co_await cx.timer(kGuard);
         run.gave_up = true;
         (void)cx.update([](App& a) { a.quit(); });
       })
        .detach();
  });
  if (run.worker.joinable()) run.worker.join();
  EXPECT_FALSE(run.gave_up);
  EXPECT_EQ(run.steps_done,
            (std::vector<std::string>{"drawn", "woken", "resized", "closed", "displays"}));
  std::printf("wake latency: %.3f ms\n", run.wake_ms);
}

TEST_F(DemoTest, TheDemoProgramPassesItsSelfTest) {
  platform_->shutdown(); // the program opens the display itself
  platform_.reset();
  // Mesa's X11 path leaves blocks the leak checker cannot attribute (see
  // lsan_suppressions.cpp); the program's exit status must reflect its steps only.
  const base::testing::ScopedEnv no_leak_check("ASAN_OPTIONS", "detect_leaks=0");
  std::string command = std::string(UI_DEMO_PATH) + " --self-test 2>&1";
  std::string output;
  int status = -1;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
      output.append(buffer, n);
    status = pclose(pipe);
  }
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_NE(output.find("wake latency:"), std::string::npos) << output;
  EXPECT_NE(output.find("ui_demo: self-test passed"), std::string::npos) << output;
}

} // namespace
} // namespace ui
