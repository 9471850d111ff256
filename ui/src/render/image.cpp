/*
 * Creates the picture objects the renderer draws, as frames of four-byte BGRA pixels. Decoded
 * files pass through decode_image, which converts them to one frame and hands it to from_bgra and
 * then from_frames, where the frame sizes are checked. A wrong size or an empty frame list aborts
 * the process, while a file that cannot be decoded comes back as an error.
 */
#include <ui/image.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <base/hash.hpp>

namespace ui {
namespace {

// Relaxed order is enough, as only the uniqueness of the number matters. Counting starts at 1.
std::uint64_t next_image_id() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

void check_frame(const RenderImage::Frame& frame) {
  // Widening first keeps the product out of 32-bit arithmetic, where 40000 x 40000 x 4 would wrap.
  if (frame.bgra.size() != std::size_t{frame.width} * frame.height * 4) {
    std::fprintf(stderr, "ui: RenderImage given %zu bytes for %ux%u BGRA pixels\n",
                 frame.bgra.size(), frame.width, frame.height);
    std::abort();
  }
}

// FNV-1a over the bytes: cheap, and only used to find equal pictures.
std::uint64_t hash_bytes(std::span<const std::byte> bytes) {
  return base::Fnv1a64().bytes(bytes).value();
}

} // namespace

RenderImage::RenderImage(std::vector<Frame> frames)
    : id_(next_image_id()), frames_(std::move(frames)) {}

std::shared_ptr<RenderImage> RenderImage::from_bgra(std::uint32_t width, std::uint32_t height,
                                                    std::vector<std::uint8_t> bgra) {
  std::vector<Frame> frames;
  frames.push_back(Frame{width, height, std::move(bgra)});
  return from_frames(std::move(frames));
}

std::shared_ptr<RenderImage> RenderImage::from_frames(std::vector<Frame> frames) {
  if (frames.empty()) {
    std::fprintf(stderr, "ui: RenderImage::from_frames needs at least one frame\n");
    std::abort();
  }
  for (const Frame& frame : frames)
    check_frame(frame);
  return std::shared_ptr<RenderImage>(new RenderImage(std::move(frames)));
}

// An index past the last frame gives a default Size instead of failing.
Size RenderImage::pixel_size(std::size_t frame) const {
  if (frame >= frames_.size()) return {};
  return {static_cast<float>(frames_[frame].width), static_cast<float>(frames_[frame].height)};
}

EncodedImage EncodedImage::make(std::vector<std::byte> bytes, ImageFormat format) {
  // Hash before the move below, which leaves `bytes` without its contents.
  const std::uint64_t hash = hash_bytes(bytes);
  return EncodedImage{std::move(bytes), format, hash};
}

Result<std::shared_ptr<RenderImage>> decode_image(std::span<const std::byte> bytes) {
  auto decoded =
      base::image::decode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, {});
  if (!decoded) return tl::unexpected(Error::image_decode(decoded.error().message()));
  const base::image::Image& image = *decoded;
  const int channels = image.channels();
  std::vector<std::uint8_t> bgra(std::size_t{image.width} * image.height * 4);
  const std::uint8_t* in = image.pixels.data();
  // Grey is copied to all three colours, and formats without alpha stay opaque: an RGB pixel 255,
  // 0, 0 is stored as 0, 0, 255, 255.
  for (std::size_t i = 0, count = std::size_t{image.width} * image.height; i < count; ++i) {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    switch (image.format) {
    case base::image::PixelFormat::Gray8:
      r = g = b = in[0];
      break;
    case base::image::PixelFormat::GrayAlpha8:
      r = g = b = in[0];
      a = in[1];
      break;
    case base::image::PixelFormat::Rgb8:
      r = in[0], g = in[1], b = in[2];
      break;
    case base::image::PixelFormat::Rgba8:
      r = in[0], g = in[1], b = in[2], a = in[3];
      break;
    }
    in += channels;
    bgra[i * 4 + 0] = b;
    bgra[i * 4 + 1] = g;
    bgra[i * 4 + 2] = r;
    bgra[i * 4 + 3] = a;
  }
  return RenderImage::from_bgra(image.width, image.height, std::move(bgra));
}

} // namespace ui
