// Test support: a private session bus for one test, and real D-Bus clients run against it.
//
// PrivateBus starts its own dbus-daemon (as dbus-run-session does) and points
// DBUS_SESSION_BUS_ADDRESS at it for the test's lifetime, so tools such as playerctl and
// gdbus talk to that bus only. The daemon runs on a configuration of its own whose only
// service folder is the test's: a desktop's portal, keyring or settings daemon installed
// on the machine is never started on it, and a test that wants a service puts its file
// there (add_service). Header-only.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <base/testing/temp_dir.hpp>

extern char** environ;

namespace tembro::platform::test {

inline constexpr int kPatienceMs = 20'000; // only a hung tool reaches it

// The name the program takes on the session bus for its media controls (a second one
// with ".instance<pid>" after it when that is taken).
inline constexpr const char* kProgramBusName = "org.mpris.MediaPlayer2.tembrox";

// A program run without a shell, its standard output collected.
struct ToolRun {
  int status = -1;
  std::string out;
};

class Spawned {
 public:
  // Standard error goes to `errors` where one is given, else where the test's goes.
  explicit Spawned(const std::vector<std::string>& args, const std::string& errors = {}) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!errors.empty())
      posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                       0600);
    std::vector<char*> argv;
    for (const std::string& arg : args)
      argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const int spawned = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
    if (spawned != 0) {
      pid_ = -1;
      throw std::runtime_error("cannot start " + args[0]);
    }
  }
  ~Spawned() {
    stop();
    ::close(out_);
  }
  Spawned(const Spawned&) = delete;
  Spawned& operator=(const Spawned&) = delete;

  // Reads output until `text` appears in it (true) or the output ends.
  bool read_until(const std::string& text) {
    while (collected_.find(text) == std::string::npos) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, kPatienceMs) <= 0) return false;
      char chunk[4096];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return false;
      collected_.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
  }
  // Reads to the end of the output and waits for the exit.
  ToolRun finish() {
    read_until(std::string(1, '\0')); // never printed: reads to the end
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, collected_};
  }
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  const std::string& collected() const { return collected_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string collected_;
};

inline ToolRun run_tool(const std::vector<std::string>& args) {
  return Spawned(args).finish();
}

class PrivateBus {
 public:
  PrivateBus()
      : dir_("tembro-bus"), config_(write_config(dir_.path())),
        daemon_(
            {"dbus-daemon", "--config-file=" + config_.string(), "--nofork", "--print-address=1"},
            log_path().string()) {
    if (!daemon_.read_until("\n")) throw std::runtime_error("dbus-daemon did not start");
    address_ = daemon_.collected().substr(0, daemon_.collected().find('\n'));
    session_.emplace("DBUS_SESSION_BUS_ADDRESS", address_.c_str());
  }
  const std::string& address() const { return address_; }

  // Makes `name` a service the bus starts with `command` (no shell: words split at
  // spaces) when a client first asks for it. The daemon reads its folder anew on a miss.
  void add_service(const std::string& name, const std::string& command) {
    write_service(service_dir(), name, command);
    asked_.insert(name);
  }
  // The bus's only service folder.
  std::filesystem::path service_dir() const { return dir_.path() / "services"; }
  static void write_service(const std::filesystem::path& dir, const std::string& name,
                            const std::string& command) {
    std::ofstream(dir / (name + ".service"))
        << "[D-BUS Service]\nName=" << name << "\nExec=" << command << "\n";
  }

  // The services started on this bus, or holding a name on it now, that neither
  // add_service nor `expected` (the names the program under test takes itself, each also
  // with any ".suffix") asked for. Empty on a bus that stayed the test's own.
  std::vector<std::string> unasked_services(const std::set<std::string>& expected = {}) const {
    std::set<std::string> found = activated();
    const std::set<std::string> owned = owned_names();
    found.insert(owned.begin(), owned.end());
    std::vector<std::string> unasked;
    for (const std::string& name : found)
      if (name != "org.freedesktop.DBus" && !asked_.count(name) && !is_expected(name, expected))
        unasked.push_back(name);
    return unasked;
  }

  // What the daemon wrote: its activations and its complaints.
  std::string log() const {
    std::ifstream in(log_path());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  static std::filesystem::path write_config(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir / "services");
    const std::filesystem::path config = dir / "bus.conf";
    // As the standard session bus, but listening in the test's folder and with the test's
    // service folder as its only one (no <standard_session_servicedirs/>, no includes).
    std::ofstream(config) << "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <keep_umask/>\n"
                             "  <listen>unix:dir="
                          << dir.string()
                          << "</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <servicedir>"
                          << (dir / "services").string()
                          << "</servicedir>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    return config;
  }
  std::filesystem::path log_path() const { return dir_.path() / "daemon.log"; }
  static bool is_expected(const std::string& name, const std::set<std::string>& expected) {
    for (const std::string& e : expected)
      if (name == e || name.rfind(e + ".", 0) == 0) return true;
    return false;
  }

  // The daemon logs each activation as: Activating service name='N' requested by ...
  std::set<std::string> activated() const {
    std::set<std::string> names;
    const std::string text = log();
    const std::string mark = "Activating service name='";
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
      at += mark.size();
      names.insert(text.substr(at, text.find('\'', at) - at));
    }
    return names;
  }
  // The well-known names on the bus now, from gdbus's "(['org.freedesktop.DBus', ...],)".
  std::set<std::string> owned_names() const {
    const ToolRun listed = run_tool(
        {"gdbus", "call", "--address", address_, "--dest", "org.freedesktop.DBus", "--object-path",
         "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames"});
    std::set<std::string> names;
    for (std::size_t at = listed.out.find('\''); at != std::string::npos;
         at = listed.out.find('\'', at)) {
      const std::size_t end = listed.out.find('\'', at + 1);
      if (end == std::string::npos) break;
      const std::string name = listed.out.substr(at + 1, end - at - 1);
      if (!name.empty() && name.front() != ':') names.insert(name);
      at = end + 1;
    }
    if (listed.status != 0) names.insert("(gdbus could not list the names)");
    return names;
  }

  base::testing::TempDir dir_;
  std::filesystem::path config_;
  Spawned daemon_;
  std::string address_;
  std::set<std::string> asked_;
  std::optional<base::testing::ScopedEnv> session_;
};

} // namespace tembro::platform::test
