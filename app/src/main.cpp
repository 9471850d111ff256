// The program's entry point: the logger, the single-instance decision, the command line,
// the settings with their saver and the language, the UI platform with the application's
// icons and the open-request channel, then the main window and the open-paths task. It
// returns when the event loop ends.
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <base/channel.hpp>
#include <base/thread.hpp>
#include <tembro/app/assets.hpp>
#include <tembro/app/dock_menu.hpp>
#include <tembro/app/launch.hpp>
#include <tembro/app/main_window.hpp>
#include <tembro/app/placement.hpp>
#include <tembro/cli/exit.hpp>
#include <tembro/cli/positional_args.hpp>
#include <tembro/cli/resolve.hpp>
#include <tembro/instance/instance.hpp>
#include <tembro/library_ctl/library_ctl.hpp>
#include <tembro/open_paths/open_paths.hpp>
#include <tembro/state/globals.hpp>
#include <tembro_audio/export/job.hpp>
#include <tembro_core/i18n/language.hpp>
#include <tembro_core/logging/log.hpp>
#include <tembro_core/logging/logger.hpp>
#include <tembro_core/paths/paths.hpp>
#include <tembro_core/settings/json_saver.hpp>
#include <tembro_core/settings/settings.hpp>
#include <ui/app.hpp>
#include <ui/log_filter.hpp>

