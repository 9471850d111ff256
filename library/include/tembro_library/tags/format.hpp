// The audio formats the tag reader recognises, with the names its messages use.
#pragma once

#include <cstdint>
#include <string_view>

namespace tembro_library::tags {

enum class FormatKind : std::uint8_t {
  Aac, // raw ADTS stream
  Aiff,
  Ape, // Monkey's Audio
  Flac,
  Mpeg,   // MP1, MP2, MP3
  Mp4,    // M4A, M4R and relatives
  Mpc,    // Musepack
  Opus,   // Ogg Opus
  Vorbis, // Ogg Vorbis
  Speex,  // Ogg Speex
  Wav,
  WavPack,
};

// "Aac", "Aiff", "Ape", "Flac", "Mpeg", "Mp4", "Mpc", "Opus", "Vorbis", "Speex", "Wav",
// "WavPack".
std::string_view format_name(FormatKind format);

} // namespace tembro_library::tags
