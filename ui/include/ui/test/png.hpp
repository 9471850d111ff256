// ui/test/png.hpp: pictures made in a test, as the image decoders receive them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ui::test {

// A picture of width × height pixels of `channels` bytes each (1 to 4), as PNG bytes.
std::vector<std::byte> encode_png(int width, int height, int channels,
                                  std::span<const std::uint8_t> pixels);

} // namespace ui::test
