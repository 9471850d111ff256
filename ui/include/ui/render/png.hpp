// ui/render/png.hpp: frames read back from the renderer, written as PNG files (the
// program's scripted shots, tests' frames for a look).
#pragma once

#include <filesystem>

#include <ui/render/headless.hpp>

namespace ui {

// Writes the pixels as an RGBA PNG; false when there are none or the file cannot be
// written.
[[nodiscard]] bool write_png(const RgbaPixels& pixels, const std::filesystem::path& file);

} // namespace ui
