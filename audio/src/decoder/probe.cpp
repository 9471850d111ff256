#include "decoder/probe.hpp"

#include <array>
#include <cerrno>
#include <unistd.h>

#include <base/ascii.hpp>
#include <base/utf8.hpp>

namespace tembro_audio::decoder {
namespace {

// The containers the player plays. A file must not be able to pick a demuxer that opens
// other files or URLs (playlists, concat lists, image sequences), so the rest stays off.
constexpr const char* kContainers = "mp3,flac,mov,ogg,wav,aac";

// Nested opens (external data references in MPEG-4, say) are refused: a song is one file.
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

} // namespace

std::optional<std::string> extension_hint(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string extension = base::ascii::lower(std::string_view(name).substr(dot + 1));
  if (!base::utf8::is_valid(extension)) return std::nullopt;
  return extension;
}

std::uint64_t id3v2_prefix_length(int fd) {
  std::uint64_t length = 0;
  for (;;) {
    std::array<unsigned char, 10> header{};
    std::size_t got = 0;
    while (got < header.size()) {
      const ssize_t n =
          ::pread(fd, header.data() + got, header.size() - got, static_cast<off_t>(length + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return length;
      got += static_cast<std::size_t>(n);
    }
    if (header[0] != 'I' || header[1] != 'D' || header[2] != '3') return length;
    const std::uint64_t size =
        (std::uint64_t{header[6] & 0x7Fu} << 21) | (std::uint64_t{header[7] & 0x7Fu} << 14) |
        (std::uint64_t{header[8] & 0x7Fu} << 7) | std::uint64_t{header[9] & 0x7Fu};
    length += 10 + size;
    // A tag with a footer ends 10 bytes later than its size says.
    if (header[5] & 0x10) length += 10;
  }
}

Container::Container(std::unique_ptr<MediaSource> source, AVFormatContext* format)
    : source_(std::move(source)), format_(format) {}

Container::~Container() {
  if (format_ != nullptr) avformat_close_input(&format_);
}

AudioResult<std::unique_ptr<Container>> probe(std::unique_ptr<MediaSource> source,
                                              const std::optional<std::string>& hint) {
  const auto failure = [&] {
    return tl::unexpected(source->error() != 0 ? AudioError::CannotReadFile
                                               : AudioError::UnsupportedFormat);
  };
  if (source->io() == nullptr) return tl::unexpected(AudioError::CannotReadFile);
  AVFormatContext* format = avformat_alloc_context();
  if (format == nullptr) return tl::unexpected(AudioError::CannotReadFile);
  format->pb = source->io();
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  format->io_open = &refuse_nested_open;
  format->format_whitelist = av_strdup(kContainers);
  // The URL only serves the prober's extension scoring.
  const std::string url = hint ? "stream." + *hint : std::string("stream");
  int result = avformat_open_input(&format, url.c_str(), nullptr, nullptr);
  if (result < 0) return failure(); // the context is freed on failure
  auto container = std::make_unique<Container>(std::move(source), format);
  result = avformat_find_stream_info(format, nullptr);
  if (result < 0 && container->source().error() != 0) {
    return tl::unexpected(AudioError::CannotReadFile);
  }
  return container;
}

} // namespace tembro_audio::decoder
