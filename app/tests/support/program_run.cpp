#include "program_run.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <tembro/dev/keys.hpp>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

extern char** environ;

namespace tembro::test {

namespace fs = std::filesystem;

ProgramHome::ProgramHome() {
  std::random_device random;
  root_ = fs::temp_directory_path() /
          ("tembro-program-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
  for (const char* sub : {"home", "data/Tembro X", "config", "cache", "run", "shots"})
    fs::create_directories(root_ / sub);
  fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
}

ProgramHome::~ProgramHome() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void ProgramHome::write_settings(std::string_view json) const {
  std::ofstream(settings_file()) << json;
}

void ProgramHome::write_session_on(const fs::path& song) const {
  fs::create_directories(data());
  std::ofstream(data() / "session.json") << nlohmann::json{
      {"current", {{"external", song.string()}}},
      {"positionSec", 0.0},
      {"original", nlohmann::json::array()},
      {"history", nlohmann::json::array()},
      {"queue", nlohmann::json::array()},
      {"shuffle", false},
      {"repeat", "off"}}.dump();
}

std::vector<std::pair<std::string, std::string>> ProgramHome::environment() const {
  return {
      {"HOME", (root_ / "home").string()},
      {"XDG_DATA_HOME", (root_ / "data").string()},
      {"XDG_CONFIG_HOME", (root_ / "config").string()},
      {"XDG_CACHE_HOME", (root_ / "cache").string()},
      {"XDG_RUNTIME_DIR", (root_ / "run").string()},
      {"TEMBRO_SHOT_DIR", shots().string()},
  };
}

bool use_test_display() {
  if (const char* file = std::getenv("UI_TEST_XVFB_ENV")) {
    std::ifstream in(file);
    std::string line;
    bool found = false;
    while (std::getline(in, line)) {
      auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 1);
      found = found || line.rfind("DISPLAY=", 0) == 0;
    }
    if (found) return true;
  }
  return std::getenv("DISPLAY") != nullptr;
}

namespace {

// The program tests share an X server whose pointer stands where the last run left it,
// at first in the middle of the screen: over a new window, which then shows hover states
// no script asked for (a card's buttons, which a scripted click may land on). Each run
// starts with the pointer in the screen's top-left corner, outside any window that is not
// maximized, where a maximized one has no control.
void park_pointer() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 0, 0);
  XSync(display, False);
  XCloseDisplay(display);
}

} // namespace

std::unique_ptr<ProgramRun>
ProgramRun::start(const ProgramHome& home, std::vector<std::string> args,
                  std::vector<std::pair<std::string, std::string>> extra,
                  std::optional<std::string> program) {
  park_pointer();
#ifdef TEMBROX_PATH
  const std::string path = program.value_or(TEMBROX_PATH);
#else
  const std::string path = program.value_or("tembrox");
#endif
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string_view::npos)
      env[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
  }
  for (auto& [key, value] : home.environment())
    env[key] = value;
  env["SDL_VIDEODRIVER"] = "x11";
  env["SDL_AUDIODRIVER"] = "dummy";
  // Without a session bus GLib forks the program at every start to try dbus-launch; a
  // run is told there is none, unless its test brought a bus of its own.
  env.try_emplace("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  // Mesa's X11 path leaves blocks the leak checker cannot attribute; the status must
  // reflect the program only.
  env["ASAN_OPTIONS"] = "detect_leaks=0";
  for (auto& [key, value] : extra)
    env[key] = value;
  std::vector<std::string> env_texts;
  for (auto& [key, value] : env)
    env_texts.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (std::string& text : env_texts)
    envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_texts{path};
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& text : argv_texts)
    argv.push_back(text.data());
  argv.push_back(nullptr);

  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return nullptr;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, (home.root() / "home").c_str());
  std::unique_ptr<ProgramRun> run(new ProgramRun());
  run->log_file_ = home.data() / "logs" / "tembro.log";
  const int spawned =
      ::posix_spawn(&run->pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (spawned != 0) {
    ::close(out[0]);
    ::close(err[0]);
    return nullptr;
  }
  run->out_reader_ = std::thread([r = run.get(), fd = out[0]] { r->read_lines(fd); });
  run->err_reader_ = std::thread([r = run.get(), fd = err[0]] { r->read_errors(fd); });
  run->reaper_ = std::thread([r = run.get()] { r->reap(); });
  return run;
}

