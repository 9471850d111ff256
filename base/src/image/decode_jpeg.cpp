// JPEG through the TurboJPEG API of libjpeg-turbo.
#include "image/decoders.hpp"

#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace base::image::detail {
namespace {

struct TjDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

ImageError tj_error(tjhandle handle, std::string_view what) {
  return ImageError(ImageErrorKind::Corrupt,
                    std::string(what) + " JPEG: " + tjGetErrorStr2(handle));
}

// Progressive and multi-scan JPEGs keep every DCT coefficient of the picture in memory
// (2 bytes per sample) until the last scan; baseline ones decode row by row.
bool keeps_all_coefficients(std::span<const std::uint8_t> data) {
  std::size_t at = 2;
  while (at + 4 <= data.size()) {
    if (data[at] != 0xFF) return false;
    std::uint8_t marker = data[at + 1];
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
      return marker != 0xC0 && marker != 0xC1;
    std::size_t length = (std::size_t{data[at + 2]} << 8) | data[at + 3];
    if (length < 2) return false;
    at += 2 + length;
  }
  return false;
}

// The decoder's smallest scaling of width × height whose longer side is still at least
// at_least; the full size when none is smaller or at_least is 0.
std::pair<int, int> scaled_size(int width, int height, std::uint32_t at_least) {
  std::pair<int, int> best{width, height};
  if (at_least == 0 || std::max(width, height) <= static_cast<std::int64_t>(at_least)) return best;
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  for (int i = 0; factors != nullptr && i < count; ++i) {
    const tjscalingfactor factor = factors[i];
    // Only reductions; enlarging would cost more than the full size.
    if (factor.num >= factor.denom) continue;
    const int scaled_width = TJSCALED(width, factor);
    const int scaled_height = TJSCALED(height, factor);
    if (std::max(scaled_width, scaled_height) < static_cast<std::int64_t>(at_least)) continue;
    if (std::int64_t{scaled_width} * scaled_height < std::int64_t{best.first} * best.second)
      best = {scaled_width, scaled_height};
  }
  return best;
}

// The same among the halvings alone (1/2, 1/4, 1/8): libjpeg-turbo's vector code has only
// those and the full size, and its other reductions, in plain C, cost more than the full
// decode (a 1000 x 1000 picture at 5/8 took 1.6 times as long).
std::pair<int, int> halved_size(int width, int height, std::uint32_t at_least) {
  std::pair<int, int> best{width, height};
  if (at_least == 0) return best;
  for (const int denominator : {2, 4, 8}) {
    const tjscalingfactor factor{1, denominator};
    const int scaled_width = TJSCALED(width, factor);
    const int scaled_height = TJSCALED(height, factor);
    if (std::max(scaled_width, scaled_height) < static_cast<std::int64_t>(at_least)) break;
    best = {scaled_width, scaled_height};
  }
  return best;
}

} // namespace

tl::expected<PictureSize, ImageError> decode_jpeg(std::span<const std::uint8_t> data,
                                                  const DecodeLimits& limits, Image& out,
                                                  std::uint32_t at_least) {
  TjHandle handle(tjInitDecompress());
  if (!handle)
    return tl::unexpected(ImageError(ImageErrorKind::Corrupt, "cannot start the JPEG decoder"));
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(handle.get(), data.data(), static_cast<unsigned long>(data.size()),
                          &width, &height, &subsampling, &colorspace) != 0)
    return tl::unexpected(tj_error(handle.get(), "cannot read"));

  const bool gray = colorspace == TJCS_GRAY;
  const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  const int components = gray ? 1 : cmyk ? 4 : 3;
  const std::uint64_t samples = std::uint64_t(width) * std::uint64_t(height) * components;
  const std::uint64_t memory = samples + (keeps_all_coefficients(data) ? samples * 2 : 0);
  if (auto ok = check_limits("JPEG", width, height, memory, limits); !ok)
    return tl::unexpected(ok.error());

  // The limits hold for the full size: the decoder's own memory barely shrinks with it.
  const auto [scaled_width, scaled_height] = scaled_size(width, height, at_least);
  out.width = static_cast<std::uint32_t>(scaled_width);
  out.height = static_cast<std::uint32_t>(scaled_height);
  out.format = gray ? PixelFormat::Gray8 : PixelFormat::Rgb8;
  // Every byte is written below (a cut-off file's missing rows too), so a buffer kept from
  // an earlier picture needs no clearing.
  out.pixels.resize(out.stride() * out.height);
  std::vector<std::uint8_t> cmyk_pixels;
  if (cmyk) cmyk_pixels.resize(std::size_t{out.width} * out.height * 4);
  unsigned char* target = cmyk ? cmyk_pixels.data() : out.pixels.data();
  const int pixel_format = gray ? TJPF_GRAY : cmyk ? TJPF_CMYK : TJPF_RGB;
  // Scan limit: a progressive file can declare thousands of scans, each a pass over the
  // whole picture. A cut-off file only warns; its missing rows stay grey, as viewers show it.
  if (tjDecompress2(handle.get(), data.data(), static_cast<unsigned long>(data.size()), target,
                    scaled_width, 0, scaled_height, pixel_format, TJFLAG_LIMITSCANS) != 0 &&
      tjGetErrorCode(handle.get()) != TJERR_WARNING)
    return tl::unexpected(tj_error(handle.get(), "cannot decode"));

  if (cmyk) {
    // Files with CMYK JPEGs are written by Adobe software, which stores the inks inverted.
    for (std::size_t i = 0, o = 0; i < cmyk_pixels.size(); i += 4, o += 3) {
      const unsigned k = cmyk_pixels[i + 3];
      for (int c = 0; c < 3; ++c)
        out.pixels[o + c] = static_cast<std::uint8_t>((cmyk_pixels[i + c] * k + 127) / 255);
    }
  }
  return PictureSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

} // namespace base::image::detail

