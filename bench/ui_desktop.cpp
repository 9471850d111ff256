// The desktop loop's wake-up: an application on the SDL platform, with one window open,
// idles in its wait; a worker thread sends on a channel, and the foreground task that
// awaits the value resumes. The time from the send to the resumption is what a reply
// from the library or the audio engine costs before the UI can react (the aim is under
// 50 ms; the loop blocks in SDL_WaitEventTimeout and the waker pushes one SDL event).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include <benchmark/benchmark.h>

#include <base/oneshot.hpp>
#include <ui/app.hpp>
#include <ui/platform/sdl.hpp>
#include <ui/ui.hpp>

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

struct Blank {
  ui::Div render(ui::Window&, ui::Context<Blank>&) { return ui::div().size_full(); }
};

double g_worst_ms = 0;
double g_total_ms = 0;
int g_wakes = 0;

void BM_WakeIdleLoopFromWorker(benchmark::State& state) {
  auto platform = ui::SdlPlatform::create();
  if (!platform) {
    state.SkipWithError(("no SDL video: " + platform.error().full_text()).c_str());
    return;
  }
  ui::Application application(std::move(*platform));
  application.run([&](ui::App& app) {
    ui::WindowOptions options;
    options.bounds = ui::WindowBounds::windowed({{0, 0}, {320, 200}});
    auto window = app.open_window<Blank>(std::move(options), [](ui::Window&, ui::App& cx) {
      return cx.new_entity<Blank>([](ui::Context<Blank>&) { return Blank{}; });
    });
    if (!window) {
      state.SkipWithError(window.error().full_text().c_str());
      app.quit();
      return;
    }
    app.spawn([&state](ui::AsyncApp cx) -> ui::Task<void> {
         while (state.KeepRunning()) {
           auto [tx, rx] = base::oneshot::channel<SteadyClock::time_point>();
           // The pause lets the loop settle into its wait, so the send wakes an idle loop.
           std::thread worker([tx = std::move(tx)]() mutable {
             std::this_thread::sleep_for(20ms);
             tx.send(SteadyClock::now());
           });
           auto sent_at = co_await ui::recv(std::move(rx));
           const auto resumed = SteadyClock::now();
           worker.join();
           if (!sent_at) {
             state.SkipWithError("the worker's sender went away");
             break;
           }
           const double seconds = std::chrono::duration<double>(resumed - *sent_at).count();
           state.SetIterationTime(seconds);
           g_worst_ms = std::max(g_worst_ms, seconds * 1e3);
           g_total_ms += seconds * 1e3;
           ++g_wakes;
         }
         (void)cx.update([](ui::App& app) { app.quit(); });
       })
        .detach();
  });
  state.counters["worst_ms"] = g_worst_ms;
}
BENCHMARK(BM_WakeIdleLoopFromWorker)
    ->UseManualTime()
    ->Iterations(100)
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_wakes > 0) {
    std::printf("idle loop woken by a worker's send: mean %.3f ms, worst %.3f ms over %d wakes "
                "(aim: under 50 ms)\n",
                g_total_ms / g_wakes, g_worst_ms, g_wakes);
  }
  return 0;
}
