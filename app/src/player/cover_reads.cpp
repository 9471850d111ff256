#include <tembro/player/cover_reads.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include <base/file.hpp>
#include <base/image/decode.hpp>
#include <tembro_library/covers/cover_store.hpp>
#include <tembro_library/tags/reader.hpp>

namespace tembro::player {
namespace {

// A file's bytes, at most `limit`, and its size on disk when that is known.
struct BoundedRead {
  std::vector<std::uint8_t> bytes;
  std::uint64_t file_size = 0;
};

// Reads at most `limit` bytes, growing the buffer as they come, so that a huge file never
// costs more memory than the limit.
tl::expected<BoundedRead, std::error_code> read_at_most(const std::filesystem::path& file,
                                                        std::size_t limit) {
  base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return tl::unexpected(std::error_code(errno, std::system_category()));
  BoundedRead read;
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && info.st_size > 0) {
    read.file_size = static_cast<std::uint64_t>(info.st_size);
  }
  constexpr std::size_t kChunk = 1 << 16;
  while (read.bytes.size() < limit) {
    const std::size_t old_size = read.bytes.size();
    const std::size_t want = std::min(kChunk, limit - old_size);
    read.bytes.resize(old_size + want);
    const ssize_t got = ::read(fd.get(), read.bytes.data() + old_size, want);
    if (got < 0) {
      const int error = errno;
      read.bytes.resize(old_size);
      if (error == EINTR) continue;
      return tl::unexpected(std::error_code(error, std::system_category()));
    }
    read.bytes.resize(old_size + static_cast<std::size_t>(got));
    if (got == 0) break;
  }
  return read;
}

} // namespace

void rgba_to_bgra(std::span<std::uint8_t> pixels) {
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4)
    std::swap(pixels[i], pixels[i + 2]);
}

tl::expected<ExternalFile, tembro_library::tags::TagError>
read_external_file(const std::filesystem::path& file) {
  auto tags = tembro_library::tags::read_tags(file);
  if (!tags) return tl::unexpected(std::move(tags.error()));
  ExternalFile result{std::move(*tags), nullptr};
  if (result.tags.cover) {
    // A picture that does not decode leaves the song without a cover; the tags still apply.
    if (auto picture =
            tembro_library::covers::embedded_cover(result.tags.cover->data, kExternalCoverSide)) {
      rgba_to_bgra(picture->pixels);
      result.cover =
          ui::RenderImage::from_bgra(picture->width, picture->height, std::move(picture->pixels));
    }
  }
  return result;
}

std::optional<ImageKind> sniff_image_kind(std::span<const std::uint8_t> bytes) {
  std::optional<base::image::ImageFormat> format = base::image::sniff_format(bytes);
  if (!format) return std::nullopt;
  switch (*format) {
  case base::image::ImageFormat::Png:
    return ImageKind::Png;
  case base::image::ImageFormat::Jpeg:
    return ImageKind::Jpeg;
  case base::image::ImageFormat::Gif:
    return ImageKind::Gif;
  case base::image::ImageFormat::WebP:
    return ImageKind::WebP;
  case base::image::ImageFormat::Bmp:
    return ImageKind::Bmp;
  case base::image::ImageFormat::Tga:
  case base::image::ImageFormat::Pnm:
  case base::image::ImageFormat::Tiff:
    break; // decoded elsewhere, but not a picture a person picks for a cover
  }
  return std::nullopt;
}

tl::expected<PickedImage, PickError> read_picked_image(const std::filesystem::path& file) {
  auto read = read_at_most(file, kMaxCoverBytes + 1);
  if (!read) return tl::unexpected(PickError::CannotRead);
  if (read->bytes.size() > kMaxCoverBytes) return tl::unexpected(PickError::TooLarge);
  std::optional<ImageKind> kind = sniff_image_kind(read->bytes);
  if (!kind) return tl::unexpected(PickError::NotAnImage);
  return PickedImage{std::move(read->bytes), *kind};
}

tl::expected<tembro_library::covers::CoverInfo, std::string>
store_cover_file(const std::filesystem::path& file, const std::filesystem::path& covers_dir) {
  namespace covers = tembro_library::covers;
  auto read = read_at_most(file, covers::kMaxCoverInput + 1);
  if (!read) return tl::unexpected(read.error().message());
  if (read->bytes.size() > covers::kMaxCoverInput) {
    // Only the limit and one byte were read; the file's own size is what the user sees.
    const std::uint64_t size = std::max<std::uint64_t>(read->file_size, read->bytes.size());
    return tl::unexpected(covers::CoverError::too_large(size).message());
  }
  auto stored = covers::store(covers_dir, read->bytes);
  if (!stored) return tl::unexpected(stored.error().message());
  return std::move(*stored);
}

} // namespace tembro::player
