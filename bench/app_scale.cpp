// The built program at real scale, on an X server of its own: a library of generated
// rows (100 000 songs in albums of 12, each album with one of a set of generated covers;
// no audio), started in a fresh home the way a person starts it, and driven by its input
// script (--keys). Figures, each with its aim:
//
//   first frame       exec to the first painted frame, seen from outside: the X server
//                     is polled for the program's window, and the frame counts as
//                     painted when the window's pixels are neither one flat colour nor
//                     the screen it covers. Beside it: exec to the window's mapping, and
//                     the program's own figure (its log's "first frame presented", from
//                     the kernel's start time of the process, to a clock tick). Median and
//                     best of --starts runs, page cache warm; the first run has no Mesa
//                     shader cache yet. Aim: 250 ms.
//   cold start        process start to the script's first step, less the runner's fixed
//                     800 ms lead: when the main window build has returned, plus any time
//                     the loop was busy during the lead. Aim: 300 ms.
//   memory            resident size after the start, with no session and with a song
//                     restored paused (aim 150 MiB), and after the album grid
//                     was scrolled through to its end (aim 300 MiB), and the peak.
//   scrolling         main-thread CPU per wheel notch (3 lines, one frame each, 16 ms
//                     apart), over the album grid and over a song list of 2 000 rows.
//                     Aim: 4 ms.
//   idle              CPU of the whole process (every thread) while the window stands open,
//                     nothing playing (aim 1 ms per 2 s), and with a song playing on SDL's
//                     dummy driver: its title fitting the player bar (aim 1.5 % of one
//                     core) and long enough to scroll (aim 3 %).
//   quit              the close button's release to the process's end. Aim: 1 s.
//
// Options: --songs=N (100000), --starts=N (5), --idle-seconds=N (10), --covers=N (400),
// --shots=DIR (keeps the runs' pictures there, and each start's first painted frame as
// first-frame-P-N.ppm), --compare=PROGRAM (another build, started in turn with this one
// for the starts, then run through the same steps), --start-only (the starts, then the
// memory after three more starts of each program with no session, and three with a song
// restored). With Google Benchmark's --benchmark_min_time (the test run's quick pass) the
// defaults are 2 400 songs (the long list and 400 more), one start, 2 s waits, 10 covers
// and 10 notches a scroll. Other options are ignored. The machine's load and cores are
// printed with the figures.
#include <sched.h>
#include <unistd.h>

#include <tuple>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <base/image/image.hpp>
#include <tembro_library/actor/library.hpp>
#include <tembro_library/covers/cover_store.hpp>
#include <tembro_library/store/upsert.hpp>
#include <tembro_library/store/writes.hpp>

#include "program_run.hpp"

#include "bench_covers.hpp"
#include "bench_load.hpp"
#include "program_figures.hpp"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
namespace actor = tembro_library::actor;
namespace store = tembro_library::store;
using Clock = std::chrono::steady_clock;
using tembro::test::ProgramHome;
using tembro::test::ProgramRun;

// The input runner's wait before its first step (app/include/tembro/dev/keys.hpp).
constexpr std::chrono::milliseconds kRunnerLead{800};
constexpr int kSongsPerAlbum = 12;
constexpr int kLongListSongs = 2000;

struct Options {
  int songs = 100'000;
  int starts = 5;
  int idle_seconds = 10;
  int covers = 400;
  // Wheel notches per scrolled view.
  int scroll_steps = 150;
  std::string shots;
  // Only the starts and the memory after a start.
  bool start_only = false;
  // Another build of the program, started in turn with this one.
  std::string compare;
};

