// ui_demo: opens a desktop window through ui::Application and draws a small scene.
//
//   ui_demo              shows the window until it is closed
//   ui_demo --overlay    shows a list of 100 000 rows with a dialog over it; a press
//                        outside the dialog closes it, the button opens it again
//   ui_demo --self-test  opens it, checks what the desktop platform must do, and exits 0
//                        when every step held, 1 with the failed step otherwise
//
// The self-test steps: the window draws its first frame; a worker thread's channel send
// wakes the loop (the latency is printed) and the idle window draws no frame that a
// reported window change does not explain; a
// resize reaches the bounds observer and draws again; request_close runs the should-close
// hook and closes the window; displays() lists at least one screen. Between the wake and
// the resize, input made by the X server (XTEST) drives the window: the pointer over a box
// turns it lighter, a click counts, Tab moves the focus ring on, and a wheel step scrolls
// the column by a line. Each step waits for an event (input steps look at each frame until
// the X server's events have come); a guard fails the run if a step never completes.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include <SDL.h>
#include <fmt/format.h>

#include <base/channel.hpp>
#include <base/oneshot.hpp>
#include <ui/app.hpp>
#include <ui/platform/sdl.hpp>
#include <ui/ui.hpp>

#include "demo_view.hpp"
#include "overlay_view.hpp"
#include "x_input.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ui_demo::DemoView;

// A missed wake or a lost event would block the loop forever; this only turns that into
// a failure. No step comes near it.
constexpr auto kGuard = 30s;
constexpr ui::Size kOpenSize{640, 400};
constexpr ui::Size kResized{720, 480};

ui::WindowOptions demo_options() {
  ui::WindowOptions options;
  options.bounds = ui::WindowBounds::windowed({{40, 40}, kOpenSize});
  options.title = "ui demo";
  return options;
}

int show() {
  ui::Application application(ui::desktop_platform(), {.app_id = "ui_demo"});
  int status = 0;
  application.run([&](ui::App& app) {
    auto handle = app.open_window<DemoView>(demo_options(), ui_demo::make_demo_view);
    if (!handle) {
      std::fprintf(stderr, "ui_demo: %s\n", handle.error().full_text().c_str());
      status = 1;
      app.quit();
      return;
    }
    app.on_window_closed([](ui::WindowId, ui::App& cx) { cx.quit(); }).detach();
  });
  return status;
}