namespace {

using namespace std::chrono_literals;
namespace i18n = tembro_core::i18n;
namespace settings = tembro_core::settings;

bool has_display() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

std::filesystem::path working_dir() {
  std::error_code error;
  std::filesystem::path cwd = std::filesystem::current_path(error);
  return error ? std::filesystem::path() : cwd;
}

// An exception that nothing caught says what it was before the program ends, in the log
// as well as on standard error.
[[noreturn]] void report_uncaught() {
  std::string what = "an exception of an unknown type";
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
  } else {
    what = "std::terminate without an exception";
  }
  TEMBRO_LOG_ERROR("tembro::app", "ending on an uncaught error: {}", what);
  tembro_core::logging::flush();
  std::fprintf(stderr, "tembrox: ending on an uncaught error: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

} // namespace

int main(int argc, char** argv) {
  // glibc gives each thread that allocates an arena of its own, up to eight per core. The
  // library's reader builds a row of every song in its arena for each scan, and the rows it
  // keeps between those hold the freed pages there: at 100 000 songs some 40 MiB stayed
  // resident for the rest of the run, which malloc_trim could not hand back. In the one
  // arena the freed rows are reused and trimmed; small blocks still come from each
  // thread's cache without the arena's lock.
  mallopt(M_ARENA_MAX, 1);
  // Without a GPU, Mesa's software renderer starts a rasterising thread per core and wakes
  // every one of them on each flush. Most frames redraw a small box (the scrolling title,
  // the seek bar, the playing bars), where those wake-ups cost more than the drawing: one
  // thread takes 5 to 15 % less of the program's CPU than two there, and the main
  // thread's share of a grid or list scroll stays where it was with two. None (drawing on
  // the main thread) would save a little more on small frames but triples the main
  // thread's time for a grid scroll. Set before any thread starts, as setenv must be; a
  // value of the user's stays.
  setenv("LP_NUM_THREADS", "1", /*overwrite=*/0);
  base::name_current_thread({"main", "main"});
  (void)tembro_core::logging::init("tembro", ui::is_routine_error_record);
  std::set_terminate(report_uncaught);
  // A starter that closed its end of standard output or error would otherwise end the
  // program, silently, at its next line there: the write fails instead. A handler rather
  // than SIG_IGN, which the programs this one starts would inherit.
  struct sigaction on_pipe {};
  on_pipe.sa_handler = [](int) {};
  sigemptyset(&on_pipe.sa_mask);
  sigaction(SIGPIPE, &on_pipe, nullptr);

  const std::vector<std::string> raw(argv, argv + argc);
  const std::vector<std::string> args = tembro::app::lossy_args(raw);

  // A second start hands its files over before anything looks at the rest of the command
  // line: only a first instance checks --display (in the main window build).
  if (tembro::instance::acquire_or_forward()) {
    TEMBRO_LOG_INFO("tembro::app", "handed over to the running instance");
    std::fprintf(stderr, "tembrox: handed over to the running instance\n");
    return 0;
  }

  auto command_line = tembro::app::parse_command_line(args);
  if (!command_line) tembro::cli::exit_with_message(command_line.error());

  if (!has_display()) {
    TEMBRO_LOG_ERROR("tembro::app", "no display: set DISPLAY or WAYLAND_DISPLAY");
    std::fprintf(stderr, "tembrox: no display: set DISPLAY or WAYLAND_DISPLAY\n");
    return 1;
  }

  tembro::app::LaunchOptions options;
  options.settings = settings::Settings::load();
  i18n::current_language.store(tembro::app::resolved_language(options.settings));
  if (auto path = tembro_core::paths::settings_path()) {
    auto spawned = settings::JsonSaver::spawn(*path, 400ms);
    if (spawned) {
      options.settings_saver.emplace(std::move(*spawned));
    } else {
      TEMBRO_LOG_WARN("tembro::app", "settings saver: {}", spawned.error().message());
    }
  } else {
    TEMBRO_LOG_WARN("tembro::app", "settings saver: {}", path.error().message());
  }
  options.display = command_line->display;
  options.keys = std::move(command_line->keys);
  options.background = command_line->background;
  options.args = args;

  // Held so that it can go before the end of the program (below).
  std::optional<ui::Application> held_application;
  ui::Application& application = held_application.emplace(
      ui::desktop_platform(), ui::ApplicationOptions{.app_id = tembro::app::kAppId});
  application.set_asset_source(std::make_unique<tembro::app::Assets>());

  std::optional<tembro::instance::RequestChannel> channel = tembro::instance::request_slot().take();
  if (!channel) {
    auto [sender, receiver] = base::channel<tembro::instance::OpenRequest>();
    channel.emplace(tembro::instance::RequestChannel{std::move(sender), std::move(receiver)});
  }
  const std::filesystem::path cwd = working_dir();
  application.on_open_urls(
      [sender = channel->sender, cwd](std::vector<std::string> texts, ui::App&) {
        tembro::open_paths::on_open_urls(texts, sender, cwd);
      });
  channel->sender = {};

  std::vector<std::filesystem::path> positional;
  for (const std::string& arg : tembro::cli::positional_args(raw))
    positional.emplace_back(arg);
  std::vector<std::filesystem::path> paths = tembro::cli::resolve_audio_paths(positional, cwd);

  bool opened = false;
  application.run([&](ui::App& app) {
    tembro::app::build_main_window(std::move(options), app);
    opened = tembro::state::MainWindow::get(app).has_value();
    if (!opened) return;
    tembro::open_paths::start(std::move(paths), std::move(channel->receiver), app);
  });
  held_application.reset(); // the app, its globals and their savers end here
  // The build logged why.
  if (!opened) std::fprintf(stderr, "tembrox: cannot open the main window (see the log)\n");
  // A library shutdown past the quit deadline, or an export given up on, may still run.
  // They own their state, but not the static state of the libraries they drive (SQLite,
  // TagLib, the codecs): the process ends here without its static teardown, once the log
  // is out.
  if (tembro::library_ctl::LibraryCtl::shutdown_running() ||
      tembro_audio::export_::Exporter::jobs_running() > 0) {
    TEMBRO_LOG_WARN("tembro::app", "ending with the library's shutdown or an export still running");
    tembro_core::logging::flush();
    std::fflush(nullptr);
    std::_Exit(opened ? 0 : 1);
  }
  return opened ? 0 : 1;
}
