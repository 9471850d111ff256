// ui/image.hpp: images the renderer can draw, and encoded images waiting to be decoded.
//
// A RenderImage holds decoded pixels as BGRA8 with straight (not premultiplied) alpha,
// rows top to bottom without padding, in one or more frames. Its id comes from a
// process-wide counter, so an image made later always has a greater id; renderers key
// their textures by it. Images are immutable once made and may be shared between
// threads (decoding happens off the main thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <variant>
#include <vector>

#include <base/image/decode.hpp>
#include <ui/error.hpp>
#include <ui/geometry.hpp>

namespace ui {

class RenderImage {
 public:
  struct Frame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bgra; // width × height × 4 bytes
  };

  // Aborts when `bgra` does not hold width × height × 4 bytes: that is a caller's bug.
  static std::shared_ptr<RenderImage> from_bgra(std::uint32_t width, std::uint32_t height,
                                                std::vector<std::uint8_t> bgra);
  // At least one frame, each with its own size.
  static std::shared_ptr<RenderImage> from_frames(std::vector<Frame> frames);

  std::uint64_t id() const { return id_; }
  std::size_t frame_count() const { return frames_.size(); }
  Size pixel_size(std::size_t frame = 0) const; // zero for a frame that does not exist
  const Frame& frame(std::size_t index) const { return frames_.at(index); }

 private:
  explicit RenderImage(std::vector<Frame> frames);

  std::uint64_t id_;
  std::vector<Frame> frames_;
};

using ImageFormat = base::image::ImageFormat;

// Encoded image bytes as they came (a cover file, a pasted picture), with a hash of the
// bytes so that equal pictures share one decode.
struct EncodedImage {
  std::vector<std::byte> bytes;
  ImageFormat format = ImageFormat::Png;
  std::uint64_t hash = 0;

  // Computes the hash of `bytes`.
  static EncodedImage make(std::vector<std::byte> bytes, ImageFormat format);
};

using ImageSource =
    std::variant<std::shared_ptr<const RenderImage>, std::shared_ptr<const EncodedImage>>;

// Decodes the first frame of an encoded picture. Safe on any thread. Fails with
// ImageDecode ("cannot decode image: ...") when the data is not a picture we can read.
[[nodiscard]] Result<std::shared_ptr<RenderImage>> decode_image(std::span<const std::byte> bytes);

} // namespace ui
