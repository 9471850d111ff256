/*
 * Turns the source's extension and the requested format into an output extension and a writing
 * plan. Both answers start from source_extension, so they judge the same text. The job asks for
 * the plan before it touches the destination, and write_with_plan picks the writer from it.
 */
#include <tembro_audio/export/format.hpp>

#include "decoder/probe.hpp"

namespace tembro_audio::export_ {

std::optional<std::string> source_extension(const std::filesystem::path& source) {
  // The decoder reads the same extension to pick its demuxer.
  return decoder::extension_hint(source);
}

std::string ExportFormat::file_extension(const std::filesystem::path& source) const {
  switch (value_) {
  case Mp3:
    return "mp3";
  case M4r:
    return "m4r";
  case Current:
    // A source without an extension gets "mp3" here, though choose() refuses it for Current.
    return source_extension(source).value_or("mp3");
  }
  return "mp3";
}

tl::expected<ExportPlan, UnavailableReason> ExportPlan::choose(const std::filesystem::path& source,
                                                               ExportFormat format) {
  const std::optional<std::string> extension = source_extension(source);
  // Points into `extension`, which must stay alive as long as this view is used.
  const std::string_view ext = extension ? std::string_view(*extension) : std::string_view();
  const bool known = extension.has_value();
  const bool mpeg4 = known && (ext == "m4a" || ext == "m4r" || ext == "mp4" || ext == "aac");
  switch (format.value()) {
  case ExportFormat::Current:
    if (known && ext == "mp3") return Mp3FrameCopy;
    if (known && ext == "wav") return Wav;
    if (known && ext == "flac") return Flac;
    if (mpeg4) return AacCopy;
    return tl::unexpected(UnavailableReason::NoEncoderForSource);
  case ExportFormat::Mp3:
    if (known && ext == "mp3") return Mp3FrameCopy;
    return EncodeMp3;
  case ExportFormat::M4r:
    // The plan does not fix the container: an "aac" source goes into MPEG-4 here, but stays ADTS
    // under Current.
    if (mpeg4) return AacCopy;
    return EncodeAac;
  }
  return tl::unexpected(UnavailableReason::NoEncoderForSource);
}

std::string_view ExportPlan::name() const {
  switch (value_) {
  case Mp3FrameCopy:
    return "Mp3FrameCopy";
  case Wav:
    return "Wav";
  case Flac:
    return "Flac";
  case AacCopy:
    return "AacCopy";
  case EncodeMp3:
    return "EncodeMp3";
  case EncodeAac:
    return "EncodeAac";
  }
  return "Unknown";
}

} // namespace tembro_audio::export_
