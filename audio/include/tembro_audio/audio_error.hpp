// The playback error kinds.
//
// Every failure of opening, seeking or decoding a song, and of opening the output device,
// is reduced to one of these five kinds. Their display texts are the program's vocabulary:
// the player turns them into toasts and the export into "cannot read source: {}".
#pragma once

#include <cstdint>
#include <string_view>

#include <fmt/format.h>
#include <tl/expected.hpp>

namespace tembro_audio {

enum class AudioError : std::uint8_t {
  FileNotFound = 0,
  CannotReadFile = 1,
  UnsupportedFormat = 2,
  CorruptFile = 3,
  OutputUnavailable = 4,
};

// The display text of a kind, such as "corrupt file".
std::string_view to_string(AudioError error);

template <class T> using AudioResult = tl::expected<T, AudioError>;

} // namespace tembro_audio

template <> struct fmt::formatter<tembro_audio::AudioError> : fmt::formatter<std::string_view> {
  template <class Context> auto format(tembro_audio::AudioError error, Context& ctx) const {
    return fmt::formatter<std::string_view>::format(tembro_audio::to_string(error), ctx);
  }
};