Options parse(int argc, char** argv) {
  Options options;
  // The quick pass of the test run asks every benchmark for one brief iteration with
  // Google Benchmark's flag; here that is a small library and short waits.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]).starts_with("--benchmark_min_time")) {
      options =
          Options{.songs = 2400, .starts = 1, .idle_seconds = 2, .covers = 10, .scroll_steps = 10};
    }
  }
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* name, int& out) {
      const std::string prefix = std::string("--") + name + "=";
      if (arg.starts_with(prefix)) out = std::max(1, std::atoi(arg.c_str() + prefix.size()));
    };
    value("songs", options.songs);
    value("starts", options.starts);
    value("idle-seconds", options.idle_seconds);
    value("covers", options.covers);
    if (arg.starts_with("--shots=")) options.shots = arg.substr(8);
    if (arg == "--start-only") options.start_only = true;
    if (arg.starts_with("--compare=")) options.compare = arg.substr(10);
  }
  return options;
}

using tembro_bench::frames_between;
using tembro_bench::machine_load;
using tembro_bench::process_cpu_ns;
using tembro_bench::thread_cpu_ns;

using tembro_bench::make_covers;

// The library file the program opens, with `songs` rows. The first album holds the long
// song list; the others hold 12 songs each.
void make_library(const fs::path& database, const fs::path& covers_dir, int songs,
                  int cover_count) {
  const std::vector<tembro_library::covers::CoverInfo> covers =
      make_covers(covers_dir, cover_count);
  actor::Library library = actor::Library::open(database, std::nullopt, nullptr).value();
  constexpr int kBatch = 2000;
  for (int start = 0; start < songs; start += kBatch) {
    auto written = library.write([&, start](tembro_library::db::Connection& connection)
                                     -> tembro_library::LibraryResult<void> {
      if (start == 0) {
        for (const auto& cover : covers) {
          auto done = store::upsert_cover(connection, cover);
          if (!done) return tl::unexpected(tembro_library::LibraryError(std::move(done.error())));
        }
      }
      store::FolderIdCache folders;
      for (int i = start; i < std::min(songs, start + kBatch); ++i) {
        const int album = i < kLongListSongs ? 0 : 1 + (i - kLongListSongs) / kSongsPerAlbum;
        store::ScannedSong song;
        song.path = fmt::format("/music/Artist {}/Album {}/{:02} Song {}.flac", album % 977, album,
                                i % kSongsPerAlbum + 1, i);
        song.title = fmt::format("Song {} of the night", i);
        song.artist = fmt::format("Artist {}", album % 977);
        song.album = album == 0 ? std::string("A Very Long Album") : fmt::format("Album {}", album);
        song.track_no = static_cast<std::uint32_t>(i % kSongsPerAlbum + 1);
        song.duration = 180 + i % 120;
        song.modified = 1'700'000'000'000;
        song.size = 6'000'000;
        if (!covers.empty())
          song.cover_hash = covers[static_cast<std::size_t>(album) % covers.size()].hash;
        auto done = store::upsert_song(connection, song, folders);
        if (!done) return tl::unexpected(tembro_library::LibraryError(std::move(done.error())));
      }
      return {};
    });
    if (auto done = actor::reply_blocking(std::move(written)); !done) {
      std::fprintf(stderr, "app_scale_bench: cannot write the library\n");
      std::exit(1);
    }
  }
}

// The private X server for the runs, from the tests' script.
class XServer {
 public:
  XServer() : dir_(fs::temp_directory_path() / fmt::format("tembro-scale-xvfb-{}", ::getpid())) {
    const std::string start = fmt::format("'{}/scripts/xvfb-run-tests' start '{}' >/dev/null",
                                          TEMBRO_SOURCE_DIR, dir_.string());
    ok_ = std::system(start.c_str()) == 0;
    if (ok_) {
      ::setenv("UI_TEST_XVFB_ENV", (dir_ / "xvfb.env").c_str(), 1);
      ok_ = tembro::test::use_test_display();
    }
  }
  ~XServer() {
    const std::string stop =
        fmt::format("'{}/scripts/xvfb-run-tests' stop '{}'", TEMBRO_SOURCE_DIR, dir_.string());
    (void)std::system(stop.c_str());
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  bool ok() const { return ok_; }

 private:
  fs::path dir_;
  bool ok_ = false;
};

// "VmRSS" or "VmHWM" of /proc/PID/status, in MiB.
double memory_mib(pid_t pid, std::string_view key) {
  std::ifstream in(fmt::format("/proc/{}/status", pid));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with(key)) continue;
    std::istringstream fields(line.substr(key.size() + 1));
    double kib = 0;
    fields >> kib;
    return kib / 1024.0;
  }
  return 0;
}

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

