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
struct TjBufferFree {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

} // namespace

tl::expected<std::vector<std::uint8_t>, ImageError> encode_jpeg(const Image& picture,
                                                                const JpegOptions& options) {
  if (picture.width == 0 || picture.height == 0)
    return tl::unexpected(ImageError(ImageErrorKind::Encode, "cannot encode an empty picture"));
  const Image rgb = picture.format == PixelFormat::Rgb8 ? Image{} : to_rgb8(picture);
  const Image& source = picture.format == PixelFormat::Rgb8 ? picture : rgb;

  std::unique_ptr<void, TjDeleter> handle(tjInitCompress());
  if (!handle)
    return tl::unexpected(ImageError(ImageErrorKind::Encode, "cannot start the JPEG encoder"));
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // TurboJPEG writes a JFIF header for YCbCr output and no ICC or Exif data of its own;
  // without TJFLAG_PROGRESSIVE the file is baseline. Quality scales the standard tables
  // the way libjpeg's jpeg_set_quality does.
  const int failed = tjCompress2(handle.get(), source.pixels.data(), static_cast<int>(source.width),
                                 0, static_cast<int>(source.height), TJPF_RGB, &buffer, &size,
                                 TJSAMP_444, options.quality, TJFLAG_ACCURATEDCT);
  std::unique_ptr<unsigned char, TjBufferFree> owned(buffer);
  if (failed != 0)
    return tl::unexpected(ImageError(ImageErrorKind::Encode, std::string("cannot encode JPEG: ") +
                                                                 tjGetErrorStr2(handle.get())));
  return std::vector<std::uint8_t>(buffer, buffer + size);
}

} // namespace base::image
