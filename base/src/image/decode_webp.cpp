// WebP through libwebp's simple decoding API (still pictures only).
#include "image/decoders.hpp"

#include <webp/decode.h>

#include <string>

namespace base::image::detail {

// Settles everything from the header first: animation, size and channel count are checked before
// the pixel buffer exists.
DecodeResult decode_webp(std::span<const std::uint8_t> data, const DecodeLimits& limits) {
  WebPBitstreamFeatures features;
  VP8StatusCode status = WebPGetFeatures(data.data(), data.size(), &features);
  if (status != VP8_STATUS_OK)
    return tl::unexpected(
        ImageError(ImageErrorKind::Corrupt, "cannot read WebP header (status " +
                                                std::to_string(static_cast<int>(status)) + ")"));
  // Refused here because the simple decoding calls below handle only still pictures.
  if (features.has_animation)
    return tl::unexpected(
        ImageError(ImageErrorKind::Unsupported, "animated WebP images are not decoded"));
  // The channel count, the pixel format and the decoding call all follow has_alpha and must agree,
  // or the stride would not fit the bytes written. A 4000 x 3000 picture with alpha counts as
  // 48000000 bytes.
  const int channels = features.has_alpha ? 4 : 3;
  const std::uint64_t memory =
      std::uint64_t(features.width) * std::uint64_t(features.height) * channels;
  if (auto ok = check_limits("WebP", features.width, features.height, memory, limits); !ok)
    return tl::unexpected(ok.error());

  Image out = Image::blank(static_cast<std::uint32_t>(features.width),
                           static_cast<std::uint32_t>(features.height),
                           features.has_alpha ? PixelFormat::Rgba8 : PixelFormat::Rgb8);
  const int stride = static_cast<int>(out.stride());
  // Both calls write into out's own buffer and get its size, so a buffer too small makes them
  // fail. The result points into that buffer or is null, so it is only tested and never freed.
  const std::uint8_t* done = features.has_alpha
                                 ? WebPDecodeRGBAInto(data.data(), data.size(), out.pixels.data(),
                                                      out.pixels.size(), stride)
                                 : WebPDecodeRGBInto(data.data(), data.size(), out.pixels.data(),
                                                     out.pixels.size(), stride);
  if (done == nullptr)
    return tl::unexpected(ImageError(ImageErrorKind::Corrupt, "cannot decode WebP data"));
  return out;
}

} // namespace base::image::detail
