// ui/src/text/glyph_raster.cpp: glyph coverage from FreeType, for the sprite cache.
//
// Hinting: light (FT_LOAD_TARGET_LIGHT). It snaps outlines to the pixel grid vertically
// only, so baselines, x-heights and horizontal stems are crisp at 1x, while horizontal
// shapes and positions stay as designed: that keeps the glyphs true to HarfBuzz's
// unhinted advances and lets the four subpixel pen positions differ as they should.
// Full hinting would distort widths and fight subpixel positioning; no hinting blurs
// small UI text at 1x. Embedded bitmaps are ignored: they cannot be shifted by a
// subpixel offset, and only monochrome outlines are drawn.
#include "text/font_registry.hpp"

#include <fmt/format.h>
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace ui::text_detail {
namespace {

Error glyph_error(const GlyphKey& key, std::string_view what) {
  return Error::paint(
      fmt::format("glyph {} of face {} at {} px: {}", key.glyph, key.face, key.size, what));
}

} // namespace

// A colour glyph from the face's strike, scaled to the asked size by averaging the
// strike's pixels under each output pixel (premultiplied, so edges do not darken), then
// given straight alpha as images have. Colour glyphs are not shifted by subpixels.
Result<GlyphBitmap> FontRegistry::rasterize_color(Face& face, const GlyphKey& key) {
  FT_Face ft = face.ft;
  if (FT_Error error = FT_Load_Glyph(ft, key.glyph, FT_LOAD_COLOR))
    return tl::unexpected(glyph_error(key, ft_error_text(error)));
  FT_GlyphSlot slot = ft->glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  if (bitmap.width == 0 || bitmap.rows == 0) return GlyphBitmap{};
  if (bitmap.pixel_mode != FT_PIXEL_MODE_BGRA)
    return tl::unexpected(glyph_error(key, "not a colour raster"));
  const float scale = key.size / face.strike_ppem;
  const auto width = static_cast<std::uint32_t>(std::max(1.0f, std::round(bitmap.width * scale)));
  const auto height = static_cast<std::uint32_t>(std::max(1.0f, std::round(bitmap.rows * scale)));
  GlyphBitmap out{static_cast<std::int32_t>(std::lround(slot->bitmap_left * scale)),
                  static_cast<std::int32_t>(std::lround(slot->bitmap_top * scale)), width, height,
                  {}, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  const auto stride = static_cast<std::ptrdiff_t>(bitmap.pitch);
  const float step_x = static_cast<float>(bitmap.width) / static_cast<float>(width);
  const float step_y = static_cast<float>(bitmap.rows) / static_cast<float>(height);
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto y0 = static_cast<unsigned>(y * step_y);
    const auto y1 = std::max(y0 + 1, std::min(bitmap.rows, static_cast<unsigned>((y + 1) * step_y)));
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto x0 = static_cast<unsigned>(x * step_x);
      const auto x1 =
          std::max(x0 + 1, std::min(bitmap.width, static_cast<unsigned>((x + 1) * step_x)));
      float sum[4] = {0, 0, 0, 0};
      for (unsigned sy = y0; sy < y1; ++sy) {
        const std::uint8_t* row = bitmap.pitch >= 0
                                      ? bitmap.buffer + sy * stride
                                      : bitmap.buffer + (bitmap.rows - 1 - sy) * -stride;
        for (unsigned sx = x0; sx < x1; ++sx)
          for (int c = 0; c < 4; ++c)
            sum[c] += row[sx * 4 + c];
      }
      const float n = static_cast<float>((y1 - y0) * (x1 - x0));
      std::uint8_t* px = &out.bgra[(std::size_t{y} * width + x) * 4];
      const float alpha = sum[3] / n;
      for (int c = 0; c < 3; ++c)
        px[c] = alpha > 0 ? static_cast<std::uint8_t>(std::min(255.0f, std::round(sum[c] / n * 255.0f / alpha))) : 0;
      px[3] = static_cast<std::uint8_t>(std::round(alpha));
    }
  }
  return out;
}

Result<GlyphBitmap> FontRegistry::rasterize(const GlyphKey& key) {
  if (key.face >= faces_.size()) return tl::unexpected(glyph_error(key, "no such face"));
  if (!(key.size > 0) || !std::isfinite(key.size))
    return tl::unexpected(glyph_error(key, "not a usable size"));
  Face& face = *faces_[key.face];
  FT_Face ft = face.ft;
  if (key.glyph >= static_cast<uint32_t>(ft->num_glyphs))
    return tl::unexpected(glyph_error(key, "no such glyph"));

  if (face.color) return rasterize_color(face, key);

  if (face.raster_size != key.size) {
    // Setting a size costs a run of the font's size program; text mostly comes in a
    // few sizes, so it is set only when the size changes.
    face.raster_size = 0;
    const auto size = static_cast<FT_F26Dot6>(std::lround(key.size * 64));
    if (FT_Error error = FT_Set_Char_Size(ft, 0, size, 72, 72))
      return tl::unexpected(glyph_error(key, ft_error_text(error)));
    face.raster_size = key.size;
  }
  if (FT_Error error = FT_Load_Glyph(ft, key.glyph, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP))
    return tl::unexpected(glyph_error(key, ft_error_text(error)));

  FT_GlyphSlot slot = ft->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0) return GlyphBitmap{};
  FT_Outline_Translate(&slot->outline, key.subpixel * 64 / kGlyphSubpixelVariants, 0);
  if (FT_Error error = FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL))
    return tl::unexpected(glyph_error(key, ft_error_text(error)));

  const FT_Bitmap& bitmap = slot->bitmap;
  if (bitmap.width == 0 || bitmap.rows == 0) return GlyphBitmap{};
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
    return tl::unexpected(glyph_error(key, "not a grayscale raster"));
  GlyphBitmap out{slot->bitmap_left, slot->bitmap_top, bitmap.width, bitmap.rows,
                  std::vector<std::uint8_t>(std::size_t{bitmap.width} * bitmap.rows)};
  // A negative pitch means the rows are stored bottom up.
  const auto stride = static_cast<std::size_t>(std::abs(bitmap.pitch));
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    const unsigned source = bitmap.pitch >= 0 ? row : bitmap.rows - 1 - row;
    std::memcpy(&out.coverage[std::size_t{row} * bitmap.width], bitmap.buffer + source * stride,
                bitmap.width);
  }
  return out;
}

} // namespace ui::text_detail