std::string scroll_steps(const char* at, int steps) {
  std::string script;
  for (int i = 0; i < steps; ++i)
    script += fmt::format(" wheel@{},-3 wait@16", at);
  return script;
}

void print(const char* name, double value, const char* unit, const std::string& aim) {
  std::printf("%-44s %10.2f %-8s aim %s\n", name, value, unit, aim.c_str());
  std::fflush(stdout);
}

// The program's first frame seen from outside, on the X server: when its window was
// mapped and when the window first showed something other than the screen it covers
// (the root's picture taken before the start) or one flat colour. Times from `spawned`;
// nothing when the window did not show in time.
struct FirstSight {
  double mapped_ms = 0;
  double painted_ms = 0;
};

class Watcher {
 public:
  Watcher() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    pid_atom_ = XInternAtom(display_, "_NET_WM_PID", False);
  }
  ~Watcher() {
    if (screen_) XDestroyImage(screen_);
    if (display_) XCloseDisplay(display_);
  }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;
  bool ok() const { return display_ != nullptr; }
  // Where the next watch keeps the first painted picture; empty keeps none.
  void keep_at(fs::path path) { keep_ = std::move(path); }

  // The screen as it is before the program starts.
  void take_screen() {
    if (screen_) XDestroyImage(screen_);
    const Window root = DefaultRootWindow(display_);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, root, &attributes);
    screen_ = XGetImage(display_, root, 0, 0, static_cast<unsigned>(attributes.width),
                        static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  }

  std::optional<FirstSight> watch(pid_t pid, Clock::time_point spawned,
                                  std::chrono::seconds limit) {
    FirstSight sight;
    Window window = 0;
    const Clock::time_point until = spawned + limit;
    while (Clock::now() < until) {
      if (!window) {
        window = find(pid);
        if (window) sight.mapped_ms = ms(Clock::now() - spawned);
      }
      if (window && painted(window)) {
        sight.painted_ms = ms(Clock::now() - spawned);
        return sight;
      }
      // The poll's own cost stays small beside the program's start.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
  }

 private:
  // The process's top-level window that is viewable.
  Window find(pid_t pid) {
    Window root = DefaultRootWindow(display_), parent = 0, found = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
      Atom type = None;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display_, children[i], pid_atom_, 0, 1, False, XA_CARDINAL, &type,
                             &format, &items, &after, &data) == Success &&
          data && items == 1 && format == 32 &&
          static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, children[i], &attributes) &&
            attributes.map_state == IsViewable && attributes.width > 1)
          found = children[i];
      }
      if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
  }

  bool painted(Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window, &attributes)) return false;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return false;
    // Rows as 32-bit pixels (a 24-bit screen's ZPixmap), compared word by word.
    auto row_of = [](const XImage* from, int row) {
      return reinterpret_cast<const std::uint32_t*>(from->data + row * from->bytes_per_line);
    };
    const bool words = image->bits_per_pixel == 32 &&
                       (!screen_ || screen_->bits_per_pixel == 32);
    const bool inside = screen_ && x >= 0 && y >= 0 && x + image->width <= screen_->width &&
                        y + image->height <= screen_->height;
    bool flat = true, as_screen = inside;
    if (words) {
      const std::uint32_t first = row_of(image, 0)[0];
      for (int row = 0; row < image->height && (flat || as_screen); ++row) {
        const std::uint32_t* pixels = row_of(image, row);
        if (flat)
          flat = std::all_of(pixels, pixels + image->width,
                             [first](std::uint32_t p) { return p == first; });
        if (as_screen)
          as_screen = std::equal(pixels, pixels + image->width, row_of(screen_, y + row) + x);
      }
    }
    const bool shown = words && !flat && !as_screen;
    if (shown && !keep_.empty()) keep(*image);
    XDestroyImage(image);
    return shown;
  }

  // The picture as a binary PPM, for a look at what the first frame shows.
  void keep(const XImage& image) {
    std::ofstream out(keep_, std::ios::binary);
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    for (int row = 0; row < image.height; ++row) {
      const auto* pixels =
          reinterpret_cast<const std::uint32_t*>(image.data + row * image.bytes_per_line);
      for (int col = 0; col < image.width; ++col) {
        const std::uint32_t p = pixels[col];
        const char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8),
                             static_cast<char>(p)};
        out.write(rgb, 3);
      }
    }
  }

  ::Display* display_ = nullptr;
  Atom pid_atom_ = None;
  fs::path keep_;
  XImage* screen_ = nullptr;
};

