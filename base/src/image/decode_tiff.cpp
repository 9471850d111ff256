// TIFF through libtiff, read from memory with client callbacks (first page only).
#include "image/decoders.hpp"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace base::image::detail {
namespace {

// The handle behind the callbacks below. It views the caller's bytes without owning them, and
// libtiff keeps its address, so it must stay in place until the TIFF is closed.
struct MemoryFile {
  std::span<const std::uint8_t> data;
  toff_t position = 0;
  std::string error; // the first error libtiff reported
};

// Gives what is left when less than size remains: with 100 bytes and position 90, a request for 20
// copies 10 and moves to 100. The position test also keeps the subtraction below from wrapping.
tsize_t read_proc(thandle_t handle, tdata_t buffer, tsize_t size) {
  auto* file = static_cast<MemoryFile*>(handle);
  if (size <= 0 || file->position >= file->data.size()) return 0;
  const std::size_t count =
      std::min<std::size_t>(static_cast<std::size_t>(size), file->data.size() - file->position);
  std::memcpy(buffer, file->data.data() + file->position, count);
  file->position += count;
  return static_cast<tsize_t>(count);
}

tsize_t write_proc(thandle_t, tdata_t, tsize_t) {
  return -1;
}

// A position past the end is accepted; read_proc then answers 0 bytes.
toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(handle);
  toff_t base = whence == SEEK_CUR ? file->position : whence == SEEK_END ? file->data.size() : 0;
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return toff_t(-1);
  // Offsets are unsigned here; libtiff never seeks backwards past the start on purpose.
  file->position = base + offset;
  return file->position;
}

// Nothing to release: the bytes belong to the caller of decode_tiff.
int close_proc(thandle_t) {
  return 0;
}
toff_t size_proc(thandle_t handle) {
  return static_cast<MemoryFile*>(handle)->data.size();
}
// 0 tells libtiff that there is no mapping, so it reads through read_proc.
int map_proc(thandle_t, tdata_t*, toff_t*) {
  return 0;
}
void unmap_proc(thandle_t, tdata_t, toff_t) {}

int on_error(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto* file = static_cast<MemoryFile*>(user);
  // Only the first error is kept, since later ones often just follow from it. Text beyond 511
  // characters is cut off.
  if (file->error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    file->error = text;
  }
  return 1; // handled: nothing goes to standard error
}

int on_warning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct OptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

ImageError tiff_error(const MemoryFile& file, std::string_view what) {
  return ImageError(ImageErrorKind::Corrupt,
                    std::string(what) + (file.error.empty() ? "" : ": " + file.error));
}

} // namespace

DecodeResult decode_tiff(std::span<const std::uint8_t> data, const DecodeLimits& limits) {
  // Declared before tiff and so destroyed after it: closing still uses the callbacks, which point
  // here.
  MemoryFile file{data, 0, {}};
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options)
    return tl::unexpected(ImageError(ImageErrorKind::Corrupt, "cannot start the TIFF decoder"));
  // The handlers belong to this one open call, not to the process, so decodes on other threads
  // keep their errors apart.
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_error, &file);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), on_warning, &file);
  // Bounds each single allocation inside libtiff, not their sum.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(limits.max_memory));
  // In the mode, "r" opens for reading and "m" turns memory mapping off.
  std::unique_ptr<TIFF, TiffCloser> tiff(
      TIFFClientOpenExt("picture", "rm", &file, read_proc, write_proc, seek_proc, close_proc,
                        size_proc, map_proc, unmap_proc, options.get()));
  if (!tiff) return tl::unexpected(tiff_error(file, "cannot read TIFF header"));

  std::uint32_t width = 0, height = 0;
  if (TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
      TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) != 1)
    return tl::unexpected(tiff_error(file, "TIFF image has no size"));
  std::uint16_t extra_count = 0;
  std::uint16_t* extra_types = nullptr;
  // The array behind extra_types stays libtiff's and must not be freed here.
  const bool alpha =
      TIFFGetField(tiff.get(), TIFFTAG_EXTRASAMPLES, &extra_count, &extra_types) == 1 &&
      extra_count > 0;
  // Four bytes for each packed raster pixel. Widening comes first because 65536 x 65536 would
  // already wrap to 0 in 32 bits.
  const std::uint64_t memory = std::uint64_t(width) * height * 4;
  if (auto ok = check_limits("TIFF", width, height, memory, limits); !ok)
    return tl::unexpected(ok.error());

  std::vector<std::uint32_t> raster(std::size_t{width} * height);
  // The top-left orientation gives rows from top to bottom, the order in which the loop below
  // writes them. The final 0 asks libtiff to carry on after a read error where it can.
  if (TIFFReadRGBAImageOriented(tiff.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 0) !=
      1)
    return tl::unexpected(tiff_error(file, "cannot decode TIFF data"));

  Image out = Image::blank(width, height, alpha ? PixelFormat::Rgba8 : PixelFormat::Rgb8);
  std::uint8_t* to = out.pixels.data();
  for (std::uint32_t packed : raster) {
    const unsigned r = TIFFGetR(packed), g = TIFFGetG(packed), b = TIFFGetB(packed);
    if (!alpha) {
      *to++ = static_cast<std::uint8_t>(r);
      *to++ = static_cast<std::uint8_t>(g);
      *to++ = static_cast<std::uint8_t>(b);
      continue;
    }
    // libtiff hands out premultiplied colour; give the straight colour the file meant.
    const unsigned a = TIFFGetA(packed);
    // Divides by alpha with rounding: c = 64 at a = 128 gives (16320 + 64) / 128 = 128. Zero alpha
    // gives 0 instead of dividing by it, and a colour above its alpha is capped at 255.
    auto straight = [a](unsigned c) {
      return static_cast<std::uint8_t>(a == 0 ? 0 : std::min(255u, (c * 255 + a / 2) / a));
    };
    *to++ = straight(r);
    *to++ = straight(g);
    *to++ = straight(b);
    *to++ = static_cast<std::uint8_t>(a);
  }
  return out;
}

} // namespace base::image::detail
