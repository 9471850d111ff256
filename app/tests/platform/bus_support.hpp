// Test support: a private session bus for one test, and real D-Bus clients run against it.
//
// PrivateBus starts its own dbus-daemon (as dbus-run-session does) and points
// DBUS_SESSION_BUS_ADDRESS at it for the test's lifetime, so tools such as playerctl and
// gdbus talk to that bus only. Header-only.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace tembro::platform::test {

inline constexpr int kPatienceMs = 20'000; // only a hung tool reaches it

// A program run without a shell, its standard output collected.
struct ToolRun {
  int status = -1;
  std::string out;
};

class Spawned {
 public:
  explicit Spawned(const std::vector<std::string>& args) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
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
  PrivateBus() : daemon_({"dbus-daemon", "--session", "--nofork", "--print-address=1"}) {
    if (!daemon_.read_until("\n")) throw std::runtime_error("dbus-daemon did not start");
    address_ = daemon_.collected().substr(0, daemon_.collected().find('\n'));
    const char* old = ::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (old) old_ = old;
    had_old_ = old != nullptr;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~PrivateBus() {
    if (had_old_)
      ::setenv("DBUS_SESSION_BUS_ADDRESS", old_.c_str(), 1);
    else
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  const std::string& address() const { return address_; }

 private:
  Spawned daemon_;
  std::string address_;
  std::string old_;
  bool had_old_ = false;
};

} // namespace tembro::platform::test
