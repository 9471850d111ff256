// ui/render/png.hpp: frames read back from the renderer, written as PNG files (the
// program's scripted shots, tests' frames for a look).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include <ui/render/headless.hpp>

namespace ui {

// Writes the pixels as an RGBA PNG; false when there are none or the file cannot be
// written.
[[nodiscard]] bool write_png(const RgbaPixels& pixels, const std::filesystem::path& file);

// A picture of width × height pixels of `channels` bytes each (1 to 4), as PNG bytes;
// empty when it cannot be encoded.
std::vector<std::byte> encode_png(int width, int height, int channels,
                                  std::span<const std::uint8_t> pixels);

} // namespace ui