// The program's own figure, from its log: the process's start to its first present.
// Only what the log gained past `from` (its size before the run) is read.
std::optional<double> logged_first_present(const fs::path& log, std::uintmax_t from) {
  std::ifstream in(log);
  in.seekg(static_cast<std::streamoff>(from));
  std::optional<double> found;
  constexpr std::string_view kMark = "first frame presented ";
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find(kMark);
    if (at != std::string::npos) found = std::atof(line.c_str() + at + kMark.size());
  }
  return found;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

bool expect(std::optional<std::string> line, const ProgramRun& run, const char* what) {
  if (line) return true;
  std::fprintf(stderr, "app_scale_bench: no \"%s\" from the program:\n%s\n", what,
               run.error_text().c_str());
  return false;
}

void forget_session(const ProgramHome& home) {
  std::error_code ignored;
  fs::remove(home.data() / "session.json", ignored);
}

// Resident size two seconds after a start with no session, or with one whose current song
// is `restored` (the start loads it paused, and with it the decoder's libraries).
std::optional<double> resident_after_start(const ProgramHome& home,
                                           const std::optional<std::string>& program,
                                           const std::optional<fs::path>& restored) {
  if (restored) {
    home.write_session_on(*restored);
  } else {
    forget_session(home);
  }
  auto run = ProgramRun::start(home, {"--keys", "wait@2000 state@open"}, {}, program);
  if (!run) return std::nullopt;
  const std::optional<std::string> line = run->wait_for_line("STATE open");
  if (!expect(line, *run, "STATE open")) return std::nullopt;
  if (restored && line->find(" player=idle") != std::string::npos) {
    std::fprintf(stderr, "app_scale_bench: the session's song was not restored: %s\n",
                 line->c_str());
    return std::nullopt;
  }
  const double mib = memory_mib(run->pid(), "VmRSS");
  run->stop();
  forget_session(home);
  return mib;
}

