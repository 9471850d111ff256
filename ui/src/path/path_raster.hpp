// Rasterising a Path into coverage with cairo, at device size.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <ui/error.hpp>
#include <ui/geometry.hpp>
#include <ui/path.hpp>
#include <ui/scene.hpp>

namespace ui::path {

// Rasters larger than this many device pixels a side are refused: no atlas page holds
// them, and no path the framework draws comes near it.
inline constexpr std::uint32_t kMaxRasterSide = 4096;

struct PathRaster {
  std::shared_ptr<const AlphaRaster> raster;
  std::int32_t x = 0; // the raster's top-left corner in device pixels
  std::int32_t y = 0;
};

// The pixels of `path` at `scale` that fall inside `device_clip`; nullopt when it paints
// none (a stroke of no length, a fill of no area, everything clipped). Fails with a
// Paint error when cairo fails or the visible part is too large.
[[nodiscard]] Result<std::optional<PathRaster>> rasterize(const Path& path, float scale,
                                                          const Bounds& device_clip);

} // namespace ui::path