int show_overlay() {
  ui::Application application(ui::desktop_platform(), {.app_id = "ui_demo"});
  int status = 0;
  application.run([&](ui::App& app) {
    ui::widgets::init(app);
    ui::WindowOptions options;
    options.bounds = ui::WindowBounds::windowed({{40, 40}, {800, 480}});
    options.title = "ui demo: a modal over a list";
    auto handle = app.open_window<ui_demo::OverlayView>(
        std::move(options),
        [](ui::Window&, ui::App& cx) { return ui_demo::make_overlay_view(cx, 100'000, 200); });
    if (!handle) {
      std::fprintf(stderr, "ui_demo: %s\n", handle.error().full_text().c_str());
      status = 1;
      app.quit();
      return;
    }
    app.on_window_closed([](ui::WindowId, ui::App& cx) { cx.quit(); }).detach();
  });
  return status;
}

struct Outcome {
  std::string step = "start";
  std::optional<std::string> failure;
  bool passed = false;
  std::thread worker;
};

ui::SdlWindow* sdl_window_of(ui::App& app, ui::WindowId id) {
  ui::Window* window = ui::detail::live_window(app, id);
  return window ? dynamic_cast<ui::SdlWindow*>(&window->platform_window()) : nullptr;
}

// Frames drawn because something changed, not because the X server lost the contents.
std::uint64_t frames_of(const ui::SdlWindow& window) {
  return window.frames_drawn() - window.exposure_redraws();
}

// The fill of the topmost quad at a point of the last frame.
std::optional<ui::Hsla> fill_at(const ui::Scene& scene, ui::Point point) {
  std::optional<ui::Hsla> fill;
  for (const ui::Primitive& primitive : scene.primitives()) {
    if (const ui::Quad* quad = std::get_if<ui::Quad>(&primitive)) {
      if (!quad->bounds.contains(point)) continue;
      if (const ui::Hsla* color = std::get_if<ui::Hsla>(&quad->background.value)) fill = *color;
    }
  }
  return fill;
}

ui::Task<void> run_steps(ui::AsyncApp cx, ui::App& app, ui::WindowHandle<DemoView> handle,
                         base::Sender<std::string> events_tx, base::Receiver<std::string> events,
                         std::shared_ptr<Outcome> outcome) {
  auto fail = [&](std::string why) {
    outcome->failure = fmt::format("{}: {}", outcome->step, why);
    (void)cx.update([](ui::App& app) { app.quit(); });
  };
  // The next event of this name; the others are skipped.
  auto wait_for = [&](std::string_view name) -> ui::Task<bool> {
    for (;;) {
      std::optional<std::string> event = co_await ui::next(events);
      if (!event) co_return false;
      if (*event == name) co_return true;
    }
  };
  const ui::WindowId id = handle.id();

  outcome->step = "first frame";
  if (!co_await wait_for("frame")) co_return fail("no frame was drawn");
  ui::SdlWindow* sdl = sdl_window_of(app, id);
  if (!sdl) co_return fail("the window is not an SDL window");
  if (!sdl->last_draw() || !*sdl->last_draw()) co_return fail("the frame did not draw");
  std::printf("drew the first frame of %s\n", ui::to_string(sdl->bounds()).c_str());

  outcome->step = "wake from a worker thread";
  auto changes_of = [handle](ui::App& a) {
    return handle
        .update(a, [](DemoView& view, ui::Window&,
                      ui::Context<DemoView>&) { return view.window_changes; })
        .value_or(0);
  };
  // The count starts right after a frame, when the window has nothing left to draw.
  std::uint64_t frames_before = 0;
  int changes_before = 0;
  (void)handle.update(app, [&, events_tx](DemoView&, ui::Window& w, ui::Context<DemoView>&) {
    w.on_next_frame([&, events_tx](ui::Window&, ui::App& a) {
      frames_before = frames_of(*sdl);
      changes_before = changes_of(a);
      events_tx.send("frame");
    });
  });
  if (!co_await wait_for("frame")) co_return fail("no frame was drawn");
  auto [sent_tx, sent_rx] = base::oneshot::channel<Clock::time_point>();
  outcome->worker = std::thread([tx = std::move(sent_tx)]() mutable { tx.send(Clock::now()); });
  std::optional<Clock::time_point> sent_at = co_await ui::recv(std::move(sent_rx));
  const auto woke_at = Clock::now();
  if (!sent_at) co_return fail("the worker's sender went away");
  const double latency_ms = std::chrono::duration<double, std::milli>(woke_at - *sent_at).count();
  std::printf("wake latency: %.3f ms (aim: under 50 ms)\n", latency_ms);
  // The X server may still be settling the new window (its place, the focus): a frame per
  // reported change is allowed, and nothing more.
  const std::uint64_t idle_frames = frames_of(*sdl) - frames_before;
  const int changes = changes_of(app) - changes_before;
  if (idle_frames > static_cast<std::uint64_t>(changes)) {
    co_return fail(
        fmt::format("an idle window drew {} frames for {} window changes", idle_frames, changes));
  }

  outcome->step = "input through the X server";
  struct Places {
    ui::Bounds square, rounded, column;
  };
  auto places = handle.update(app, [](DemoView&, ui::Window& w, ui::Context<DemoView>&) {
    return Places{w.debug_bounds("square").value_or(ui::Bounds{}),
                  w.debug_bounds("rounded").value_or(ui::Bounds{}),
                  w.debug_bounds("column").value_or(ui::Bounds{})};
  });
  if (!places || places->rounded.is_empty()) co_return fail("the boxes were not drawn");
  // Looks at each frame until `done` holds; the X server delivers in its own time.
  auto until = [&](auto done) -> ui::Task<bool> {
    for (;;) {
      auto held = handle.update(app, [&](DemoView& view, ui::Window& w, ui::Context<DemoView>&) {
        return done(view, w);
      });
      if (!held) co_return false;
      if (*held) co_return true;
      co_await cx.timer(10ms);
    }
  };
  using ui::demo::XStep;
  const std::uint64_t xid = sdl->x11_window();
  const XStep hover[] = {{XStep::Kind::Move, places->rounded.center(), {}}};
  if (!ui::demo::x_send(xid, hover)) co_return fail("the X server takes no XTEST input");
  const ui::Hsla lighter = ui::rgb(0xe8886d);
  co_await until([&](DemoView&, ui::Window& w) {
    return fill_at(w.last_scene(), places->rounded.center()) == lighter;
  });
  std::printf("the pointer over the rounded box turned it lighter\n");
  const XStep steps[] = {
      {XStep::Kind::Move, places->square.center(), {}},
      {XStep::Kind::Click, {}, {}},
      {XStep::Kind::Key, {}, "Tab"},
      {XStep::Kind::Move, places->column.center(), {}},
      {XStep::Kind::WheelTowards, {}, {}},
  };
  if (!ui::demo::x_send(xid, steps)) co_return fail("the X server takes no XTEST input");
  co_await until([&](DemoView& view, ui::Window& w) {
    return view.clicks == 1 && view.box_focus[1].is_focused(w) &&
           view.column_scroll.offset().y != 0;
  });
  auto scrolled = handle.update(app, [](DemoView& view, ui::Window&, ui::Context<DemoView>&) {
    return view.column_scroll.offset().y;
  });
  if (!scrolled || *scrolled != -48) co_return fail("the wheel step did not scroll one line");
  std::printf("a click counted, Tab moved the focus ring to the next box, the wheel scrolled "
              "the column by %.0f px\n",
              -*scrolled);

  outcome->step = "resize";
  SDL_SetWindowSize(sdl->sdl_window(), static_cast<int>(kResized.width),
                    static_cast<int>(kResized.height));
  for (;;) {
    if (!co_await wait_for("bounds")) co_return fail("the bounds observer never ran");
    if (sdl->bounds().size == kResized) break;
  }
  auto observed = handle.update(
      app, [](DemoView& view, ui::Window&, ui::Context<DemoView>&) { return view.bounds_changes; });
  if (!observed || *observed < 1) co_return fail("the view saw no bounds change");
  (void)handle.update(app, [events_tx](DemoView&, ui::Window& window, ui::Context<DemoView>&) {
    window.on_next_frame([events_tx](ui::Window&, ui::App&) { events_tx.send("frame"); });
  });
  if (!co_await wait_for("frame")) co_return fail("no frame after the resize");
  std::printf("bounds observer saw %s; drew again\n",
              fmt::format("{} × {}", sdl->bounds().size.width, sdl->bounds().size.height).c_str());

  outcome->step = "request_close";
  (void)handle.update(
      app, [](DemoView&, ui::Window& window, ui::Context<DemoView>&) { window.request_close(); });
  if (!co_await wait_for("should-close")) co_return fail("the should-close hook did not run");
  if (!co_await wait_for("closed")) co_return fail("the window did not close");
  std::printf("request_close ran the should-close hook; the window closed\n");

  outcome->step = "displays";
  std::vector<ui::Display> displays = app.displays();
  if (displays.empty()) co_return fail("displays() is empty");
  for (const ui::Display& d : displays)
    std::printf("display %08x \"%s\" %s\n", d.id, d.name.c_str(), ui::to_string(d.bounds).c_str());
  if (displays.front().bounds.size.width <= 0 || displays.front().bounds.size.height <= 0) {
    co_return fail("the primary display has no area");
  }

  outcome->passed = true;
  (void)cx.update([](ui::App& a) { a.quit(); });
}

int self_test() {
  ui::Application application(ui::desktop_platform(), {.app_id = "ui_demo"});
  auto outcome = std::make_shared<Outcome>();
  application.run([&](ui::App& app) {
    auto [events_tx, events_rx] = base::channel<std::string>();
    auto handle =
        app.open_window<DemoView>(demo_options(), [events_tx](ui::Window& window, ui::App& cx) {
          ui::Entity<DemoView> view = ui_demo::make_demo_view(window, cx);
          view.update(cx, [&](DemoView& v, ui::Context<DemoView>&) {
            v.on_bounds_change = [events_tx](ui::Window&) { events_tx.send("bounds"); };
          });
          window.on_should_close([events_tx](ui::Window&, ui::App&) {
            events_tx.send("should-close");
            return true;
          });
          window.on_next_frame([events_tx](ui::Window&, ui::App&) { events_tx.send("frame"); });
          return view;
        });
    if (!handle) {
      outcome->failure = "open the window: " + handle.error().full_text();
      app.quit();
      return;
    }
    app.on_window_closed([events_tx](ui::WindowId, ui::App&) { events_tx.send("closed"); })
        .detach();
    app.spawn([&app, handle = *handle, events_tx, events = std::move(events_rx),
               outcome](ui::AsyncApp cx) mutable {
         return run_steps(cx, app, handle, events_tx, std::move(events), outcome);
       })
        .detach();
    app.spawn([outcome](ui::AsyncApp cx) -> ui::Task<void> {
         co_await cx.timer(kGuard);
         if (outcome->passed || outcome->failure) co_return;
         outcome->failure = fmt::format("{}: nothing happened for {} s", outcome->step,
                                        std::chrono::seconds(kGuard).count());
         (void)cx.update([](ui::App& app) { app.quit(); });
       })
        .detach();
  });
  if (outcome->worker.joinable()) outcome->worker.join();
  if (outcome->failure) {
    std::fprintf(stderr, "ui_demo: self-test failed at %s\n", outcome->failure->c_str());
    return 1;
  }
  if (!outcome->passed) {
    std::fprintf(stderr, "ui_demo: self-test ended at %s before it finished\n",
                 outcome->step.c_str());
    return 1;
  }
  std::printf("ui_demo: self-test passed\n");
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc == 2 && std::string_view(argv[1]) == "--self-test") return self_test();
  if (argc == 2 && std::string_view(argv[1]) == "--overlay") return show_overlay();
  if (argc > 1) {
    std::fprintf(stderr, "usage: ui_demo [--self-test | --overlay]\n");
    return 2;
  }
  return show();
}
