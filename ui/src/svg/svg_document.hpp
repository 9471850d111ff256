// An SVG document parsed by librsvg, rasterised on the CPU into coverage.
//
// Icons are monochrome: only the coverage of what the document draws is kept, and the
// renderer tints it. Rendering fits the document into the raster as its
// preserveAspectRatio says (centred, uniformly scaled, by default).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include <ui/error.hpp>
#include <ui/scene.hpp>

namespace ui::svg_detail {

inline constexpr std::uint32_t kMaxRasterSide = 4096;

class SvgDocument {
 public:
  // Fails with a Paint error carrying librsvg's reason when the bytes are not SVG.
  [[nodiscard]] static Result<SvgDocument> parse(std::span<const std::byte> bytes,
                                                 std::string_view path);
  SvgDocument(SvgDocument&&) noexcept;
  SvgDocument& operator=(SvgDocument&&) noexcept;
  ~SvgDocument();

  // The document drawn into a raster of width × height pixels.
  [[nodiscard]] Result<std::shared_ptr<const AlphaRaster>> rasterize(std::uint32_t width,
                                                                     std::uint32_t height) const;

 private:
  struct Handle;
  explicit SvgDocument(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

} // namespace ui::svg_detail
