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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// stb_image reads PNM header numbers into an int without a bound, which overflows on a
// long run of digits. The header is checked here first: three numbers of at most nine
// digits, with the comments and white space the format allows between them.
bool pnm_header_is_sane(std::span<const std::uint8_t> data) {
  std::size_t at = 2;
  for (int number = 0; number < 3; ++number) {
    for (;;) {
      while (at < data.size() && std::strchr(" \t\r\n\v\f", data[at]) != nullptr && data[at] != 0)
        ++at;
      if (at < data.size() && data[at] == '#') {
        while (at < data.size() && data[at] != '\n' && data[at] != '\r')
          ++at;
        continue;
      }
      break;
    }
    std::size_t digits = 0;
    while (at < data.size() && data[at] >= '0' && data[at] <= '9') {
      ++at;
      ++digits;
    }
    if (digits == 0 || digits > 9) return false;
  }
  return true;
}

// Calls `visit(type, start, length)` for each chunk of a PNG, from the first after the
// signature to IEND or the first chunk that runs past the data.
template <class Visit> void for_each_png_chunk(std::span<const std::uint8_t> data, Visit visit) {
  std::size_t at = 8;
  while (at + 12 <= data.size()) {
    const std::uint32_t length = (std::uint32_t{data[at]} << 24) |
                                 (std::uint32_t{data[at + 1]} << 16) |
                                 (std::uint32_t{data[at + 2]} << 8) | data[at + 3];
    const std::string_view type(reinterpret_cast<const char*>(data.data() + at + 4), 4);
    visit(type, at, length);
    if (type == "IEND" || length > data.size() - at - 12) break;
    at += 12 + length;
  }
}

// stb_image copies a zero-length IDAT chunk to a buffer it has not allocated yet (a
// null memcpy). Such chunks carry nothing, so a copy of the data without them is decoded.
std::optional<std::vector<std::uint8_t>> without_empty_idat(std::span<const std::uint8_t> data) {
  std::vector<std::pair<std::size_t, std::size_t>> empty; // [start, end) of each such chunk
  for_each_png_chunk(data, [&](std::string_view type, std::size_t at, std::uint32_t length) {
    if (type == "IDAT" && length == 0) empty.emplace_back(at, at + 12);
  });
  if (empty.empty()) return std::nullopt;
  std::vector<std::uint8_t> copy;
  copy.reserve(data.size());
  std::size_t from = 0;
  for (const auto& [start, end] : empty) {
    copy.insert(copy.end(), data.begin() + static_cast<std::ptrdiff_t>(from),
                data.begin() + static_cast<std::ptrdiff_t>(start));
    from = end;
  }
  copy.insert(copy.end(), data.begin() + static_cast<std::ptrdiff_t>(from), data.end());
  return copy;
}

// stb_image names an unknown critical chunk in a static buffer that every decoding thread
// writes, a race when two such pictures decode at once. They are refused here first.
bool has_unknown_critical_chunk(std::span<const std::uint8_t> data) {
  bool unknown = false;
  for_each_png_chunk(data, [&](std::string_view type, std::size_t, std::uint32_t) {
    const bool critical = (static_cast<unsigned char>(type[0]) & 0x20) == 0;
    if (critical && type != "IHDR" && type != "PLTE" && type != "IDAT" && type != "IEND" &&
        type != "CgBI")
      unknown = true;
  });
  return unknown;
}

DecodeResult decode_with_stb(std::span<const std::uint8_t> data, ImageFormat format,
                             const DecodeLimits& limits) {
  std::optional<std::vector<std::uint8_t>> cleaned;
  if (format == ImageFormat::Png && (cleaned = without_empty_idat(data))) data = *cleaned;
  if (format == ImageFormat::Png && has_unknown_critical_chunk(data))
    return tl::unexpected(
        ImageError(ImageErrorKind::Corrupt, "cannot decode PNG: an unknown critical chunk"));
  const std::string_view name = format_name(format);
  const bool is_gif = format == ImageFormat::Gif;
  const bool is_png = format == ImageFormat::Png;
  if (data.size() > static_cast<std::size_t>(INT32_MAX))
    return tl::unexpected(
        ImageError(ImageErrorKind::OverLimit, std::string(name) + " data is too large to decode"));
  if (format == ImageFormat::Pnm && !pnm_header_is_sane(data))
    return tl::unexpected(
        ImageError(ImageErrorKind::Corrupt, "cannot read PNM header: bad number"));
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
  // stb_image also takes "P5" or "P6" without the white space after it for a PNM.
  const bool pnm_like = data.size() >= 2 && data[0] == 'P' && (data[1] == '5' || data[1] == '6');
  if (data.size() <= static_cast<std::size_t>(INT32_MAX) &&
      (!pnm_like || pnm_header_is_sane(data))) {
    BudgetScope budget(limits.max_memory);
    claimed = stbi_info_from_memory(bytes, static_cast<int>(data.size()), &width, &height,
                                    &channels) != 0;
  }
  if (!claimed)
    return tl::unexpected(ImageError(ImageErrorKind::UnknownFormat, "image format not recognised"));
  return decode_with_stb(data, ImageFormat::Tga, limits);
}

} // namespace base::image::detail
