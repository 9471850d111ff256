// Test support shared by every folder's tests: running a tool (ffmpeg, flac) that makes
// test input, and reading a file whole. Header-only; the program never includes it.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace base::testing {

// Waits for the child to end, again after a signal interrupts the wait; its wait status,
// or none when it cannot be waited for.
inline std::optional<int> wait_for_exit(pid_t pid) {
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  if (got != pid) return std::nullopt;
  return status;
}

// Runs a program found on PATH with its arguments, without a shell; true when it exits
// with 0.
inline bool run_program(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  std::optional<int> status = wait_for_exit(pid);
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// The file's bytes; empty when it cannot be read.
inline std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace base::testing
