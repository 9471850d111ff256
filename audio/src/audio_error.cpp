/*
 * Maps an AudioError to a fixed phrase, returned as a view of a string literal, so it never
 * dangles.
 */
#include <tembro_audio/audio_error.hpp>

namespace tembro_audio {

std::string_view to_string(AudioError error) {
  switch (error) {
  case AudioError::FileNotFound:
    return "file not found";
  case AudioError::CannotReadFile:
    return "cannot read file";
  case AudioError::UnsupportedFormat:
    return "unsupported format";
  case AudioError::CorruptFile:
    return "corrupt file";
  case AudioError::OutputUnavailable:
    return "audio output unavailable";
  }
  // Reached by values no case names; having no default label lets compilers warn about an
  // unhandled enumerator.
  return "unknown audio error";
}

} // namespace tembro_audio
