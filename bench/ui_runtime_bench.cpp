// The UI runtime's costs that matter for responsiveness and battery:
//  - values sent from a worker thread through a base channel and received by a foreground
//    task, against the same channel drained by a blocking thread (the aim is a ratio
//    within 3x);
//  - the CPU time an idle application uses over 2 s of real idling (the aim is under
//    1 ms: the loop blocks until an event, a timer or a waker arrives).
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include <benchmark/benchmark.h>

#include <base/channel.hpp>
#include <ui/app.hpp>

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr int kValues = 1'000'000;

// Seconds of the fastest iteration of each channel benchmark. Zero means it has not run, for
// instance when a command-line filter left it out, and main then prints no ratio.
double g_best_task_seconds = 0;
double g_best_blocking_seconds = 0;

// Zero counts as no value yet; a plain minimum would stay at zero.
void keep_best(double& best, double seconds) {
  best = best == 0 ? seconds : std::min(best, seconds);
}

double seconds_since(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

void BM_ChannelIntoForegroundTask(benchmark::State& state) {
  for (auto _ : state) {
    ui::Application application(ui::headless_platform());
    auto [sender, receiver] = base::channel<int>();
    std::thread worker;
    // The values add up to 499,999,500,000, more than a 32-bit int holds.
    long long sum = 0;
    SteadyClock::time_point start;
    application.run([&](ui::App& app) {
      // The closure borrows sum from the enclosing function, which is still inside run until the
      // task has drained the channel and asked the application to quit.
      app.spawn([&, values = std::move(receiver)](ui::AsyncApp cx) mutable -> ui::Task<void> {
           while (std::optional<int> v = co_await ui::next(values))
             sum += *v;
           (void)cx.update([](ui::App& app) { app.quit(); });
         })
          .detach();
      start = SteadyClock::now();
      // The sender moves into the thread's closure and is destroyed with it when the thread ends.
      // That closes the channel, so the task's loop gets an empty optional and stops.
      worker = std::thread([tx = std::move(sender)] {
        for (int i = 0; i < kValues; ++i)
          tx.send(i);
      });
    });
    // Covers creating the thread, passing the values and leaving the application's loop, but not
    // the join.
    double seconds = seconds_since(start);
    worker.join();
    benchmark::DoNotOptimize(sum);
    keep_best(g_best_task_seconds, seconds);
    state.SetIterationTime(seconds);
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_ChannelIntoForegroundTask)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_ChannelIntoBlockingThread(benchmark::State& state) {
  for (auto _ : state) {
    auto [sender, receiver] = base::channel<int>();
    long long sum = 0;
    // Started before the thread is created, as in the task benchmark, so both times include thread
    // start-up.
    SteadyClock::time_point start = SteadyClock::now();
    std::thread worker([tx = std::move(sender)] {
      for (int i = 0; i < kValues; ++i)
        tx.send(i);
    });
    while (std::optional<int> v = receiver.recv())
      sum += *v;
    double seconds = seconds_since(start);
    worker.join();
    benchmark::DoNotOptimize(sum);
    keep_best(g_best_blocking_seconds, seconds);
    state.SetIterationTime(seconds);
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_ChannelIntoBlockingThread)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// CPU time of all the process's threads together: 1 s and 500,000 ns give 1000.5 ms.
double process_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void BM_IdleApplicationCpuOver2s(benchmark::State& state) {
  for (auto _ : state) {
    ui::Application application(ui::headless_platform());
    double idle_cpu_ms = 0;
    application.run([&](ui::App& app) {
      app.spawn([&](ui::AsyncApp cx) -> ui::Task<void> {
           // Both readings are taken inside the task, so creating the application and shutting it
           // down stay out of the difference.
           double before = process_cpu_ms();
           co_await cx.timer(2s);
           idle_cpu_ms = process_cpu_ms() - before;
           (void)cx.update([](ui::App& app) { app.quit(); });
         })
          .detach();
    });
    // The iteration's elapsed time is mostly the 2 s wait, so the CPU figure goes out as a
    // counter.
    state.counters["idle_cpu_ms"] = idle_cpu_ms;
  }
}
BENCHMARK(BM_IdleApplicationCpuOver2s)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // With best times of 0.2 s and 0.1 s this prints 5.0 M/s, 10.0 M/s and a ratio of 2.00x.
  if (g_best_task_seconds > 0 && g_best_blocking_seconds > 0) {
    std::printf("channel receive: foreground task %.1f M/s, blocking thread %.1f M/s, "
                "ratio %.2fx (aim: within 3x)\n",
                kValues / g_best_task_seconds / 1e6, kValues / g_best_blocking_seconds / 1e6,
                g_best_task_seconds / g_best_blocking_seconds);
  }
  return 0;
}
