// What the benchmarks that start the built program read off it: CPU from the scheduler's
// account in /proc, and the frame count its STATE lines carry.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

namespace tembro_bench {

// CPU time in nanoseconds: of one thread, or of every thread of the process alive now.
inline std::uint64_t thread_cpu_ns(pid_t pid, pid_t tid) {
  std::ifstream in(fmt::format("/proc/{}/task/{}/schedstat", pid, tid));
  std::uint64_t ns = 0;
  in >> ns;
  return ns;
}

inline std::uint64_t process_cpu_ns(pid_t pid) {
  std::uint64_t total = 0;
  std::error_code error;
  for (const auto& task :
       std::filesystem::directory_iterator(fmt::format("/proc/{}/task", pid), error))
    total += thread_cpu_ns(pid, std::atoi(task.path().filename().c_str()));
  return total;
}

// The frames the window had drawn when it printed a STATE line (its "frames=" field).
inline std::uint64_t frames_at(const std::string& line) {
  const std::size_t at = line.find(" frames=");
  return at == std::string::npos ? 0 : std::strtoull(line.c_str() + at + 8, nullptr, 10);
}

// The frames drawn between two STATE lines.
inline std::uint64_t frames_between(const std::string& from, const std::string& to) {
  return frames_at(to) - std::min(frames_at(to), frames_at(from));
}

} // namespace tembro_bench
