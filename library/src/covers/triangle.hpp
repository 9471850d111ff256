// The triangle-filtered resample that the accent colour is taken from.
//
// It gives the very bytes of base::image::resample with Filter::Triangle: the same taps
// and the same float operations in the same order for every value. Only the loops
// differ: each target pixel's sums stay in registers instead of going through memory
// for every tap, which makes the reduction of a large cover to 32 × 32 several times
// faster.
#pragma once

#include <cstdint>

#include <base/image/image.hpp>

namespace tembro_library::covers {

// Any target size of at least 1 × 1; the same size gives a copy.
[[nodiscard]] base::image::Image triangle_resample(const base::image::Image& source,
                                                   std::uint32_t new_width,
                                                   std::uint32_t new_height);

} // namespace tembro_library::covers