ProgramRun::~ProgramRun() {
  // A program that stopped answering shows where it stands before it is ended: a hang on
  // another machine is seldom found again here.
  const std::string threads = ::testing::Test::HasFailure() ? threads_report() : std::string();
  stop();
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
  if (reaper_.joinable()) reaper_.join();
  // A failed test shows the whole log of each run it made, which its home takes away
  // with it: why a run went wrong on a loaded machine is seldom in the last lines alone.
  if (::testing::Test::HasFailure()) {
    if (!threads.empty())
      std::cerr << "process " << pid_ << " was still running when the test gave up:\n" << threads;
    std::ifstream log(log_file_);
    if (log) {
      // Streaming an empty file's buffer would set the stream's fail bit and silence
      // every later line of the test's output.
      const std::string text{std::istreambuf_iterator<char>(log), {}};
      std::cerr << "the log of the program's run as process " << pid_ << ":\n"
                << (text.empty() ? std::string("(empty)\n") : text) << "(end of the log)\n";
    }
  }
}

void ProgramRun::read_lines(int fd) {
  std::string partial;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard lock(mutex_);
    partial.append(buffer, static_cast<std::size_t>(n));
    std::size_t end;
    while ((end = partial.find('\n')) != std::string::npos) {
      lines_.push_back(partial.substr(0, end));
      partial.erase(0, end + 1);
    }
    changed_.notify_all();
  }
  ::close(fd);
  std::lock_guard lock(mutex_);
  if (!partial.empty()) lines_.push_back(partial);
  output_closed_ = true;
  changed_.notify_all();
}

void ProgramRun::read_errors(int fd) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard lock(mutex_);
    errors_.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
}

std::optional<std::string> ProgramRun::wait_for_line(std::string_view prefix, Seconds limit) {
  std::unique_lock lock(mutex_);
  std::size_t seen = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    for (; seen < lines_.size(); ++seen) {
      if (std::string_view(lines_[seen]).starts_with(prefix)) return lines_[seen];
    }
    if (output_closed_) return std::nullopt;
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) return std::nullopt;
  }
}

std::vector<std::string> ProgramRun::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::optional<std::string> ProgramRun::state_field(std::string_view label,
                                                   std::string_view name) const {
  const std::string prefix = "STATE " + std::string(label) + " ";
  for (const std::string& line : lines()) {
    if (line.starts_with(prefix)) return dev::state_field(line.substr(prefix.size()), name);
  }
  return std::nullopt;
}

std::string ProgramRun::error_text() const {
  std::lock_guard lock(mutex_);
  return errors_;
}

std::vector<std::string> ProgramRun::unmet_conditions() const {
  std::vector<std::string> unmet;
  for (const std::string& line : lines())
    if (line.starts_with("UNTIL ")) unmet.push_back(line);
  return unmet;
}

std::string ProgramRun::trouble() const {
  std::string out = error_text();
  for (const std::string& line : unmet_conditions())
    out += line + "\n";
  // The program logs to its file, not to standard error: its last lines say why a run
  // on another machine went wrong.
  std::ifstream log(log_file_);
  std::deque<std::string> tail;
  for (std::string line; std::getline(log, line);) {
    tail.push_back(std::move(line));
    if (tail.size() > kLogLinesShown) tail.pop_front();
  }
  if (!tail.empty()) out += "the program's log ends:\n";
  for (const std::string& line : tail)
    out += line + "\n";
  return out;
}

std::optional<int> ProgramRun::wait_exit(Seconds limit) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit, [&] { return status_.has_value(); });
  return status_;
}

void ProgramRun::reap() {
  int raw = 0;
  while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
  }
  std::lock_guard lock(mutex_);
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
  changed_.notify_all();
}

std::string ProgramRun::threads_report() const {
  {
    std::lock_guard lock(mutex_);
    if (pid_ <= 0 || status_) return {};
  }
  std::string out;
  const fs::path tasks = fs::path("/proc") / std::to_string(pid_) / "task";
  std::error_code error;
  for (const fs::directory_entry& task : fs::directory_iterator(tasks, error)) {
    auto read = [&](const char* name) {
      std::ifstream in(task.path() / name);
      std::string text;
      std::getline(in, text);
      return text;
    };
    // The state is the field after the name, which stands in parentheses.
    const std::string stat = read("stat");
    const std::size_t close = stat.rfind(')');
    const std::string state = close == std::string::npos ? "?" : stat.substr(close + 2, 1);
    out += fmt::format("  thread {} {:<16} state {} waits in {}\n", task.path().filename().string(),
                       read("comm"), state, read("wchan"));
  }
  // gdb stops the process for as long as it reads the stacks; the pid is ours, a number.
  const std::string command =
      fmt::format("command -v gdb >/dev/null && timeout 60 gdb -nx -q -batch -p {} "
                  "-ex 'set pagination off' -ex 'thread apply all bt 30' 2>&1",
                  pid_);
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
      out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

void ProgramRun::stop() {
  if (pid_ <= 0) return;
  {
    std::unique_lock lock(mutex_);
    if (status_) return;
  }
  // Only the process this run started, by its id.
  ::kill(pid_, SIGTERM);
  if (!wait_exit(Seconds(10))) {
    ::kill(pid_, SIGKILL);
    (void)wait_exit(Seconds(60));
  }
}

} // namespace tembro::test
