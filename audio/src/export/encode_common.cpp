/*
 * Sets up, closes and reports on FFmpeg output for the export encoders. A caller creates the muxer
 * context, opens its file, writes its packets and then finishes, which needs the file still open
 * for the trailer. A step that fails hands its FFmpeg code to one function, which logs it and
 * picks the ExportError to return. A smart pointer owns the context, so an early return frees it
 * and closes a file still open.
 */
#include "export/encode_common.hpp"

#include <tembro_core/logging/log.hpp>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <base/file.hpp>

namespace tembro_audio::export_::encoding {

namespace {

// Code 0 arrives when create_output's call reported success yet left no context, so there is no
// FFmpeg error to describe.
std::string error_text(int code) {
  if (code == 0) return "0, no object";
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return fmt::format("{}, {}", code, text);
}

// AVERROR wraps the errno value, so each one is wrapped before comparing. A code outside this list
// is reported as an encoder failure.
bool file_system_error(int code) {
  for (const int errno_value :
       {ENOENT, ENOTDIR, EMFILE, ENFILE, EACCES, EPERM, EROFS, ENOSPC, EDQUOT, ENAMETOOLONG}) {
    if (code == AVERROR(errno_value)) return true;
  }
  return false;
}

} // namespace

// 32000 Hz stays as it is for MP3 and becomes 44100 elsewhere. Other rates go to 44100 or 48000:
// 22050 gives 44100, 96000 gives 48000.
std::uint32_t target_rate(std::uint32_t source_rate, Container container) {
  if (source_rate == 32000) return container == Container::Mp3 ? 32000 : 44100;
  if (source_rate == 48000) return 48000;
  return source_rate <= 44100 ? 44100 : 48000;
}

ExportError fail(std::string_view stage, int code) {
  TEMBRO_LOG_ERROR(kLogTarget, "export: {} failed ({})", stage, error_text(code));
  return file_system_error(code) ? ExportError::cannot_write_destination()
                                 : ExportError::encoder_failed();
}

void refused(std::string_view stage, int code) {
  TEMBRO_LOG_INFO(kLogTarget, "export: aac passthrough refused at {} ({}), re-encoding", stage,
                  error_text(code));
}

void OutputContextDeleter::operator()(AVFormatContext* context) const {
  // After finish_output has closed the file, pb is null, which prevents a second close here.
  if (context->pb != nullptr && (context->oformat->flags & AVFMT_NOFILE) == 0) {
    avio_closep(&context->pb);
  }
  avformat_free_context(context);
}

const char* muxer_name(Container container) {
  switch (container) {
  case Container::Mp3:
    return "mp3";
  case Container::Mpeg4:
    return "ipod";
  case Container::Adts:
    return "adts";
  }
  return "ipod";
}

ExportResult<OutputContext> create_output(const std::filesystem::path& path, Container container) {
  decoder::ffmpeg::install_log_bridge();
  AVFormatContext* raw = nullptr;
  // The muxer is named: the ".part" name says nothing about the format.
  const int result =
      avformat_alloc_output_context2(&raw, nullptr, muxer_name(container), path.c_str());
  // Ownership is taken before the check, so the error return frees whatever was allocated.
  OutputContext output(raw);
  if (result < 0 || !output) return tl::unexpected(fail("avformat_alloc_output_context2", result));
  return output;
}

ExportResult<void> open_output_file(AVFormatContext& output, const std::filesystem::path& path) {
  const int result = avio_open(&output.pb, path.c_str(), AVIO_FLAG_WRITE);
  if (result < 0) return tl::unexpected(fail("avio_open", result));
  return {};
}

ExportResult<void> finish_output(AVFormatContext& output, const std::filesystem::path& path) {
  if (const int result = av_write_trailer(&output); result < 0) {
    return tl::unexpected(fail("av_write_trailer", result));
  }
  // Closing flushes FFmpeg's buffer, so a late write error can first show up here.
  if (const int result = avio_closep(&output.pb); result < 0) {
    return tl::unexpected(fail("avio_closep", result));
  }
  // The muxer's I/O has no fsync; the finished file goes to disk before the job renames it.
  base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (!fd || ::fsync(fd.get()) != 0) return tl::unexpected(fail("fsync", AVERROR(errno)));
  return {};
}

} // namespace tembro_audio::export_::encoding
