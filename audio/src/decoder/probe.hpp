// Finding the container of a file: the extension hint, the container reader, and the
// second try past leading ID3v2 tags.
#pragma once

#include "decoder/ffmpeg.hpp"
#include "decoder/media_source.hpp"

#include <tembro_audio/audio_error.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tembro_audio::decoder {

// The extension of the path's final component, lower-cased in ASCII: the text after its
// last dot. None when the name has no dot, when its only dot is its first character, for
// the name "..", or when the extension is not valid UTF-8.
std::optional<std::string> extension_hint(const std::filesystem::path& path);

// The byte length of the ID3v2 tags at the front of a file, each header and its body
// (and its footer, when the header says it has one); 0 when the file does not start with
// one. Reading stops at the first failed read or non-tag.
std::uint64_t id3v2_prefix_length(int fd);

// An opened container: its reader and the source it reads. The reader goes first.
class Container {
 public:
  Container(std::unique_ptr<MediaSource> source, AVFormatContext* format);
  ~Container();
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;

  AVFormatContext* format() const { return format_; }
  MediaSource& source() const { return *source_; }

 private:
  std::unique_ptr<MediaSource> source_;
  AVFormatContext* format_;
};

// Probes a source with an optional hint. Fails with AudioError::CannotReadFile when an
// input-output error got in the way, and with AudioError::UnsupportedFormat otherwise.
[[nodiscard]] AudioResult<std::unique_ptr<Container>> probe(std::unique_ptr<MediaSource> source,
                                                            const std::optional<std::string>& hint);

} // namespace tembro_audio::decoder
