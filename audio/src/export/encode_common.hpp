// FFmpeg helpers shared by the encoding and the AAC copy.
#pragma once

#include <tembro_audio/export/encode.hpp>

#include "decoder/ffmpeg.hpp"

#include <filesystem>
#include <memory>

namespace tembro_audio::export_::encoding {

inline constexpr const char* kLogTarget = "tembro_audio::export::encode";

// An output file's muxer context; closes the file and frees the context.
struct OutputContextDeleter {
  void operator()(AVFormatContext* context) const;
};
using OutputContext = std::unique_ptr<AVFormatContext, OutputContextDeleter>;

struct InputContextDeleter {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using InputContext = std::unique_ptr<AVFormatContext, InputContextDeleter>;

// The muxer's name for a container: "mp3", "ipod" or "adts".
const char* muxer_name(Container container);

// Creates the muxer context for the container, its file not opened yet.
[[nodiscard]] ExportResult<OutputContext> create_output(const std::filesystem::path& path,
                                                        Container container);

// Opens the output's file for writing.
[[nodiscard]] ExportResult<void> open_output_file(AVFormatContext& output,
                                                  const std::filesystem::path& path);

// Writes the trailer, closes the file and forces it to disk.
[[nodiscard]] ExportResult<void> finish_output(AVFormatContext& output,
                                               const std::filesystem::path& path);

} // namespace tembro_audio::export_::encoding
