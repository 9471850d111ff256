// Catmull-Rom scaling through libswscale: its bicubic filter with B = 0 and C = 0.5,
// run on each channel as a plane of its own so that no colour conversion rounds the
// picture. The scaler and the planes are kept from one call to the next.
#pragma once

#include <cstdint>
#include <vector>

#include <base/image/image.hpp>

struct SwsContext;

namespace tembro_library::covers {

class Scaler {
 public:
  Scaler() = default;
  Scaler(const Scaler&) = delete;
  Scaler& operator=(const Scaler&) = delete;
  ~Scaler();

  // source scaled to width × height (each at least 1) into out, whose pixel buffer is
  // reused. False when libswscale refuses the sizes.
  [[nodiscard]] bool scale(const base::image::Image& source, std::uint32_t width,
                           std::uint32_t height, base::image::Image& out);

  // One plane of width x height bytes scaled into another, with the same filter. Both
  // need base::image::kPlanePadding spare bytes after their last row.
  [[nodiscard]] bool scale_plane(const std::uint8_t* source, std::uint32_t source_width,
                                 std::uint32_t source_height, std::uint8_t* target,
                                 std::uint32_t width, std::uint32_t height);

 private:
  // A context for the sizes, kept while they come again.
  bool prepare(std::uint32_t source_width, std::uint32_t source_height, std::uint32_t width,
               std::uint32_t height);

  SwsContext* context_ = nullptr;
  // One plane per channel, one after the other.
  std::vector<std::uint8_t> source_planes_;
  std::vector<std::uint8_t> target_planes_;
};

} // namespace tembro_library::covers
