// Opening FFmpeg's libraries by their exact sonames, once each, on first use.
#include <tembro_core/ffmpeg/loader.hpp>

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <tembro_core/logging/log.hpp>

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/macros.h>
#include <libavutil/version.h>
#include <libswscale/version.h>
}

namespace tembro_core::ffmpeg {

namespace {

// The major version is the ABI: a library of another major version is another library.
constexpr std::array<const char*, 4> kSonames{
    "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
    "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
};

struct Slot {
  std::once_flag once;
  void* handle = nullptr;
  std::atomic<bool> open{false};
};

std::array<Slot, 4>& slots() {
  static std::array<Slot, 4> all;
  return all;
}

Slot& slot(Library library) {
  return slots()[static_cast<std::size_t>(library)];
}

// The program cannot decode, export or scale a cover without the library: it ends, as it
// did when the loader could not find the library at exec.
[[noreturn]] void fatal(const std::string& message) {
  TEMBRO_LOG_ERROR("tembro::ffmpeg", "{}", message);
  logging::flush();
  std::fprintf(stderr, "tembrox: %s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

void* handle(Library library) {
  Slot& s = slot(library);
  std::call_once(s.once, [&] {
    const auto from = std::chrono::steady_clock::now();
    tl::expected<void*, std::string> opened = open_library(soname(library));
    if (!opened) fatal(fmt::format("cannot load {}: {}", soname(library), opened.error()));
    s.handle = *opened;
    s.open.store(true, std::memory_order_release);
    TEMBRO_LOG_DEBUG(
        "tembro::ffmpeg", "opened {} in {:.1f} ms", soname(library),
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count());
  });
  return s.handle;
}

} // namespace

const char* soname(Library library) {
  return kSonames[static_cast<std::size_t>(library)];
}

tl::expected<void*, std::string> open_library(const char* name) {
  // Local: the forwarding functions look each symbol up in its own library, and nothing
  // else in the process should bind to these by accident.
  if (void* opened = dlopen(name, RTLD_NOW | RTLD_LOCAL)) return opened;
  const char* why = dlerror();
  return tl::unexpected(std::string(why ? why : "unknown error"));
}

bool loaded(Library library) {
  return slot(library).open.load(std::memory_order_acquire);
}

namespace detail {

void* function(Library library, const char* name) {
  void* library_handle = handle(library);
  dlerror(); // a null symbol is only an error when dlerror says so
  void* found = dlsym(library_handle, name);
  if (!found) {
    const char* why = dlerror();
    fatal(fmt::format("cannot find {} in {}: {}", name, soname(library),
                      why ? why : "the symbol is null"));
  }
  return found;
}

} // namespace detail

} // namespace tembro_core::ffmpeg
