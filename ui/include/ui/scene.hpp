// ui/scene.hpp: what a frame paints, as plain data.
//
// Painting turns the element tree into a Scene: an ordered list of primitives in paint
// order, where a later primitive paints on top of an earlier one (deferred elements
// simply come later). Every primitive carries the content mask it was painted under and
// has the element's opacity already multiplied into its colours. Lengths are logical
// pixels; sprites carry their CPU-rasterised coverage at device size, so a renderer
// needs nothing but the scene to draw it, and tests can assert on it without a GPU.
//
// A Scene is a value: copying it copies the primitives and shares the rasters and
// images. Main thread only, like the rest of ui.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include <ui/color.hpp>
#include <ui/geometry.hpp>
#include <ui/shared_string.hpp>

namespace ui {

class RenderImage;

// The region a primitive may touch: the intersection of every clip it is painted
// under, with the corner radii of the innermost rounded clip applied at its corners.
struct ContentMask {
  Bounds bounds;
  std::optional<Corners<float>> rounded;

  friend bool operator==(const ContentMask&, const ContentMask&) = default;
};

// One end of a linear gradient: a colour at a position along the gradient line, as a
// fraction from 0 (its start) to 1 (its end).
struct LinearColorStop {
  Hsla color;
  float position = 0;

  friend bool operator==(const LinearColorStop&, const LinearColorStop&) = default;
};

// A two-stop linear gradient, interpolated in premultiplied sRGB. The angle is in CSS
// degrees: 0 runs bottom to top, 90 left to right, 180 top to bottom; the gradient line
// is long enough that the stops at 0 and 1 meet the box's corners.
struct LinearGradient {
  float angle = 180;
  LinearColorStop from;
  LinearColorStop to;

  friend bool operator==(const LinearGradient&, const LinearGradient&) = default;
};

constexpr LinearColorStop stop(Hsla color, float position) {
  return {color, position};
}
constexpr LinearGradient linear_gradient(float angle_degrees, LinearColorStop from,
                                         LinearColorStop to) {
  return {angle_degrees, from, to};
}

// A background: a solid colour or a linear gradient.
struct Fill {
  std::variant<Hsla, LinearGradient> value = transparent_black();

  Fill() = default;
  Fill(Hsla color) : value(color) {}
  Fill(LinearGradient gradient) : value(gradient) {}

  bool is_transparent() const; // nothing would be painted
  Fill opacity(float factor) const;

  friend bool operator==(const Fill&, const Fill&) = default;
};

enum class BorderStyle : std::uint8_t { Solid, Dashed }; // dashes: 2 × width, gaps: width

// What painting a box asks for; the window adds the mask and opacity to make a Quad.
struct PaintQuad {
  Bounds bounds;
  Corners<float> corner_radii;
  Fill background;
  Edges<float> border_widths;
  Hsla border_color;
  BorderStyle border_style = BorderStyle::Solid;
};

// A box with per-corner radii and per-side borders. Radii that do not fit are scaled
// down together, as CSS does (so 9999 px makes a pill or a circle).
struct Quad {
  Bounds bounds;
  Fill background;
  Edges<float> border_widths;
  Hsla border_color;
  BorderStyle border_style = BorderStyle::Solid;
  Corners<float> corner_radii;
  ContentMask content_mask;

  static Quad from(const PaintQuad& quad, const ContentMask& mask, float opacity = 1);
  friend bool operator==(const Quad&, const Quad&) = default;
};

// An outer box shadow as styles give it. The spread grows (or, when negative, shrinks)
// the box before it is blurred.
struct BoxShadow {
  Hsla color;
  Point offset;
  float blur = 0;
  float spread = 0;

  friend bool operator==(const BoxShadow&, const BoxShadow&) = default;
};

// A rounded rectangle blurred by a Gaussian whose standard deviation is half the blur
// radius. Offset and spread are already folded into bounds and radii.
struct Shadow {
  Bounds bounds;
  Corners<float> corner_radii;
  float blur_radius = 0;
  Hsla color;
  ContentMask content_mask;

