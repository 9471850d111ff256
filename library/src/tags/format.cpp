/*
 * Turns a format kind into its fixed name; the returned views point at string literals, so they
 * stay valid for the whole run.
 */
#include <tembro_library/tags/format.hpp>

namespace tembro_library::tags {

std::string_view format_name(FormatKind format) {
  switch (format) {
  case FormatKind::Aac:
    return "Aac";
  case FormatKind::Aiff:
    return "Aiff";
  case FormatKind::Ape:
    return "Ape";
  case FormatKind::Flac:
    return "Flac";
  case FormatKind::Mpeg:
    return "Mpeg";
  case FormatKind::Mp4:
    return "Mp4";
  case FormatKind::Mpc:
    return "Mpc";
  case FormatKind::Opus:
    return "Opus";
  case FormatKind::Vorbis:
    return "Vorbis";
  case FormatKind::Speex:
    return "Speex";
  case FormatKind::Wav:
    return "Wav";
  case FormatKind::WavPack:
    return "WavPack";
  }
  // Reached when the value matches no case, such as an integer cast to the enum.
  return "Unknown";
}

} // namespace tembro_library::tags
