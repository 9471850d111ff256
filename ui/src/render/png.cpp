#include <ui/render/png.hpp>

#include <cstdlib>

#include <zlib.h>

namespace {

// stb's own deflate searches hard for matches and tries five row filters: in a sanitized
// build a window-sized frame took 400 ms. A window's frames are mostly flat colour, so
// rows left unfiltered and zlib's default level write them a dozen times faster, and
// smaller too.
unsigned char* deflate_with_zlib(unsigned char* data, int length, int* out_length, int) {
  uLongf size = compressBound(static_cast<uLong>(length));
  auto* out = static_cast<unsigned char*>(std::malloc(size));
  if (out == nullptr) return nullptr;
  if (compress2(out, &size, data, static_cast<uLong>(length), Z_DEFAULT_COMPRESSION) != Z_OK) {
    std::free(out);
    return nullptr;
  }
  *out_length = static_cast<int>(size);
  return out;
}

} // namespace

#define STBIW_ZLIB_COMPRESS deflate_with_zlib
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace ui {

namespace {

// stb takes the row filter from a variable of this file's, set once.
void leave_rows_unfiltered() {
  static const bool unfiltered = (stbi_write_force_png_filter = 0, true);
  (void)unfiltered;
}

} // namespace

bool write_png(const RgbaPixels& pixels, const std::filesystem::path& file) {
  if (pixels.width == 0 || pixels.height == 0) return false;
  leave_rows_unfiltered();
  const int width = static_cast<int>(pixels.width);
  return stbi_write_png(file.c_str(), width, static_cast<int>(pixels.height), 4,
                        pixels.rgba8.data(), width * 4) != 0;
}

std::vector<std::byte> encode_png(int width, int height, int channels,
                                  std::span<const std::uint8_t> pixels) {
  std::vector<std::byte> out;
  if (width <= 0 || height <= 0 || channels < 1 || channels > 4 ||
      pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                          static_cast<std::size_t>(channels)) {
    return out;
  }
  leave_rows_unfiltered();
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        auto* bytes = static_cast<std::vector<std::byte>*>(context);
        const auto* begin = static_cast<const std::byte*>(data);
        bytes->insert(bytes->end(), begin, begin + size);
      },
      &out, width, height, channels, pixels.data(), width * channels);
  return out;
}

} // namespace ui
