/*
 * Chooses an image decoder from the leading bytes of the data and gives back pixels or a typed
 * error. decode sniffs the signature and dispatches on it; data without a known signature goes to
 * the TGA decoder, which has the last word on whether it is an image. decode_into takes the same
 * road except for JPEG, which it decodes straight into the caller's picture. The per-format
 * decoders call check_limits once the header has given a size and before they allocate pixels.
 */
#include <base/image/decode.hpp>

#include <cstring>
#include <string>

#include "image/decoders.hpp"

namespace base::image {
namespace {

// The size test comes first, so memcmp never reads past data shorter than the signature.
bool starts_with(std::span<const std::uint8_t> data, std::string_view signature) {
  return data.size() >= signature.size() &&
         std::memcmp(data.data(), signature.data(), signature.size()) == 0;
}

} // namespace

std::string_view format_name(ImageFormat format) {
  switch (format) {
  case ImageFormat::Jpeg:
    return "JPEG";
  case ImageFormat::Png:
    return "PNG";
  case ImageFormat::Gif:
    return "GIF";
  case ImageFormat::Bmp:
    return "BMP";
  case ImageFormat::Tga:
    return "TGA";
  case ImageFormat::Pnm:
    return "PNM";
  case ImageFormat::WebP:
    return "WebP";
  case ImageFormat::Tiff:
    return "TIFF";
  }
  return "image";
}

std::optional<ImageFormat> sniff_format(std::span<const std::uint8_t> data) {
  if (starts_with(data, "\xFF\xD8\xFF")) return ImageFormat::Jpeg;
  if (starts_with(data, "\x89PNG\r\n\x1A\n")) return ImageFormat::Png;
  if (starts_with(data, "GIF87a") || starts_with(data, "GIF89a")) return ImageFormat::Gif;
  if (starts_with(data, "BM")) return ImageFormat::Bmp;
  // Bytes 4 to 7 hold the RIFF length and are skipped; the size test covers the tag at bytes 8 to
  // 11.
  if (data.size() >= 12 && starts_with(data, "RIFF") &&
      std::memcmp(data.data() + 8, "WEBP", 4) == 0)
    return ImageFormat::WebP;
  // The lengths are explicit because both signatures hold a NUL: without them the second would
  // shrink to "MM" and claim unrelated data.
  if (starts_with(data, std::string_view("II*\0", 4)) ||
      starts_with(data, std::string_view("MM\0*", 4)))
    return ImageFormat::Tiff;
  // Binary grey and colour maps only: the text forms are not decoded.
  if (data.size() >= 3 && data[0] == 'P' && (data[1] == '5' || data[1] == '6') &&
      std::strchr(" \t\r\n", data[2]) != nullptr && data[2] != 0)
    return ImageFormat::Pnm;
  // TGA data can end up here too, as it has no signature to find.
  return std::nullopt;
}

tl::expected<Image, ImageError> decode(std::span<const std::uint8_t> data,
                                       const DecodeLimits& limits) {
  if (data.empty()) return tl::unexpected(ImageError(ImageErrorKind::Corrupt, "image is empty"));
  std::optional<ImageFormat> format = sniff_format(data);
  if (!format) return detail::decode_tga(data, limits);
  switch (*format) {
  case ImageFormat::Jpeg: {
    Image picture;
    // at_least keeps its default of 0, so the picture has its full size and the returned size adds
    // nothing.
    if (auto decoded = detail::decode_jpeg(data, limits, picture); !decoded)
      return tl::unexpected(std::move(decoded.error()));
    return picture;
  }
  case ImageFormat::WebP:
    return detail::decode_webp(data, limits);
  case ImageFormat::Tiff:
    return detail::decode_tiff(data, limits);
  case ImageFormat::Png:
  case ImageFormat::Gif:
  case ImageFormat::Bmp:
  case ImageFormat::Pnm:
  case ImageFormat::Tga:
    return detail::decode_stb(data, *format, limits);
  }
  return tl::unexpected(ImageError(ImageErrorKind::UnknownFormat, "image format not recognised"));
}

// Returns the full size, which exceeds picture's own when a JPEG was reduced under at_least. Other
// formats ignore at_least and replace picture only after decoding, so their failure leaves it as
// it was.
tl::expected<PictureSize, ImageError> decode_into(std::span<const std::uint8_t> data,
                                                  const DecodeLimits& limits, Image& picture,
                                                  std::uint32_t at_least) {
  if (!data.empty() && sniff_format(data) == ImageFormat::Jpeg)
    return detail::decode_jpeg(data, limits, picture, at_least);
  auto decoded = decode(data, limits);
  if (!decoded) return tl::unexpected(std::move(decoded.error()));
  picture = std::move(*decoded);
  return PictureSize{picture.width, picture.height};
}

namespace detail {
namespace {

std::string size_text(std::uint64_t width, std::uint64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

} // namespace

// The caller estimates memory from the header. A value equal to its limit passes: 36000000 bytes
// fit a limit of 36000000, but not one of 35999999.
tl::expected<void, ImageError> check_limits(std::string_view format, std::uint64_t width,
                                            std::uint64_t height, std::uint64_t memory,
                                            const DecodeLimits& limits) {
  if (width == 0 || height == 0)
    return tl::unexpected(
        ImageError(ImageErrorKind::Corrupt, std::string(format) + " image has no pixels"));
  if (width > limits.max_width || height > limits.max_height)
    return tl::unexpected(ImageError(
        ImageErrorKind::OverLimit, std::string(format) + " image is " + size_text(width, height) +
                                       " pixels, over the " +
                                       size_text(limits.max_width, limits.max_height) + " limit"));
  if (memory > limits.max_memory)
    return tl::unexpected(ImageError(ImageErrorKind::OverLimit,
                                     std::string(format) + " image of " + size_text(width, height) +
                                         " pixels needs " + std::to_string(memory) +
                                         " bytes to decode, over the " +
                                         std::to_string(limits.max_memory) + "-byte limit"));
  return {};
}

} // namespace detail
} // namespace base::image
