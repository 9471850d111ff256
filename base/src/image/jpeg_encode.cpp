/*
 * Encodes pictures or full-size YCbCr planes as JPEG through TurboJPEG, and converts such planes
 * to RGB pixels. The picture path brings its input to RGB8 first and leaves the colour conversion
 * to the library, while both plane paths must pass full_size_planes before the library gets a
 * pointer. Each call makes its own handle, so calls share no codec state, and failures come back
 * as ImageError values.
 */
#include <base/image/jpeg.hpp>

#include <turbojpeg.h>

#include <memory>
#include <string>

#include <base/image/resize.hpp>

namespace base::image {
namespace {

struct TjDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};
// TurboJPEG allocates the output buffer itself, so it has to go back through tjFree, not delete.
struct TjBufferFree {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

} // namespace

tl::expected<std::vector<std::uint8_t>, ImageError> encode_jpeg(const Image& picture,
                                                                const JpegOptions& options) {
  if (picture.width == 0 || picture.height == 0)
    return tl::unexpected(ImageError(ImageErrorKind::Encode, "cannot encode an empty picture"));
  // Only other formats are converted; an RGB8 picture is read in place and rgb stays empty. The
  // conversion drops alpha without blending and repeats a grey value in all three channels. rgb
  // must live as long as source, which may refer to it.
  const Image rgb = picture.format == PixelFormat::Rgb8 ? Image{} : to_rgb8(picture);
  const Image& source = picture.format == PixelFormat::Rgb8 ? picture : rgb;

  std::unique_ptr<void, TjDeleter> handle(tjInitCompress());
  if (!handle)
    return tl::unexpected(ImageError(ImageErrorKind::Encode, "cannot start the JPEG encoder"));
  // Null with size zero makes the library allocate the buffer and grow it as needed.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // TurboJPEG writes a JFIF header for YCbCr output and no ICC or Exif data of its own;
  // without TJFLAG_PROGRESSIVE the file is baseline. Quality scales the standard tables
  // the way libjpeg's jpeg_set_quality does.
  const int failed = tjCompress2(handle.get(), source.pixels.data(), static_cast<int>(source.width),
                                 0, static_cast<int>(source.height), TJPF_RGB, &buffer, &size,
                                 TJSAMP_444, options.quality, TJFLAG_ACCURATEDCT);
  // Owned before the status is checked, so that a buffer allocated by a failed call is freed too.
  std::unique_ptr<unsigned char, TjBufferFree> owned(buffer);
  if (failed != 0)
    return tl::unexpected(ImageError(ImageErrorKind::Encode, std::string("cannot encode JPEG: ") +
                                                                 tjGetErrorStr2(handle.get())));
  return std::vector<std::uint8_t>(buffer, buffer + size);
}

// Each vector ends up longer than its samples: planes of 4 by 2 hold 8 + kPlanePadding bytes.
// Widening to size_t first keeps the product from wrapping at 32 bits.
void YCbCrPlanes::resize(std::uint32_t plane_width, std::uint32_t plane_height) {
  width = plane_width;
  height = plane_height;
  for (int c = 0; c < 3; ++c) {
    widths[c] = plane_width;
    heights[c] = plane_height;
    planes[c].resize(std::size_t{plane_width} * plane_height + kPlanePadding);
  }
}

namespace {

// True when each plane has the picture's dimensions and at least width * height bytes; a longer
// vector passes because resize adds padding. An 8 by 8 picture with 4 by 4 chroma planes is
// refused, since the callers declare the planes as TJSAMP_444.
bool full_size_planes(const YCbCrPlanes& planes) {
  for (int c = 0; c < 3; ++c) {
    if (planes.widths[c] != planes.width || planes.heights[c] != planes.height ||
        planes.planes[c].size() < std::size_t{planes.width} * planes.height)
      return false;
  }
  return planes.width != 0 && planes.height != 0;
}

} // namespace

tl::expected<std::vector<std::uint8_t>, ImageError> encode_jpeg(const YCbCrPlanes& planes,
                                                                const JpegOptions& options) {
  if (!full_size_planes(planes))
    return tl::unexpected(ImageError(ImageErrorKind::Encode,
                                     "cannot encode planes of another size than the picture"));
  std::unique_ptr<void, TjDeleter> handle(tjInitCompress());
  if (!handle)
    return tl::unexpected(ImageError(ImageErrorKind::Encode, "cannot start the JPEG encoder"));
  const unsigned char* sources[3] = {planes.planes[0].data(), planes.planes[1].data(),
                                     planes.planes[2].data()};
  // Rows lie back to back, so the stride is the width; the padding comes after the last row only.
  const int strides[3] = {static_cast<int>(planes.width), static_cast<int>(planes.width),
                          static_cast<int>(planes.width)};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // The same header, tables and DCT as the encoding from RGB; only its colour conversion,
  // the first thing that encoding does, is left out.
  const int failed = tjCompressFromYUVPlanes(handle.get(), sources, static_cast<int>(planes.width),
                                             strides, static_cast<int>(planes.height), TJSAMP_444,
                                             &buffer, &size, options.quality, TJFLAG_ACCURATEDCT);
  std::unique_ptr<unsigned char, TjBufferFree> owned(buffer);
  if (failed != 0)
    return tl::unexpected(ImageError(ImageErrorKind::Encode, std::string("cannot encode JPEG: ") +
                                                                 tjGetErrorStr2(handle.get())));
  return std::vector<std::uint8_t>(buffer, buffer + size);
}

tl::expected<void, ImageError> rgb_from_planes(const YCbCrPlanes& planes, Image& out) {
  if (!full_size_planes(planes))
    return tl::unexpected(ImageError(ImageErrorKind::Encode,
                                     "cannot convert planes of another size than the picture"));
  // A decompressor handle, though no JPEG is read: TurboJPEG puts the YCbCr to RGB conversion on
  // that side.
  std::unique_ptr<void, TjDeleter> handle(tjInitDecompress());
  if (!handle)
    return tl::unexpected(ImageError(ImageErrorKind::Encode, "cannot start the JPEG decoder"));
  // From here on out is changed: a failed conversion leaves it resized with unspecified pixels,
  // while the earlier error returns leave it untouched.
  out.width = planes.width;
  out.height = planes.height;
  out.format = PixelFormat::Rgb8;
  out.pixels.resize(out.stride() * out.height);
  const unsigned char* sources[3] = {planes.planes[0].data(), planes.planes[1].data(),
                                     planes.planes[2].data()};
  const int strides[3] = {static_cast<int>(planes.width), static_cast<int>(planes.width),
                          static_cast<int>(planes.width)};
  if (tjDecodeYUVPlanes(handle.get(), sources, strides, TJSAMP_444, out.pixels.data(),
                        static_cast<int>(planes.width), 0, static_cast<int>(planes.height),
                        TJPF_RGB, 0) != 0)
    return tl::unexpected(
        ImageError(ImageErrorKind::Encode,
                   std::string("cannot convert planes: ") + tjGetErrorStr2(handle.get())));
  return {};
}

} // namespace base::image
