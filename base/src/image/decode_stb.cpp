// PNG, GIF, BMP, TGA and binary PNM through stb_image. This file holds stb_image's one
// implementation for the whole program.
//
// stb_image allocates as it parses (a PNG's compressed data, its inflated rows, a GIF's
// canvas), and a hostile file can make it inflate far beyond its pixel count. Its
// allocations therefore go through a per-thread budget: once a decode holds more than the
// memory limit, the next allocation fails and stb_image gives up with "outofmem".
#include "image/decoders.hpp"

#include <cstdlib>
#include <cstring>
#include <string>

namespace base::image::detail {
namespace {

thread_local std::uint64_t t_budget = 0;
thread_local std::uint64_t t_held = 0;

// Each block starts with its size, so that free() can give the bytes back to the budget.
constexpr std::size_t kHeader = 16;

void* budget_malloc(std::size_t size) {
  if (size > t_budget || t_held > t_budget - size) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  t_held += size;
  return block + kHeader;
}

void budget_free(void* pointer) {
  if (pointer == nullptr) return;
  auto* block = static_cast<unsigned char*>(pointer) - kHeader;
  std::size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  t_held -= size;
  std::free(block);
}

void* budget_realloc(void* pointer, std::size_t size) {
  if (pointer == nullptr) return budget_malloc(size);
  auto* block = static_cast<unsigned char*>(pointer) - kHeader;
  std::size_t old_size = 0;
  std::memcpy(&old_size, block, sizeof old_size);
  if (size > old_size && (size - old_size > t_budget || t_held > t_budget - (size - old_size)))
    return nullptr;
  auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, &size, sizeof size);
  t_held = t_held - old_size + size;
  return grown + kHeader;
}

// Sets the budget for one decode on this thread.
class BudgetScope {
 public:
  explicit BudgetScope(std::uint64_t budget) {
    t_budget = budget;
    t_held = 0;
  }
  ~BudgetScope() { t_budget = 0; }
  BudgetScope(const BudgetScope&) = delete;
  BudgetScope& operator=(const BudgetScope&) = delete;
};

} // namespace
} // namespace base::image::detail

#define STBI_MALLOC(size) ::base::image::detail::budget_malloc(size)
#define STBI_REALLOC(pointer, size) ::base::image::detail::budget_realloc(pointer, size)
#define STBI_FREE(pointer) ::base::image::detail::budget_free(pointer)
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_PNM
#define STB_IMAGE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace base::image::detail {
namespace {

DecodeResult decode_with_stb(std::span<const std::uint8_t> data, ImageFormat format,
                             const DecodeLimits& limits) {
  const std::string_view name = format_name(format);
  const bool is_gif = format == ImageFormat::Gif;
  const bool is_png = format == ImageFormat::Png;
  if (data.size() > static_cast<std::size_t>(INT32_MAX))
    return tl::unexpected(
        ImageError(ImageErrorKind::OverLimit, std::string(name) + " data is too large to decode"));
  // The header readers allocate too (GIF's parser state), so the budget covers them.
  BudgetScope budget(limits.max_memory);
  const auto* bytes = reinterpret_cast<const stbi_uc*>(data.data());
  const int length = static_cast<int>(data.size());
  int width = 0, height = 0, channels = 0;
  if (stbi_info_from_memory(bytes, length, &width, &height, &channels) == 0)
    return tl::unexpected(
        ImageError(ImageErrorKind::Corrupt,
                   "cannot read " + std::string(name) + " header: " + stbi_failure_reason()));
  const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
  const std::uint64_t depth = stbi_is_16_bit_from_memory(bytes, length) ? 2 : 1;
  const std::uint64_t samples = pixels * std::uint64_t(channels) * depth;
  // What stb_image holds at its peak: a PNG's inflated rows beside the compressed data,
  // then beside the unfiltered picture; a GIF's RGBA canvas beside an RGBA background and
  // a per-pixel history; the other formats only their picture.
  const std::uint64_t memory = is_png ? samples * 2 + data.size() : is_gif ? pixels * 9 : samples;
  if (auto ok = check_limits(name, width, height, memory, limits); !ok)
    return tl::unexpected(ok.error());

  int channels_out = 0;
  stbi_uc* decoded = stbi_load_from_memory(bytes, length, &width, &height, &channels_out, 0);
  if (decoded == nullptr)
    return tl::unexpected(ImageError(ImageErrorKind::Corrupt, "cannot decode " + std::string(name) +
                                                                  ": " + stbi_failure_reason()));
  // GIF frames always come out as RGBA whatever the file declared.
  if (is_gif) channels_out = 4;
  PixelFormat pixel_format = channels_out == 1   ? PixelFormat::Gray8
                             : channels_out == 2 ? PixelFormat::GrayAlpha8
                             : channels_out == 3 ? PixelFormat::Rgb8
                                                 : PixelFormat::Rgba8;
  Image out{
      static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), pixel_format, {}};
  out.pixels.assign(decoded, decoded + out.stride() * out.height);
  stbi_image_free(decoded);
  return out;
}

} // namespace

DecodeResult decode_stb(std::span<const std::uint8_t> data, ImageFormat format,
                        const DecodeLimits& limits) {
  return decode_with_stb(data, format, limits);
}

DecodeResult decode_tga(std::span<const std::uint8_t> data, const DecodeLimits& limits) {
  // TGA has no signature: only stb_image's plausibility test can claim the data.
  const auto* bytes = reinterpret_cast<const stbi_uc*>(data.data());
  int width = 0, height = 0, channels = 0;
  bool claimed = false;
  if (data.size() <= static_cast<std::size_t>(INT32_MAX)) {
    BudgetScope budget(limits.max_memory);
    claimed = stbi_info_from_memory(bytes, static_cast<int>(data.size()), &width, &height,
                                    &channels) != 0;
  }
  if (!claimed)
    return tl::unexpected(ImageError(ImageErrorKind::UnknownFormat, "image format not recognised"));
  return decode_with_stb(data, ImageFormat::Tga, limits);
}

} // namespace base::image::detail
