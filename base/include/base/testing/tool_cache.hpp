// Test input that a tool (ffmpeg) makes from the same arguments, kept between test
// processes. Every test case runs in a process of its own, so input made in a suite's
// set-up is made again for each case; the tool's start and encode cost more than most
// cases. With TEMBRO_TEST_CACHE naming a folder (the test run sets one in the build tree),
// the first process keeps what the tool wrote there and later ones copy it. Without it
// the tool runs each time. Header-only; the program never includes it.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <base/hash.hpp>

namespace base::testing {

namespace tool_cache_detail {

inline std::uint64_t mix(std::uint64_t hash, std::string_view bytes) {
  // A separator after each, so that "ab","c" and "a","bc" differ.
  return Fnv1a64(hash).text(bytes).byte(0xff).value();
}

inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Size and time of the program named first, as found on PATH: a new build of the tool
// makes its files anew.
inline std::string program_identity(const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path found = name;
  if (name.find('/') == std::string::npos) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "";
    found.clear();
    while (!dirs.empty() && found.empty()) {
      const std::size_t colon = dirs.find(':');
      const fs::path candidate = fs::path(std::string(dirs.substr(0, colon))) / name;
      if (::access(candidate.c_str(), X_OK) == 0) found = candidate;
      dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
    }
  }
  const auto size = fs::file_size(found, ec);
  const auto time = fs::last_write_time(found, ec);
  if (ec) return name;
  return found.string() + ":" + std::to_string(size) + ":" +
         std::to_string(time.time_since_epoch().count());
}

} // namespace tool_cache_detail

// Runs `make(args)`, where args[0] is the tool and the last argument the file it writes;
// true when that file was made. Arguments that name an existing file count by their
// content, so input written to a fresh temporary folder still finds the earlier output.
// Only a successful run is kept: a failing one fails again each time.
template <class Make> bool make_with_cache(const std::vector<std::string>& args, Make&& make) {
  namespace fs = std::filesystem;
  const char* root = std::getenv("TEMBRO_TEST_CACHE");
  if (!root || !*root || args.size() < 2) return make(args);

  const fs::path out = args.back();
  const std::string extension = out.extension().string();
  std::uint64_t key = Fnv1a64::kOffsetBasis;
  key = tool_cache_detail::mix(key, tool_cache_detail::program_identity(args.front()));
  for (std::size_t i = 1; i + 1 < args.size(); ++i) {
    std::error_code ec;
    if (fs::is_regular_file(args[i], ec)) {
      key = tool_cache_detail::mix(key, "file");
      key = tool_cache_detail::mix(key, tool_cache_detail::file_text(args[i]));
    } else {
      key = tool_cache_detail::mix(key, args[i]);
    }
  }
  key = tool_cache_detail::mix(key, extension);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(key));

  const fs::path dir = root;
  std::error_code ec;
  fs::create_directories(dir, ec);
  const fs::path kept = dir / (std::string(hex) + extension);
  const auto copy_kept = [&] {
    return fs::is_regular_file(kept, ec) &&
           fs::copy_file(kept, out, fs::copy_options::overwrite_existing, ec);
  };
  if (copy_kept()) return true;
  // Test programs side by side often want the same file at the same moment: the first
  // makes it while the others wait on its lock and then copy it. The lock goes with the
  // descriptor, also when a test process dies while it holds it.
  const int lock = ::open((dir / (std::string(hex) + ".lock")).c_str(),
                          O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  struct Unlock {
    int fd;
    ~Unlock() {
      if (fd >= 0) ::close(fd);
    }
  } unlock{lock};
  if (lock >= 0 && ::flock(lock, LOCK_EX) == 0 && copy_kept()) return true;

  // Made under a name of its own and renamed into place whole, since test programs running
  // side by side may make the same file; the extension stays last, as tools pick the
  // format by it.
  static std::atomic<unsigned> made{0};
  const fs::path fresh = dir / (std::string(hex) + "-" + std::to_string(::getpid()) + "-" +
                                std::to_string(made++) + extension);
  std::vector<std::string> changed = args;
  changed.back() = fresh.string();
  if (!make(changed)) {
    fs::remove(fresh, ec);
    return make(args);
  }
  fs::rename(fresh, kept, ec);
  const fs::path& from = ec ? fresh : kept;
  ec.clear();
  const bool copied = fs::copy_file(from, out, fs::copy_options::overwrite_existing, ec);
  fs::remove(fresh, ec);
  return copied || make(args);
}

} // namespace base::testing