  // The shadow that `box` with `radii` casts.
  static Shadow from(const Bounds& box, const Corners<float>& radii, const BoxShadow& shadow,
                     const ContentMask& mask, float opacity = 1);
  friend bool operator==(const Shadow&, const Shadow&) = default;
};

// A straight line under text, `thickness` high, whose top-left corner is `origin`.
struct Underline {
  Point origin;
  float width = 0;
  float thickness = 1;
  Hsla color;
  ContentMask content_mask;

  friend bool operator==(const Underline&, const Underline&) = default;
};

// An affine map applied to a sprite about the centre of its bounds: the 2×2 matrix
// [a c; b d] first, then the translation (logical pixels).
struct Transformation {
  float a = 1, b = 0, c = 0, d = 1;
  Point translation;

  static Transformation identity() { return {}; }
  static Transformation rotate(float radians); // clockwise on screen
  static Transformation scale(Size factors);
  static Transformation translate(Point offset);
  Transformation then(const Transformation& next) const; // this one, then `next`
  // Inline: asked of every glyph a frame's diff and cuts look at.
  bool is_identity() const { return *this == Transformation{}; }
  Point apply(Point relative_to_centre) const;

  friend bool operator==(const Transformation&, const Transformation&) = default;
};

// Coverage from 0 to 255 per device pixel, rows top to bottom without padding: a glyph,
// an SVG icon or a path, rasterised on the CPU. Immutable once made; shared by the
// cache that made it and every scene that draws it.
class AlphaRaster {
 public:
  // `coverage` holds width × height bytes.
  static std::shared_ptr<const AlphaRaster> make(std::uint32_t width, std::uint32_t height,
                                                 std::vector<std::uint8_t> coverage);

  std::uint64_t id() const { return id_; } // unique for the whole run; renderers cache by it
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::span<const std::uint8_t> coverage() const { return coverage_; }

 private:
  AlphaRaster(std::uint64_t id, std::uint32_t width, std::uint32_t height,
              std::vector<std::uint8_t> coverage);

  std::uint64_t id_;
  std::uint32_t width_;
  std::uint32_t height_;
  std::vector<std::uint8_t> coverage_;
};

// A text run as painted, kept so that tests can find texts in a scene.
struct SceneTextRun {
  SharedString text;
  SharedString font_family;
  float font_weight = 400;
  float font_size = 0; // logical pixels
  Hsla color;
  Point origin; // the pen position of the first glyph, on the baseline
};

// A coverage raster tinted with one colour: a glyph or an SVG icon. `bounds` is where
// the untransformed raster lands, one raster pixel per device pixel.
struct MonochromeSprite {
  Bounds bounds;
  Hsla color;
  ContentMask content_mask;
  Transformation transformation;
  std::shared_ptr<const AlphaRaster> raster;
  std::optional<std::uint32_t> text_run; // glyphs: index into Scene::text_runs()
  SharedString asset_path;               // SVG icons: the asset they came from

  // Rasters compare by identity: the same cached raster, not equal coverage.
  friend bool operator==(const MonochromeSprite&, const MonochromeSprite&) = default;
};

// An image (one frame of a RenderImage) stretched over `bounds`, clipped to its radii.
struct PolychromeSprite {
  Bounds bounds;
  Corners<float> corner_radii;
  ContentMask content_mask;
  std::shared_ptr<const RenderImage> image;
  std::size_t frame = 0;
  bool grayscale = false;
  float opacity = 1;

  friend bool operator==(const PolychromeSprite&, const PolychromeSprite&) = default;
};

// A filled or stroked path, rasterised into coverage at device size.
struct PathSprite {
  Bounds bounds;
  Hsla color;
  ContentMask content_mask;
  std::shared_ptr<const AlphaRaster> raster;

