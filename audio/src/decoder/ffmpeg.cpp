/*
 * Takes over FFmpeg's log callback and turns each message into one debug line of our log, dropping
 * whatever is less severe than a warning.
 */
#include "decoder/ffmpeg.hpp"

#include <tembro_core/logging/log.hpp>

#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string_view>

namespace tembro_audio::decoder::ffmpeg {
namespace {

void log_line(void* object, int level, const char* format, va_list args) {
  // FFmpeg's levels grow as severity falls, so a larger number is less severe.
  if (level > AV_LOG_WARNING) return;
  if (!tembro_core::logging::level_enabled(tembro_core::logging::Level::Debug)) return;
  // Longer messages are cut to fit the buffer, terminator included.
  char line[1024];
  int print_prefix = 1;
  av_log_format_line2(object, level, format, args, line, sizeof line, &print_prefix);
  std::string_view text(line, std::strlen(line));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.remove_suffix(1);
  if (text.empty()) return;
  TEMBRO_LOG_DEBUG("tembro_audio::decoder", "ffmpeg: {}", text);
}

} // namespace

void install_log_bridge() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(&log_line); });
}

} // namespace tembro_audio::decoder::ffmpeg
