// Decoding encoded pictures (JPEG, PNG, WebP, GIF, BMP, TIFF, TGA, PNM) into 8-bit images.
//
// The format is recognised from the leading bytes, never from a file name. Limits are
// checked from the picture's header before any pixel memory is allocated, so a huge or
// hostile picture costs a header parse, not its pixels. Used by the cover cache and by
// the UI's image element. Safe on any thread; nothing is shared between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <tl/expected.hpp>

#include <base/image/image.hpp>
#include <base/image/jpeg.hpp>

namespace base::image {

enum class ImageFormat : std::uint8_t { Jpeg, Png, Gif, Bmp, Tga, Pnm, WebP, Tiff };

std::string_view format_name(ImageFormat format);

struct DecodeLimits {
  std::uint32_t max_width = 16384;
  std::uint32_t max_height = 16384;
  // Bound on the decoder's pixel memory: the decoded buffer at the decoder's working
  // depth (16-bit PNG counts twice, GIF's canvas and history count too).
  std::uint64_t max_memory = 192ull * 1024 * 1024;
};

// The format whose signature starts the data; nullopt for none. TGA has no signature
// and is only tried by decode(), after every other format.
[[nodiscard]] std::optional<ImageFormat> sniff_format(std::span<const std::uint8_t> data);

// The picture in its own pixel format: gray or colour, with alpha only when the file
// carries it. Animated formats give their first frame (GIF) or are refused (WebP).
[[nodiscard]] tl::expected<Image, ImageError> decode(std::span<const std::uint8_t> data,
                                                     const DecodeLimits& limits);
// The size a picture declares, before any reduction.
struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The same into picture. A JPEG is decoded into picture's own pixel buffer, so that a run
// of pictures reuses one buffer instead of mapping and clearing a fresh one each time.
// With at_least above 0, a JPEG whose longer side is over it may come out reduced by the
// decoder's own scaling (n/8 of each side), the most that keeps the longer side at least
// at_least: the reduction then costs the decoder less, not more. Gives the picture's full
// size; picture is left unspecified on failure.
[[nodiscard]] tl::expected<PictureSize, ImageError> decode_into(std::span<const std::uint8_t> data,
                                                                const DecodeLimits& limits,
                                                                Image& picture,
                                                                std::uint32_t at_least = 0);

// A JPEG decoded into its own planes (see jpeg.hpp), with no colour conversion or chroma
// upsampling. With at_least above 0 it may come out halved by the decoder (1/2, 1/4 or
// 1/8 of each side), the most that keeps the longer side at least at_least: the halvings
// are the reductions that cost the decoder less than the full size.
// Nothing, before any pixel is decoded, for what the planes cannot hold as the caller
// wants it: another format, a grey or CMYK JPEG, or one whose subsampled chroma planes do
// not tile the picture exactly (an odd size), so that each plane spans the whole picture.
// Gives the picture's full size.
//
// The inverse DCT: libjpeg's accurate integer one, or its fast one, up to a sixth less of
// the decode's time (less where the entropy decoding dominates, in a detailed picture)
// for a sample off by a level or two, half a level on average. A JPEG the decoder reduces
// takes the accurate one whatever is asked.
enum class InverseDct : std::uint8_t { Accurate, Fast };
[[nodiscard]] tl::expected<std::optional<PictureSize>, ImageError>
decode_jpeg_planes(std::span<const std::uint8_t> data, const DecodeLimits& limits,
                   YCbCrPlanes& planes, std::uint32_t at_least = 0,
                   InverseDct inverse_dct = InverseDct::Accurate);

} // namespace base::image
