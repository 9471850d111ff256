// JPEG through the TurboJPEG API of libjpeg-turbo.
#include "image/decoders.hpp"

#include <turbojpeg.h>

#include <memory>
#include <string>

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

} // namespace

tl::expected<void, ImageError> decode_jpeg(std::span<const std::uint8_t> data,
                                           const DecodeLimits& limits, Image& out) {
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

  out.width = static_cast<std::uint32_t>(width);
  out.height = static_cast<std::uint32_t>(height);
  out.format = gray ? PixelFormat::Gray8 : PixelFormat::Rgb8;
  // Every byte is written below (a cut-off file's missing rows too), so a buffer kept from
  // an earlier picture needs no clearing.
  out.pixels.resize(out.stride() * out.height);
  std::vector<std::uint8_t> cmyk_pixels;
  if (cmyk) cmyk_pixels.resize(samples);
  unsigned char* target = cmyk ? cmyk_pixels.data() : out.pixels.data();
  const int pixel_format = gray ? TJPF_GRAY : cmyk ? TJPF_CMYK : TJPF_RGB;
  // Scan limit: a progressive file can declare thousands of scans, each a pass over the
  // whole picture. A cut-off file only warns; its missing rows stay grey, as viewers show it.
  if (tjDecompress2(handle.get(), data.data(), static_cast<unsigned long>(data.size()), target,
                    width, 0, height, pixel_format, TJFLAG_LIMITSCANS) != 0 &&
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
  return {};
}

} // namespace base::image::detail
