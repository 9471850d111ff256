// The built program while a song plays, on an X server of its own (Xvfb, Mesa's software
// renderer): the CPU of the whole program (every thread, Mesa's included) and of the X
// server, as shares of one core, with the window open and left alone. Each case is a
// fresh start in a fresh home with an empty library, the song given on the command line,
// SDL's dummy audio driver:
//
//   window 800 x 600 and 1600 x 1000, the library page and the now-playing page;
//   a title that fits the player bar (aim under 1.5 %) and one that scrolls (aim 3 %);
//   paused, the scrolling title's song (aim 0.1 %).
//
// Beside each figure: the frames drawn a second, and the floor that many frames put on
// this host: what its kernel charges a thread for a sleep and wake and for a write that
// wakes a peer, measured once the cases are done, times the frames. On a virtual machine
// that floor alone can be a large part of the aim.
//
// Options: --seconds=N (10) measured per case, --rounds=N (2) of every case,
// --baseline=PATH another build of the program, run in turn with this one case by case
// (A/B, interleaved), so that both see the same load. With Google Benchmark's
// --benchmark_min_time (the test run's quick pass): one round of the 800 x 600 cases,
// 1 s each. The machine's load is printed with the figures.
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench_load.hpp"
#include "program_figures.hpp"
#include "program_run.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tembro::test::ProgramHome;
using tembro::test::ProgramRun;

struct Options {
  int seconds = 10;
  int rounds = 2;
  bool quick = false;
  std::string baseline;
};

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--benchmark_min_time")) {
      options.quick = true;
      options.seconds = 1;
      options.rounds = 1;
    }
  }
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* name, int& out) {
      const std::string prefix = std::string("--") + name + "=";
      if (arg.starts_with(prefix)) out = std::max(1, std::atoi(arg.c_str() + prefix.size()));
    };
    value("seconds", options.seconds);
    value("rounds", options.rounds);
    if (arg.starts_with("--baseline=")) options.baseline = arg.substr(11);
  }
  return options;
}

using tembro_bench::machine_load;
using tembro_bench::process_cpu_ns;

// The private X server, from the tests' script, with a screen wide enough for the
// 1600 px window. Its process id is read for its share of the CPU.
class Display {
 public:
  Display() : dir_(fs::temp_directory_path() / fmt::format("tembro-playing-xvfb-{}", ::getpid())) {
    const std::string start =
        fmt::format("XVFB_SCREEN=1920x1200x24 '{}/scripts/xvfb-run-tests' start '{}' >/dev/null",
                    TEMBRO_SOURCE_DIR, dir_.string());
    ok_ = std::system(start.c_str()) == 0;
    if (ok_) {
      ::setenv("UI_TEST_XVFB_ENV", (dir_ / "xvfb.env").c_str(), 1);
      ok_ = tembro::test::use_test_display();
      std::ifstream(dir_ / "xvfb.pid") >> pid_;
    }
  }
  ~Display() {
    const std::string stop =
        fmt::format("'{}/scripts/xvfb-run-tests' stop '{}'", TEMBRO_SOURCE_DIR, dir_.string());
    (void)std::system(stop.c_str());
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  bool ok() const { return ok_ && pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  fs::path dir_;
  bool ok_ = false;
  pid_t pid_ = 0;
};

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

struct Case {
  int width, height;
  bool now_playing; // else the library page
  bool scrolls;     // the title is too long for the bar
  bool paused;
  const char* aim;
  double aim_percent;
};

struct Figure {
  double program = 0, server = 0;
  double frames_per_second = 0;
};

// One fresh start of `program` in the case's settings; nothing when it does not come to
// its state.
std::optional<Figure> measure(const std::string& program, const Case& c, const fs::path& song,
                              const Display& display, int seconds) {
  ProgramHome home;
  home.write_settings(fmt::format(R"({{"theme": "light", "window": {{"x": 0, "y": 0, )"
                                  R"("width": {}, "height": {}, "maximized": false}}}})",
                                  c.width, c.height));
  // The page first, then the pause, then a settling wait: the measurement starts on a
  // window that shows what it will show throughout.
  std::string script = "wait@1500 ";
  if (c.now_playing) script += "g p wait@500 ";
  if (c.paused) script += "space wait@500 ";
  // The second state line, after the measurement, tells how many frames it drew.
  script += fmt::format("wait@1000 state@measure wait@{} state@measured", seconds * 1000);
  auto run = ProgramRun::start(home, {song.string(), "--keys", script}, {}, program);
  if (!run) return std::nullopt;
  const std::optional<std::string> line = run->wait_for_line("STATE measure");
  if (!line) {
    std::fprintf(stderr, "app_playing_bench: no \"STATE measure\" from %s:\n%s\n",
                 program.c_str(), run->error_text().c_str());
    return std::nullopt;
  }
  const bool playing = line->find("player=playing") != std::string::npos;
  if (playing == c.paused) {
    std::fprintf(stderr, "app_playing_bench: the player is not as the case wants: %s\n",
                 line->c_str());
    return std::nullopt;
  }
  const std::uint64_t from = process_cpu_ns(run->pid());
  const std::uint64_t server_from = process_cpu_ns(display.pid());
  const Clock::time_point start = Clock::now();
  // The measurement itself: the program is left alone for this long.
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double elapsed_ms = ms(Clock::now() - start);
  Figure figure;
  figure.program = static_cast<double>(process_cpu_ns(run->pid()) - from) / 1e6 / elapsed_ms * 100;
  figure.server =
      static_cast<double>(process_cpu_ns(display.pid()) - server_from) / 1e6 / elapsed_ms * 100;
  const std::optional<std::string> after = run->wait_for_line("STATE measured");
  if (after) {
    figure.frames_per_second =
        static_cast<double>(tembro_bench::frames_between(*line, *after)) / seconds;
  }
  run->stop();
  return figure;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// CPU of the calling thread, in microseconds.
double thread_cpu_us() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// What this host's kernel charges a frame before any drawing: a thread that sleeps until
// the next frame and wakes, and a short write that wakes a sleeping peer (a frame's put
// to the X server). Both in microseconds of the caller's CPU, medians of 100.
struct HostFloor {
  double sleep_us = 0, wake_write_us = 0;
};
HostFloor host_floor() {
  constexpr int kTimes = 100;
  std::vector<double> sleeps, writes;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return {};
  std::thread peer([fd = pair[1]] {
    char buffer[256];
    pollfd wait{fd, POLLIN, 0};
    while (::poll(&wait, 1, -1) > 0 && ::read(fd, buffer, sizeof buffer) > 0) {
    }
  });
  const char request[48] = {};
  for (int i = 0; i < kTimes; ++i) {
    double from = thread_cpu_us();
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
    sleeps.push_back(thread_cpu_us() - from);
    from = thread_cpu_us();
    if (::write(pair[0], request, sizeof request) != sizeof request) break;
    writes.push_back(thread_cpu_us() - from);
  }
  ::close(pair[0]);
  peer.join();
  ::close(pair[1]);
  return {median(sleeps), median(writes)};
}

std::string label(const Case& c) {
  return fmt::format("{}x{} {}, {}", c.width, c.height, c.now_playing ? "now playing" : "library",
                     c.paused ? "paused" : (c.scrolls ? "title scrolling" : "title fits"));
}

} // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  std::printf("app_playing_bench: %d s a case, %d rounds; %s\n", options.seconds, options.rounds,
              machine_load().c_str());
  Display display;
  if (!display.ok()) {
    std::fprintf(stderr, "app_playing_bench: no X server (Xvfb) for the program\n");
    return 1;
  }
  const fs::path dir = fs::temp_directory_path() / fmt::format("tembro-playing-{}", ::getpid());
  fs::create_directories(dir);
  const fs::path song = dir / "playing.flac";
  const fs::path long_song = dir / "scrolling.flac";
  const std::string tone = fmt::format("ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                                       "sine=frequency=440:duration={} '{}'",
                                       options.seconds * 2 + 120, song.string());
  const std::string retitled = fmt::format(
      "ffmpeg -nostdin -loglevel error -y -i '{}' -c copy -metadata title='{}' '{}'", song.string(),
      "A title long enough to scroll in the player bar, as most real titles with their "
      "featured artists and remix names are",
      long_song.string());
  if (std::system(tone.c_str()) != 0 || std::system(retitled.c_str()) != 0) return 1;

