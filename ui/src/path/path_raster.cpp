/*
 * Paints a path into an 8-bit coverage mask. The path is traced twice with the same settings: once
 * to measure its extents, then onto a surface cut to those extents and the clip, shifted so that
 * the cut's top-left corner lands on pixel (0, 0). The result carries that corner, so the caller
 * can put the mask back in place.
 */
#include "path/path_raster.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <fmt/format.h>

namespace ui::path {
namespace {

// A cairo context holds its own reference to its surface, so the two may be released in either
// order.
struct CairoDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Context = std::unique_ptr<cairo_t, CairoDeleter>;
using Surface = std::unique_ptr<cairo_surface_t, CairoDeleter>;

// Sets up `cr` to paint `path` in device pixels, shifted by -offset.
void trace(cairo_t* cr, const Path& path, float scale, double offset_x, double offset_y) {
  // The coordinates are scaled before cairo sees them and its matrix stays the identity, so the
  // tolerance is already in device pixels, while the line width needs the scale.
  cairo_set_tolerance(cr, path.tolerance());
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_set_line_width(cr, path.stroke_width() * scale);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_miter_limit(cr, path.miter_limit());
  cairo_new_path(cr);
  for (const Path::Command& command : path.commands()) {
    // For example, x = 10 at scale 2 with an offset of 15 lands at 5.
    const double x = command.point.x * scale - offset_x;
    const double y = command.point.y * scale - offset_y;
    switch (command.verb) {
    case Path::Verb::MoveTo:
      cairo_move_to(cr, x, y);
      break;
    case Path::Verb::LineTo:
      cairo_line_to(cr, x, y);
      break;
    case Path::Verb::Close:
      cairo_close_path(cr);
      break;
    }
  }
}

std::string cairo_failure(cairo_status_t status) {
  return fmt::format("path raster: {}", cairo_status_to_string(status));
}

} // namespace

Result<std::optional<PathRaster>> rasterize(const Path& path, float scale,
                                            const Bounds& device_clip) {
  // Measure first, on a surface of one pixel, so that the raster is only as large as
  // what the path paints.
  Surface probe(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1));
  // cairo_create never returns null; a failure is held in the context, and the status check after
  // measuring picks it up.
  Context measure(cairo_create(probe.get()));
  trace(measure.get(), path, scale, 0, 0);
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (path.mode() == Path::Mode::Stroke) {
    // Extents ignore the surface's size, which is why one pixel is enough.
    cairo_stroke_extents(measure.get(), &x0, &y0, &x1, &y1);
  } else {
    cairo_fill_extents(measure.get(), &x0, &y0, &x1, &y1);
  }
  if (cairo_status_t status = cairo_status(measure.get()); status != CAIRO_STATUS_SUCCESS) {
    return tl::unexpected(Error::paint(cairo_failure(status)));
  }
  if (!(x1 > x0 && y1 > y0)) return std::nullopt;

  // Rounds outwards to keep partly covered edge pixels: extents from 2.3 to 7.6 become 2 to 8, six
  // pixels wide.
  const double left = std::max(std::floor(x0), std::floor(double{device_clip.left()}));
  const double top = std::max(std::floor(y0), std::floor(double{device_clip.top()}));
  const double right = std::min(std::ceil(x1), std::ceil(double{device_clip.right()}));
  const double bottom = std::min(std::ceil(y1), std::ceil(double{device_clip.bottom()}));
  if (!(right > left && bottom > top)) return std::nullopt;
  const double width = right - left, height = bottom - top;
  // Applies after clipping, so a huge path with a small visible part still passes. It also has to
  // precede the casts to int below.
  if (width > kMaxRasterSide || height > kMaxRasterSide) {
    return tl::unexpected(
        Error::paint(fmt::format("path raster of {}x{} device pixels is larger than {} a side",
                                 width, height, kMaxRasterSide)));
  }

  const int w = static_cast<int>(width), h = static_cast<int>(height);
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_A8, w, h));
  Context cr(cairo_create(surface.get()));
  trace(cr.get(), path, scale, left, top);
  if (path.mode() == Path::Mode::Stroke) {
    cairo_stroke(cr.get());
  } else {
    cairo_fill(cr.get());
  }
  // cairo may hold back drawing until a flush, so this must come before the pixels are read.
  cairo_surface_flush(surface.get());
  if (cairo_status_t status = cairo_status(cr.get()); status != CAIRO_STATUS_SUCCESS) {
    return tl::unexpected(Error::paint(cairo_failure(status)));
  }

  // cairo pads rows to four bytes; rasters have none.
  const int stride = cairo_image_surface_get_stride(surface.get());
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  std::vector<std::uint8_t> coverage(static_cast<std::size_t>(w) * h);
  for (int row = 0; row < h; ++row) {
    // With w = 5 the stride is 8: row 2 is read from byte 16 and written at byte 10.
    std::memcpy(&coverage[static_cast<std::size_t>(row) * w], data + row * stride, w);
  }
  return PathRaster{AlphaRaster::make(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                                      std::move(coverage)),
                    static_cast<std::int32_t>(left), static_cast<std::int32_t>(top)};
}

} // namespace ui::path
