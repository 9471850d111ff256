// Catmull-Rom scaling (the cubic with B = 0 and C = 0.5) of 8-bit planes in fixed point,
// run on each channel as a plane of its own so that no colour conversion rounds the
// picture. Vertical pass first, into 16-bit values with six bits below the point, then
// the horizontal one; 14-bit weights. Within a level of the exact convolution, the same
// on every processor: the AVX2 loops and the plain ones do the same integer sums. The
// taps and the buffers are kept from one call to the next.
#pragma once

#include <cstdint>
#include <vector>

#include <base/image/image.hpp>

namespace tembro_library::covers {

// One axis' taps: for each target index the first source index and count weights (zero
// past the kernel), the windows moved inside the source so that no tap reads past it.
struct PlaneTaps {
  std::uint32_t source = 0;
  std::uint32_t target = 0;
  std::uint32_t count = 0;
  std::vector<std::uint32_t> first;
  std::vector<std::int16_t> weights; // target * count, each target's sum 1 << 14
  // The same, in the order the horizontal pass's vector loop reads them (when count is a
  // multiple of eight), for each whole group of eight targets.
  std::vector<std::int16_t> paired;

  // Built for the sizes unless it holds them already; a count rounded up to a multiple of
  // round_to (the horizontal pass reads its taps eight at a time) while the source has
  // room for it.
  void prepare(std::uint32_t source_size, std::uint32_t target_size, std::uint32_t round_to);
};

// Which loops a scaler runs: the best the processor has, or the plain ones (for tests,
// which compare the two).
enum class ScalerLoops : std::uint8_t { Best, Plain };

class Scaler {
 public:
  explicit Scaler(ScalerLoops loops = ScalerLoops::Best) : loops_(loops) {}
  Scaler(const Scaler&) = delete;
  Scaler& operator=(const Scaler&) = delete;

  // source scaled to width × height (each at least 1) into out, whose pixel buffer is
  // reused. False for an empty size.
  [[nodiscard]] bool scale(const base::image::Image& source, std::uint32_t width,
                           std::uint32_t height, base::image::Image& out);

  // One plane of width x height bytes scaled into another, with the same filter. False
  // for an empty size.
  [[nodiscard]] bool scale_plane(const std::uint8_t* source, std::uint32_t source_width,
                                 std::uint32_t source_height, std::uint8_t* target,
                                 std::uint32_t width, std::uint32_t height);

 private:
  ScalerLoops loops_;
  PlaneTaps rows_;
  PlaneTaps columns_;
  // The vertical pass's result for one target row: a value per source column.
  std::vector<std::int16_t> middle_;
  // A target row's taps for the vertical pass's vector loop: pairs of weights, and the two
  // source rows of each.
  std::vector<std::int32_t> pairs_;
  std::vector<const std::uint8_t*> pair_rows_;
  // One plane per channel, one after the other.
  std::vector<std::uint8_t> source_planes_;
  std::vector<std::uint8_t> target_planes_;
};

} // namespace tembro_library::covers
