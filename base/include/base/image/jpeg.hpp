// Baseline JPEG encoding of 8-bit pictures through libjpeg-turbo.
#pragma once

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

} // namespace base::image
