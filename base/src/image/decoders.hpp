// The per-format decoders behind base::image::decode. Each one reads the picture's
// header, checks the limits, and only then allocates pixels.
#pragma once

#include <cstdint>
#include <span>

#include <tl/expected.hpp>

#include <base/image/decode.hpp>
#include <base/image/image.hpp>

namespace base::image::detail {

using DecodeResult = tl::expected<Image, ImageError>;

// OverLimit when the size or the estimated pixel memory breaks a limit.
[[nodiscard]] tl::expected<void, ImageError> check_limits(std::string_view format,
                                                          std::uint64_t width, std::uint64_t height,
                                                          std::uint64_t memory,
                                                          const DecodeLimits& limits);

// Into out, whose pixel buffer is reused; out is left unspecified on failure. With
// at_least above 0, reduced by the decoder's scaling as decode_into describes. Gives the
// full size.
[[nodiscard]] tl::expected<PictureSize, ImageError> decode_jpeg(std::span<const std::uint8_t> data,
                                                                const DecodeLimits& limits,
                                                                Image& out,
                                                                std::uint32_t at_least = 0);
// PNG, GIF, BMP, PNM and, when tga is true, TGA (which has no signature of its own).
[[nodiscard]] DecodeResult decode_stb(std::span<const std::uint8_t> data, ImageFormat format,
                                      const DecodeLimits& limits);
[[nodiscard]] DecodeResult decode_tga(std::span<const std::uint8_t> data,
                                      const DecodeLimits& limits);
[[nodiscard]] DecodeResult decode_webp(std::span<const std::uint8_t> data,
                                       const DecodeLimits& limits);
[[nodiscard]] DecodeResult decode_tiff(std::span<const std::uint8_t> data,
                                       const DecodeLimits& limits);

} // namespace base::image::detail