// A scroll's cost per notch and per frame drawn: a notch also brings the frames of what
// it set going (a hover fade under the still pointer, covers landing).
struct ScrollCost {
  double per_notch_ms = 0;
  double per_frame_ms = 0;
  double frames_per_notch = 0;
};
ScrollCost scroll_cost(std::uint64_t cpu_ns, const std::string& from, const std::string& to,
                       int notches) {
  const double ms = static_cast<double>(cpu_ns) / 1e6;
  const std::uint64_t frames = frames_between(from, to);
  return {ms / notches, frames == 0 ? 0.0 : ms / static_cast<double>(frames),
          static_cast<double>(frames) / notches};
}
} // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  std::printf("app_scale_bench: %d songs, %d covers; %s\n", options.songs, options.covers,
              machine_load().c_str());
  XServer display;
  if (!display.ok()) {
    std::fprintf(stderr, "app_scale_bench: no X server (Xvfb) for the program\n");
    return 1;
  }
  ProgramHome home;
  std::vector<std::pair<std::string, std::string>> extra;
  if (!options.shots.empty()) extra.emplace_back("TEMBRO_SHOT_DIR", options.shots);
  const Clock::time_point made = Clock::now();
  make_library(home.data() / "library.db", home.root() / "cache" / "Tembro X" / "covers",
               options.songs, options.covers);
  std::printf("library written in %.1f s\n", ms(Clock::now() - made) / 1000);
  const fs::path song = home.root() / "playing.flac";
  const std::string tone = fmt::format("ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                                       "sine=frequency=440:duration={} '{}'",
                                       options.idle_seconds * 3 + 60, song.string());
  if (std::system(tone.c_str()) != 0) return 1;
  // The same tone under a title too long for the player bar, which then scrolls.
  const fs::path long_song = home.root() / "scrolling.flac";
  const std::string retitled = fmt::format(
      "ffmpeg -nostdin -loglevel error -y -i '{}' -c copy -metadata title='{}' '{}'", song.string(),
      "A title long enough to scroll in the player bar, as most real titles with their "
      "featured artists and remix names are",
      long_song.string());
  if (std::system(retitled.c_str()) != 0) return 1;

  // Cold start: one fresh process a run, its first step only. With --compare, the other
  // program starts in turn with this one, in the same home.
  struct Starts {
    std::vector<double> to_step, cpu, mapped, painted, presented;
  };
  std::vector<std::optional<std::string>> programs{std::nullopt};
  if (!options.compare.empty()) programs.emplace_back(options.compare);
  std::vector<Starts> figures(programs.size());
  Watcher watcher;
  if (!watcher.ok()) {
    std::fprintf(stderr, "app_scale_bench: cannot watch the X server\n");
    return 1;
  }
  const fs::path log = home.data() / "logs" / "tembro.log";
  for (int i = 0; i < options.starts; ++i) {
    for (std::size_t turn = 0; turn < programs.size(); ++turn) {
      // Each round starts with the other program than the last one did.
      const std::size_t which = (turn + static_cast<std::size_t>(i)) % programs.size();
      Starts& into = figures[which];
      watcher.take_screen();
      if (!options.shots.empty())
        watcher.keep_at(fs::path(options.shots) / fmt::format("first-frame-{}-{}.ppm", which, i));
      std::error_code no_log;
      const std::uintmax_t log_size = fs::exists(log) ? fs::file_size(log, no_log) : 0;
      const Clock::time_point spawned = Clock::now();
      auto run = ProgramRun::start(home, {"--keys", "state@first"}, {}, programs[which]);
      if (!run) return 1;
      const std::optional<FirstSight> sight =
          watcher.watch(run->pid(), spawned, std::chrono::seconds(60));
      if (!sight) {
        std::fprintf(stderr, "app_scale_bench: the window showed nothing:\n%s\n",
                     run->error_text().c_str());
        return 1;
      }
      into.mapped.push_back(sight->mapped_ms);
      into.painted.push_back(sight->painted_ms);
      if (!expect(run->wait_for_line("STATE first"), *run, "STATE first")) return 1;
      if (auto own = logged_first_present(log, log_size)) into.presented.push_back(*own);
      into.to_step.push_back(ms(Clock::now() - spawned - kRunnerLead));
      into.cpu.push_back(static_cast<double>(thread_cpu_ns(run->pid(), run->pid())) / 1e6);
      run->stop();
    }
  }
  // The first run finds no compiled shaders in the fresh home's cache (Mesa keeps them in
  // XDG_CACHE_HOME); the later ones do, as a person's second start does.
  for (std::size_t which = 0; which < programs.size(); ++which) {
    const Starts& f = figures[which];
    if (programs.size() > 1)
      std::printf("%s:\n", programs[which] ? programs[which]->c_str() : "this build");
    print("exec to the first painted frame, median", median(f.painted), "ms", "250 ms");
    print("exec to the first painted frame, best",
          *std::min_element(f.painted.begin(), f.painted.end()), "ms", "250 ms");
    print("  of which the first run, no shader cache yet", f.painted.front(), "ms", "250 ms");
    print("  exec to the window mapped, median", median(f.mapped), "ms", "-");
    print("  exec to the first present, program's own, median", median(f.presented), "ms",
          "250 ms");
    if (f.presented.size() != f.painted.size())
      std::printf("  (%zu of %zu runs logged their first present)\n", f.presented.size(),
                  f.painted.size());
    print("cold start to the script's first step, median", median(f.to_step), "ms", "300 ms");
    print("  of which the first run, no shader cache yet", f.to_step.front(), "ms", "300 ms");
    // What a loaded machine does not stretch: the main thread's own work up to that step.
    print("  main-thread CPU up to the first step, median", median(f.cpu), "ms", "300 ms");
  }

  if (options.start_only) {
    // Resident size two seconds after a start, three starts of each program in turn, with
    // no session and with a song restored.
    std::vector<std::vector<double>> resident(programs.size()), restored(programs.size());
    for (int i = 0; i < 3; ++i) {
      for (std::size_t which = 0; which < programs.size(); ++which) {
        const std::optional<double> fresh = resident_after_start(home, programs[which], {});
        const std::optional<double> with_song = resident_after_start(home, programs[which], song);
        if (!fresh || !with_song) return 1;
        resident[which].push_back(*fresh);
        restored[which].push_back(*with_song);
      }
    }
    for (std::size_t which = 0; which < programs.size(); ++which) {
      if (programs.size() > 1)
        std::printf("%s:\n", programs[which] ? programs[which]->c_str() : "this build");
      print("memory after start, median", median(resident[which]), "MiB", "150 MiB");
      print("  with a song restored paused, median", median(restored[which]), "MiB", "150 MiB");
    }
    std::printf("app_scale_bench: done; %s\n", machine_load().c_str());
    return 0;
  }

  // The runs below, once for each program (in turn with --compare).
  for (std::size_t which = 0; which < programs.size(); ++which) {
    if (programs.size() > 1)
      std::printf("%s:\n", programs[which] ? programs[which]->c_str() : "this build");
    // Memory, idle and scrolling in one run. The first card's place and the song list's
    // were read off the 800 x 600 window's pictures. The last program's playing runs left a
    // session, whose song the start would load: every program starts from none.
    forget_session(home);
    {
      const std::string script = fmt::format(
          "wait@2000 state@open wait@{} state@idle state@grid{} state@grid-done "
          "wheel@500,350,-100000 wait@1500 state@grid-end shot@grid-end "
          "wheel@500,350,100000 wait@1500 down@330,445 up@330,445 wait@2000 shot@list state@list{} "
          "state@list-done shot@list-end down@782,17 up@782,17",
          options.idle_seconds * 1000, scroll_steps("500,350", options.scroll_steps),
          scroll_steps("500,400", options.scroll_steps));
      auto run = ProgramRun::start(home, {"--keys", script}, extra, programs[which]);
      if (!run) return 1;
      const pid_t pid = run->pid();
      if (!expect(run->wait_for_line("STATE open"), *run, "STATE open")) return 1;
      const double started_mib = memory_mib(pid, "VmRSS");
      const std::uint64_t idle_from = process_cpu_ns(pid);
      const Clock::time_point idle_start = Clock::now();
      if (!expect(run->wait_for_line("STATE idle", std::chrono::seconds(options.idle_seconds + 60)),
                  *run, "STATE idle"))
        return 1;
      const double idle_ms_per_2s = static_cast<double>(process_cpu_ns(pid) - idle_from) / 1e6 /
                                    (ms(Clock::now() - idle_start) / 2000.0);
      const std::optional<std::string> grid_from = run->wait_for_line("STATE grid");
      if (!expect(grid_from, *run, "STATE grid")) return 1;
      std::uint64_t main_from = thread_cpu_ns(pid, pid);
      const std::optional<std::string> grid_to =
          run->wait_for_line("STATE grid-done", std::chrono::seconds(300));
      if (!expect(grid_to, *run, "STATE grid-done")) return 1;
      const ScrollCost grid = scroll_cost(thread_cpu_ns(pid, pid) - main_from, *grid_from,
                                          *grid_to, options.scroll_steps);
      if (!expect(run->wait_for_line("STATE grid-end", std::chrono::seconds(300)), *run,
                  "STATE grid-end"))
        return 1;
      const double scrolled_mib = memory_mib(pid, "VmRSS");
      const std::optional<std::string> list_from =
          run->wait_for_line("STATE list", std::chrono::seconds(300));
      if (!expect(list_from, *run, "STATE list")) return 1;
      main_from = thread_cpu_ns(pid, pid);
      const std::optional<std::string> list_to =
          run->wait_for_line("STATE list-done", std::chrono::seconds(300));
      if (!expect(list_to, *run, "STATE list-done")) return 1;
      const ScrollCost list = scroll_cost(thread_cpu_ns(pid, pid) - main_from, *list_from,
                                          *list_to, options.scroll_steps);
      const double peak_mib = memory_mib(pid, "VmHWM");
      if (!expect(run->wait_for_line("KEY up@782,17", std::chrono::seconds(300)), *run, "KEY up"))
        return 1;
      const Clock::time_point closed = Clock::now();
      const std::optional<int> status = run->wait_exit(std::chrono::seconds(60));
      const double quit_ms = ms(Clock::now() - closed);

      print("memory after start", started_mib, "MiB", "150 MiB");
      const std::optional<double> restored_mib = resident_after_start(home, programs[which], song);
      if (!restored_mib) return 1;
      print("  with a song restored paused", *restored_mib, "MiB", "150 MiB");
      print("memory after scrolling the grid through", scrolled_mib, "MiB", "300 MiB");
      print("memory peak", peak_mib, "MiB", "300 MiB");
      print("idle, nothing playing, CPU per 2 s", idle_ms_per_2s, "ms", "1 ms");
      for (const auto& [what, cost] : {std::pair{"album grid", grid}, std::pair{"song list", list}}) {
        print(fmt::format("{}, main-thread CPU per frame", what).c_str(), cost.per_frame_ms, "ms",
              "4 ms");
        std::printf("  per notch %.2f ms, %.2f frames a notch\n", cost.per_notch_ms,
                    cost.frames_per_notch);
      }
      print("quit, close to process end", quit_ms, "ms", "1000 ms");
      if (status != 0) std::printf("  (the program ended with status %d)\n", status.value_or(-1));
    }

    // A song playing, the window open and left alone: once with a title that fits, once
    // with one that scrolls.
    for (const auto& [label, path, aim] :
         {std::tuple{"playing, window open, CPU of one core", song, "1.5 %"},
          std::tuple{"playing, title scrolling, CPU of one core", long_song, "3 %"}}) {
      auto run = ProgramRun::start(home, {path.string(), "--keys", "wait@3000 state@playing"}, {},
                                   programs[which]);
      if (!run || !expect(run->wait_for_line("STATE playing"), *run, "STATE playing")) return 1;
      const std::uint64_t from = process_cpu_ns(run->pid());
      const Clock::time_point start = Clock::now();
      // The measurement itself: the program is left alone for this long.
      std::this_thread::sleep_for(std::chrono::seconds(options.idle_seconds));
      const double percent = static_cast<double>(process_cpu_ns(run->pid()) - from) / 1e6 /
                             ms(Clock::now() - start) * 100;
      print(label, percent, "%", aim);
      run->stop();
    }
  }
  std::printf("app_scale_bench: done; %s\n", machine_load().c_str());
  return 0;
}
