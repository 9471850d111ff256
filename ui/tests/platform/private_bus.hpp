// What the bus tests share: a session bus of the test's own, and GLib's frames kept out
// of ThreadSanitizer's reports.
#pragma once

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/types.h>

namespace ui::bus_test {

// dbus-daemon, forked, stopped at the end.
class PrivateBus {
 public:
  PrivateBus() {
    FILE* pipe = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    if (!pipe) return;
    char line[512];
    if (std::fgets(line, sizeof line, pipe)) address_ = trimmed(line);
    if (std::fgets(line, sizeof line, pipe)) pid_ = std::atoi(line);
    pclose(pipe);
  }
  ~PrivateBus() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  bool ok() const { return !address_.empty() && pid_ > 0; }
  const std::string& address() const { return address_; }

 private:
  static std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  std::string address_;
  int pid_ = 0;
};

} // namespace ui::bus_test

// GLib is not built for ThreadSanitizer: its locks are futexes the sanitizer cannot see,
// so it reports races inside GLib that those locks prevent. Races whose stacks stay in our
// own code are still reported. One definition per test program: include this header once.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libglib-2.0.so\n"
         "race:libgio-2.0.so\n"
         "race:libgobject-2.0.so\n";
}
