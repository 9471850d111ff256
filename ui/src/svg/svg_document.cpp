/*
 * Parses SVG bytes with librsvg and draws the result through cairo into an alpha-only raster.
 * parse() hands the RsvgHandle to a Handle, which releases it, and keeps the path for error
 * messages. rasterize() can then be called at different sizes, each time with a fresh surface.
 * Failures come back as Paint errors that name the path.
 */
#include "svg/svg_document.hpp"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace ui::svg_detail {

struct SvgDocument::Handle {
  RsvgHandle* rsvg = nullptr;
  std::string path;
  ~Handle() {
    if (rsvg) g_object_unref(rsvg);
  }
};

namespace {

// Copies the text before freeing the error, so it may be called only once per error. A null error
// is accepted.
std::string take_message(GError* error) {
  std::string text = error && error->message ? error->message : "unknown librsvg error";
  if (error) g_error_free(error);
  return text;
}

} // namespace

SvgDocument::SvgDocument(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
// Defaulted here, where Handle is complete, because unique_ptr needs that to delete it. A
// moved-from document has no Handle and must not be rasterised.
SvgDocument::SvgDocument(SvgDocument&&) noexcept = default;
SvgDocument& SvgDocument::operator=(SvgDocument&&) noexcept = default;
SvgDocument::~SvgDocument() = default;

Result<SvgDocument> SvgDocument::parse(std::span<const std::byte> bytes, std::string_view path) {
  GError* error = nullptr;
  RsvgHandle* rsvg = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(bytes.data()),
                                               bytes.size(), &error);
  if (!rsvg) {
    return tl::unexpected(Error::paint(fmt::format("svg {}: {}", path, take_message(error))));
  }
  auto handle = std::make_unique<Handle>();
  handle->rsvg = rsvg;
  handle->path = path;
  return SvgDocument(std::move(handle));
}

Result<std::shared_ptr<const AlphaRaster>> SvgDocument::rasterize(std::uint32_t width,
                                                                  std::uint32_t height) const {
  // The limit of 4096 per side also keeps the casts to int in range and the buffer at 16 MiB or
  // less.
  if (width == 0 || height == 0 || width > kMaxRasterSide || height > kMaxRasterSide) {
    return tl::unexpected(Error::paint(
        fmt::format("svg {}: cannot draw at {}x{} device pixels", handle_->path, width, height)));
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, static_cast<int>(width),
                                                        static_cast<int>(height));
  cairo_t* cr = cairo_create(surface);
  const RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
  GError* error = nullptr;
  const gboolean drawn = rsvg_handle_render_document(handle_->rsvg, cr, &viewport, &error);
  cairo_surface_flush(surface);
  // Read while cr still exists. It also reports a failure to create the surface, which cairo
  // passes on to the context.
  const cairo_status_t status = cairo_status(cr);
  std::vector<std::uint8_t> coverage;
  if (drawn && status == CAIRO_STATUS_SUCCESS) {
    // cairo pads rows to four bytes; rasters have none.
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    coverage.resize(std::size_t{width} * height);
    for (std::uint32_t row = 0; row < height; ++row) {
      // A width of 5 has a stride of 8: row 2 is read from byte 16 and written at byte 10.
      std::memcpy(&coverage[row * std::size_t{width}], data + row * stride, width);
    }
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  if (!drawn) {
    return tl::unexpected(
        Error::paint(fmt::format("svg {}: {}", handle_->path, take_message(error))));
  }
  if (status != CAIRO_STATUS_SUCCESS) {
    return tl::unexpected(
        Error::paint(fmt::format("svg {}: {}", handle_->path, cairo_status_to_string(status))));
  }
  return AlphaRaster::make(width, height, std::move(coverage));
}

} // namespace ui::svg_detail