namespace base::image {

tl::expected<std::optional<PictureSize>, ImageError>
decode_jpeg_planes(std::span<const std::uint8_t> data, const DecodeLimits& limits,
                   YCbCrPlanes& planes, std::uint32_t at_least, InverseDct inverse_dct) {
  if (sniff_format(data) != ImageFormat::Jpeg) return std::nullopt;
  detail::TjHandle handle(tjInitDecompress());
  if (!handle)
    return tl::unexpected(ImageError(ImageErrorKind::Corrupt, "cannot start the JPEG decoder"));
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(handle.get(), data.data(), static_cast<unsigned long>(data.size()),
                          &width, &height, &subsampling, &colorspace) != 0)
    return tl::unexpected(detail::tj_error(handle.get(), "cannot read"));
  if (colorspace != TJCS_YCbCr || subsampling == TJSAMP_GRAY) return std::nullopt;
  const std::uint64_t samples = std::uint64_t(width) * std::uint64_t(height) * 3;
  const std::uint64_t memory = samples + (detail::keeps_all_coefficients(data) ? samples * 2 : 0);
  if (auto ok = detail::check_limits("JPEG", width, height, memory, limits); !ok)
    return tl::unexpected(ok.error());
  const auto [scaled_width, scaled_height] = detail::halved_size(width, height, at_least);

  int plane_widths[3] = {}, plane_heights[3] = {};
  for (int c = 0; c < 3; ++c) {
    plane_widths[c] = tjPlaneWidth(c, scaled_width, subsampling);
    plane_heights[c] = tjPlaneHeight(c, scaled_height, subsampling);
    if (plane_widths[c] <= 0 || plane_heights[c] <= 0)
      return tl::unexpected(detail::tj_error(handle.get(), "cannot size the planes of"));
    // A subsampled plane of an odd size reaches half a sample past the picture's edge, so
    // scaling it like the luma would shift its colours against the luma.
    if (scaled_width % plane_widths[c] != 0 || scaled_height % plane_heights[c] != 0)
      return std::nullopt;
  }

  planes.width = static_cast<std::uint32_t>(scaled_width);
  planes.height = static_cast<std::uint32_t>(scaled_height);
  unsigned char* targets[3] = {};
  int strides[3] = {};
  for (int c = 0; c < 3; ++c) {
    const int plane_width = plane_widths[c];
    const int plane_height = plane_heights[c];
    planes.widths[c] = static_cast<std::uint32_t>(plane_width);
    planes.heights[c] = static_cast<std::uint32_t>(plane_height);
    // Every byte of a plane is written (a cut-off file's missing rows too).
    planes.planes[c].resize(std::size_t(plane_width) * std::size_t(plane_height) + kPlanePadding);
    targets[c] = planes.planes[c].data();
    strides[c] = plane_width;
  }
  // The fast transform only at full size: asked together with the decoder's scaling, the
  // libjpeg-turbo of Debian 12 gave planes tens of levels off.
  const bool fast =
      inverse_dct == InverseDct::Fast && scaled_width == width && scaled_height == height;
  const int flags = TJFLAG_LIMITSCANS | (fast ? TJFLAG_FASTDCT : TJFLAG_ACCURATEDCT);
  if (tjDecompressToYUVPlanes(handle.get(), data.data(), static_cast<unsigned long>(data.size()),
                              targets, scaled_width, strides, scaled_height, flags) != 0 &&
      tjGetErrorCode(handle.get()) != TJERR_WARNING)
    return tl::unexpected(detail::tj_error(handle.get(), "cannot decode"));
  return PictureSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

} // namespace base::image