  friend bool operator==(const PathSprite&, const PathSprite&) = default;
};

using Primitive =
    std::variant<Quad, Shadow, Underline, MonochromeSprite, PolychromeSprite, PathSprite>;

class Scene {
 public:
  Scene() = default;
  Scene(const Scene& other);
  Scene(Scene&& other) noexcept;
  Scene& operator=(const Scene& other);
  Scene& operator=(Scene&& other) noexcept;
  ~Scene() = default;

  void clear();
  // Empties the scene for painting again over what it held: what is inserted next takes
  // the old primitives' and runs' places, so one equal to the old costs no count of the
  // rasters and strings they share; trim() drops the old ones left past the new.
  void restart() {
    primitive_count_ = run_count_ = 0;
    unchanged_.clear();
    stamp_ = 0;
  }
  void trim();
  // Takes the next old primitives and runs as they stand, for a caller that knows them
  // equal to what it would insert there; they must be there.
  void keep(std::size_t primitives, std::size_t runs);

  void insert(Primitive primitive) {
    stamp_ = 0;
    if (primitive_count_ < primitives_.size())
      primitives_[primitive_count_] = std::move(primitive);
    else
      primitives_.push_back(std::move(primitive));
    ++primitive_count_;
  }
  // Inserts an untransformed glyph sprite of these parts. Over an old sprite of the same
  // raster (a line that moved since the frame before last) the raster is left in place:
  // a scrolling line takes no count of its rasters, which other threads may share.
  void insert_glyph(const Bounds& bounds, Hsla color, const ContentMask& mask,
                    const std::shared_ptr<const AlphaRaster>& raster, std::uint32_t text_run);
  // Records a text run; its glyph sprites refer to it by the returned index.
  std::uint32_t insert_text_run(SceneTextRun run);
  // The same, from the run's texts as they stand: an old run that held the same texts
  // keeps its strings, so a line painted again makes none.
  std::uint32_t insert_text_run(std::string_view text, std::string_view font_family,
                                const SceneTextRun& rest);
  // Appends copies of another scene's primitives and text runs in one go (a window takes
  // over what a view drew last frame); returns the copied primitives, for the caller to
  // point their glyphs at the copied runs.
  std::span<Primitive> append(std::span<const Primitive> primitives);
  void append_text_runs(std::span<const SceneTextRun> runs);

  // A run of primitives that draw what another scene's drew, in the same order: `count`
  // from `at` here look as `count` from `from` there did (their glyphs may name other
  // text runs).
  struct Unchanged {
    std::size_t at = 0, from = 0, count = 0;
    friend bool operator==(const Unchanged&, const Unchanged&) = default;
  };
  // Notes that the next `count` primitives this scene takes (kept or appended) look as
  // `previous`'s from `from`, for a caller that copies or keeps them and so knows. A
  // renderer then need not compare them. Notes made before against another scene, or
  // against `previous` before it changed, are dropped.
  void note_unchanged(const Scene& previous, std::size_t from, std::size_t count);
  // The notes against `previous` as it stands (or a copy of it), in paint order; none if
  // they were made against another scene or `previous` changed since.
  std::span<const Unchanged> unchanged_from(const Scene& previous) const;

  std::span<const Primitive> primitives() const { return {primitives_.data(), primitive_count_}; }
  std::span<const SceneTextRun> text_runs() const { return {text_runs_.data(), run_count_}; }
  bool empty() const { return primitive_count_ == 0; }

  // Names what the scene holds now: every change sets it to 0 and stamp() draws a new one
  // when asked, so two scenes of one stamp hold the same (one is the other unchanged, or
  // a copy of it).
  std::uint64_t stamp() const;

 private:
  // The first counts are the scene's; after a restart the rest are the old ones not
  // painted over yet.
  std::vector<Primitive> primitives_;
  std::vector<SceneTextRun> text_runs_;
  std::size_t primitive_count_ = 0;
  std::size_t run_count_ = 0;
  std::vector<Unchanged> unchanged_;
  std::uint64_t unchanged_against_ = 0; // the stamp of the scene the notes are against
  mutable std::uint64_t stamp_ = 0;
};

} // namespace ui