  std::vector<Case> cases;
  for (const auto& [width, height] : {std::pair{800, 600}, std::pair{1600, 1000}}) {
    if (options.quick && width != 800) continue;
    for (bool now_playing : {false, true}) {
      cases.push_back({width, height, now_playing, false, false, "1.5 %", 1.5});
      cases.push_back({width, height, now_playing, true, false, "3 %", 3.0});
    }
    cases.push_back({width, height, false, true, true, "0.1 %", 0.1});
  }
  struct Program {
    std::string name, path;
  };
  std::vector<Program> programs{{"this", TEMBROX_PATH}};
  if (!options.baseline.empty()) programs.push_back({"baseline", options.baseline});

  // Every figure a case gave, per program; the median is printed.
  std::vector<std::vector<std::vector<Figure>>> figures(
      programs.size(), std::vector<std::vector<Figure>>(cases.size()));
  for (int round = 0; round < options.rounds; ++round) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      for (std::size_t p = 0; p < programs.size(); ++p) {
        // The baseline goes first every other round, so neither always follows the other.
        const std::size_t which = (round % 2 == 0) ? p : programs.size() - 1 - p;
        const auto figure =
            measure(programs[which].path, cases[i], cases[i].scrolls ? long_song : song, display,
                    options.seconds);
        if (!figure) return 1;
        figures[which][i].push_back(*figure);
      }
    }
  }
  const HostFloor floor = host_floor();
  std::printf("this host: a sleep and wake costs %.1f us of CPU, a write that wakes a peer "
              "%.1f us\n",
              floor.sleep_us, floor.wake_write_us);
  std::printf("%-50s %9s %9s %9s %9s   %s\n", "CPU of one core, median", "program", "X server",
              "frames/s", "floor", "aim");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    for (std::size_t p = 0; p < programs.size(); ++p) {
      std::vector<double> program, server, rate;
      for (const Figure& f : figures[p][i]) {
        program.push_back(f.program);
        server.push_back(f.server);
        rate.push_back(f.frames_per_second);
      }
      const double mine = median(program);
      // The floor: what the host's kernel alone charges the main thread for that many
      // frames a second, each a sleep and a put.
      const double fps = median(rate);
      const double floor_percent = fps * (floor.sleep_us + floor.wake_write_us) / 1e4;
      std::printf("%-50s %8.2f%% %8.2f%% %9.1f %8.2f%%   %s%s\n",
                  (programs.size() > 1 ? fmt::format("{} ({})", label(cases[i]), programs[p].name)
                                       : label(cases[i]))
                      .c_str(),
                  mine, median(server), fps, floor_percent, cases[i].aim,
                  mine < cases[i].aim_percent ? "" : "  (not met)");
    }
  }
  std::fflush(stdout);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  std::printf("app_playing_bench: done; %s\n", machine_load().c_str());
  return 0;
}
