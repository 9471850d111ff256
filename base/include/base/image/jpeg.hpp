// Baseline JPEG encoding of 8-bit pictures through libjpeg-turbo.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <tl/expected.hpp>

#include <base/image/image.hpp>

namespace base::image {

struct JpegOptions {
  int quality = 85; // 1..100, libjpeg's standard table scaling
};

// A JFIF file with three components and no chroma subsampling (4:4:4), no ICC profile
// and no Exif block. The picture must be Rgb8; other formats are converted first.
[[nodiscard]] tl::expected<std::vector<std::uint8_t>, ImageError>
encode_jpeg(const Image& picture, const JpegOptions& options = {});

// A picture as a JPEG file holds it: a luma plane and two chroma planes (Y, Cb, Cr), each
// of its own size, the chroma ones smaller when the file subsamples them. Each plane is
// its rows one after the other, then kPlanePadding spare bytes: vector code may read and
// write a little past the last row.
inline constexpr std::size_t kPlanePadding = 64;
struct YCbCrPlanes {
  std::uint32_t width = 0; // the picture's, that is the luma plane's
  std::uint32_t height = 0;
  std::array<std::uint32_t, 3> widths{};
  std::array<std::uint32_t, 3> heights{};
  std::array<std::vector<std::uint8_t>, 3> planes;

  // Three planes of width x height (no subsampling); the buffers are kept.
  void resize(std::uint32_t plane_width, std::uint32_t plane_height);
};

// The same JPEG from three planes of the picture's size (4:4:4), with no colour
// conversion on the way: the file holds what a picture converted to these planes gives.
[[nodiscard]] tl::expected<std::vector<std::uint8_t>, ImageError>
encode_jpeg(const YCbCrPlanes& planes, const JpegOptions& options = {});

// Three planes of the picture's size converted to Rgb8 into out, with the conversion a
// JPEG decoder uses.
[[nodiscard]] tl::expected<void, ImageError> rgb_from_planes(const YCbCrPlanes& planes, Image& out);

} // namespace base::image
