// ui/style.hpp: the style of an element and the builder calls that set it.
//
// Style is the full record: the layout half the flex engine reads (LayoutStyle), the
// box's paint (background, border, corner radii, shadows, opacity, visibility, cursor)
// and the text properties the element passes down to its descendants.
// StyleRefinement has the same fields, each optional; Style::refine applies one, and
// StyleRefinement::refine merges two, the later value winning field by field.
//
// Every styled element holds a refinement over the default Style, and the builder calls
// of Styled<Self> write into it. style() exposes it, so a component can apply its
// caller's refinement last and read the merged values back. ui::style() makes a
// free-standing refinement with the same calls, for the state styles (hover(...), ...).
//
// Defaults: a flex row that does not wrap, items stretched, grow 0, shrink 1, basis
// auto, relative position (insets shift the box without moving the flow), overflow
// visible, border-box sizing, transparent background, no border, square corners,
// opacity 1, visible. An unset border colour paints in the current text colour.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <ui/color.hpp>
#include <ui/element_id.hpp>
#include <ui/geometry.hpp>
#include <ui/input.hpp>
#include <ui/layout.hpp>
#include <ui/scene.hpp>
#include <ui/shared_string.hpp>
#include <ui/text.hpp>

namespace ui {

// How an image fills its element's box: stretched to it (Fill), scaled to cover it
// and cropped (Cover), or scaled to fit inside it (Contain); both keep its aspect
// ratio and centre it.
enum class ObjectFit : std::uint8_t { Fill, Cover, Contain };

// The inherited text properties an element changes for itself and its descendants.
struct TextStyleRefinement {
  std::optional<Hsla> color;
  std::optional<Length> font_size; // a fraction is of the inherited size
  std::optional<FontWeight> font_weight;
  std::optional<FontStyle> font_style;
  std::optional<SharedString> font_family;
  std::optional<Length> line_height; // a fraction is of the font size
  std::optional<TextAlign> align;
  std::optional<WhiteSpace> white_space;
  std::optional<SharedString> ellipsis;
  std::optional<int> line_clamp;

  void refine(const TextStyleRefinement& later);
  bool empty() const;
  friend bool operator==(const TextStyleRefinement&, const TextStyleRefinement&) = default;
};

// `base` with `refinement` applied; font sizes given as fractions become pixels of the
// inherited size, rems stay rems.
TextStyle refined(const TextStyle& base, const TextStyleRefinement& refinement, float rem_size);
// The font size of a text style in pixels.
float font_size_px(const TextStyle& style, float rem_size);
// The line height of a text style in pixels.
float line_height_px(const TextStyle& style, float rem_size);

struct StyleRefinement;
struct Animation;

struct Style {
  LayoutStyle layout;
  Fill background;
  std::optional<Hsla> border_color; // none: the text colour
  BorderStyle border_style = BorderStyle::Solid;
  Corners<Length> corner_radii{px(0), px(0), px(0), px(0)};
  std::vector<BoxShadow> shadows;
  float opacity = 1;
  bool visible = true;
  std::optional<CursorStyle> cursor;
  TextStyleRefinement text;

  void refine(const StyleRefinement& refinement);
  // Corner radii in pixels for a box of `size`: fractions are of its shorter side.
  Corners<float> resolved_radii(Size size, float rem_size) const;
  bool clips_x() const { return layout.overflow_x != Overflow::Visible; }
  bool clips_y() const { return layout.overflow_y != Overflow::Visible; }
};

struct StyleRefinement {
  // Layout.
  std::optional<Position> position;
  std::optional<FlexDirection> flex_direction;
  std::optional<FlexWrap> flex_wrap;
  std::optional<float> flex_grow;
  std::optional<float> flex_shrink;
  std::optional<Length> flex_basis;
  std::optional<AlignItems> align_items;
  std::optional<AlignItems> align_self;
  std::optional<JustifyContent> justify_content;
  std::optional<Length> column_gap;
  std::optional<Length> row_gap;
  Edges<std::optional<Length>> margin;
  Edges<std::optional<Length>> padding;
  Edges<std::optional<float>> border_widths;
  Edges<std::optional<Length>> inset;
  std::optional<Length> width, height;
  std::optional<Length> min_width, min_height;
  std::optional<Length> max_width, max_height;
  std::optional<float> aspect_ratio;
  std::optional<Overflow> overflow_x, overflow_y;
  // Paint.
  std::optional<Fill> background;
  std::optional<Hsla> border_color;
  std::optional<BorderStyle> border_style;
  Corners<std::optional<Length>> corner_radii;
  std::optional<std::vector<BoxShadow>> shadows;
  std::optional<float> opacity;
  std::optional<bool> visible;
  std::optional<CursorStyle> cursor;
  TextStyleRefinement text;

  void refine(const StyleRefinement& later);
  // Whether applying it can move or resize a box (and so needs a layout pass), or only
  // repaints.
  bool touches_layout() const;
  bool empty() const;
};

// The builder calls of every styled element. Self provides `StyleRefinement& style()`.
// Each call exists for rvalues (returning Self&&, for chains on temporaries) and for
// lvalues (returning Self&).
template <class Self> class Styled {
 public:
#define UI_STYLE_CALL(NAME, PARAMS, ...)                                                           \
  Self&& NAME PARAMS&& {                                                                           \
    [[maybe_unused]] StyleRefinement& s = self().style();                                          \
    __VA_ARGS__;                                                                                   \
    return std::move(self());                                                                      \
  }                                                                                                \
  Self& NAME PARAMS& {                                                                             \
    [[maybe_unused]] StyleRefinement& s = self().style();                                          \
    __VA_ARGS__;                                                                                   \
    return self();                                                                                 \
  }

  // Direction and wrapping.
  UI_STYLE_CALL(flex_row, (), s.flex_direction = FlexDirection::Row)
  UI_STYLE_CALL(flex_col, (), s.flex_direction = FlexDirection::Column)
  UI_STYLE_CALL(flex_wrap, (), s.flex_wrap = FlexWrap::Wrap)
  UI_STYLE_CALL(flex_nowrap, (), s.flex_wrap = FlexWrap::NoWrap)

  // Flex factors.
  UI_STYLE_CALL(flex_grow, (float factor = 1), s.flex_grow = factor)
  UI_STYLE_CALL(flex_shrink, (float factor = 1), s.flex_shrink = factor)
  UI_STYLE_CALL(flex_shrink_0, (), s.flex_shrink = 0)
  UI_STYLE_CALL(flex_basis, (Length basis), s.flex_basis = basis)
  UI_STYLE_CALL(flex_1, (), s.flex_grow = 1, s.flex_shrink = 1, s.flex_basis = pct(0))
  UI_STYLE_CALL(flex_none, (), s.flex_grow = 0, s.flex_shrink = 0, s.flex_basis = auto_length)
  UI_STYLE_CALL(flex_auto, (), s.flex_grow = 1, s.flex_shrink = 1, s.flex_basis = auto_length)

  // Cross-axis alignment.
  UI_STYLE_CALL(items_start, (), s.align_items = AlignItems::Start)
  UI_STYLE_CALL(items_center, (), s.align_items = AlignItems::Center)
  UI_STYLE_CALL(items_end, (), s.align_items = AlignItems::End)
  UI_STYLE_CALL(items_baseline, (), s.align_items = AlignItems::Baseline)
  UI_STYLE_CALL(items_stretch, (), s.align_items = AlignItems::Stretch)
  UI_STYLE_CALL(self_start, (), s.align_self = AlignItems::Start)
  UI_STYLE_CALL(self_center, (), s.align_self = AlignItems::Center)
  UI_STYLE_CALL(self_end, (), s.align_self = AlignItems::End)

  // Main-axis alignment.
  UI_STYLE_CALL(justify_start, (), s.justify_content = JustifyContent::Start)
  UI_STYLE_CALL(justify_center, (), s.justify_content = JustifyContent::Center)
  UI_STYLE_CALL(justify_end, (), s.justify_content = JustifyContent::End)
  UI_STYLE_CALL(justify_between, (), s.justify_content = JustifyContent::SpaceBetween)
  UI_STYLE_CALL(center, (), s.align_items = AlignItems::Center,
                s.justify_content = JustifyContent::Center)

  // Gaps: gap_x between the items of a row, gap_y between those of a column.
  UI_STYLE_CALL(gap, (Length length), s.column_gap = length, s.row_gap = length)
  UI_STYLE_CALL(gap_x, (Length length), s.column_gap = length)
  UI_STYLE_CALL(gap_y, (Length length), s.row_gap = length)

  // Sizes.
  UI_STYLE_CALL(w, (Length length), s.width = length)
  UI_STYLE_CALL(h, (Length length), s.height = length)
  UI_STYLE_CALL(size, (Length length), s.width = length, s.height = length)
  UI_STYLE_CALL(w_full, (), s.width = pct(100))
  UI_STYLE_CALL(h_full, (), s.height = pct(100))
  UI_STYLE_CALL(size_full, (), s.width = pct(100), s.height = pct(100))
  UI_STYLE_CALL(min_w, (Length length), s.min_width = length)
  UI_STYLE_CALL(min_h, (Length length), s.min_height = length)
  UI_STYLE_CALL(max_w, (Length length), s.max_width = length)
  UI_STYLE_CALL(max_h, (Length length), s.max_height = length)
  UI_STYLE_CALL(aspect_ratio, (float width_over_height), s.aspect_ratio = width_over_height)

  // Padding.
  UI_STYLE_CALL(p, (Length length), s.padding = Edges<std::optional<Length>>::all(length))
  UI_STYLE_CALL(p_x, (Length length), s.padding.left = length, s.padding.right = length)
  UI_STYLE_CALL(p_y, (Length length), s.padding.top = length, s.padding.bottom = length)
  UI_STYLE_CALL(p_t, (Length length), s.padding.top = length)
  UI_STYLE_CALL(p_r, (Length length), s.padding.right = length)
  UI_STYLE_CALL(p_b, (Length length), s.padding.bottom = length)
  UI_STYLE_CALL(p_l, (Length length), s.padding.left = length)

  // Margins; negative lengths pull, auto takes the free space.
  UI_STYLE_CALL(m, (Length length), s.margin = Edges<std::optional<Length>>::all(length))
  UI_STYLE_CALL(m_x, (Length length), s.margin.left = length, s.margin.right = length)
  UI_STYLE_CALL(m_y, (Length length), s.margin.top = length, s.margin.bottom = length)
  UI_STYLE_CALL(m_t, (Length length), s.margin.top = length)
  UI_STYLE_CALL(m_r, (Length length), s.margin.right = length)
  UI_STYLE_CALL(m_b, (Length length), s.margin.bottom = length)
  UI_STYLE_CALL(m_l, (Length length), s.margin.left = length)
  UI_STYLE_CALL(m_l_auto, (), s.margin.left = auto_length)

  // Positioning against the parent's padding box.
  UI_STYLE_CALL(relative, (), s.position = Position::Relative)
  UI_STYLE_CALL(absolute, (), s.position = Position::Absolute)
  UI_STYLE_CALL(inset, (Length length), s.inset = Edges<std::optional<Length>>::all(length))
  UI_STYLE_CALL(top, (Length length), s.inset.top = length)
  UI_STYLE_CALL(right, (Length length), s.inset.right = length)
  UI_STYLE_CALL(bottom, (Length length), s.inset.bottom = length)
  UI_STYLE_CALL(left, (Length length), s.inset.left = length)

  // Clipping and scrolling. Hidden and scroll content is clipped to the box, rounded by
  // its corner radii.
  UI_STYLE_CALL(overflow_hidden, (), s.overflow_x = Overflow::Hidden,
                s.overflow_y = Overflow::Hidden)
  UI_STYLE_CALL(overflow_x_hidden, (), s.overflow_x = Overflow::Hidden)
  UI_STYLE_CALL(overflow_y_hidden, (), s.overflow_y = Overflow::Hidden)
  UI_STYLE_CALL(overflow_scroll, (), s.overflow_x = Overflow::Scroll,
                s.overflow_y = Overflow::Scroll)
  UI_STYLE_CALL(overflow_x_scroll, (), s.overflow_x = Overflow::Scroll)
  UI_STYLE_CALL(overflow_y_scroll, (), s.overflow_y = Overflow::Scroll)

  // Laid out but not painted, and taking no input.
  UI_STYLE_CALL(invisible, (), s.visible = false)
  UI_STYLE_CALL(visible, (), s.visible = true)

  // Background: a colour or a two-stop linear gradient.
  UI_STYLE_CALL(bg, (Fill fill), s.background = std::move(fill))

  // Borders: per-side widths in px, one colour, solid or dashed.
  UI_STYLE_CALL(border, (float width), s.border_widths = Edges<std::optional<float>>::all(width))
  UI_STYLE_CALL(border_t, (float width), s.border_widths.top = width)
  UI_STYLE_CALL(border_r, (float width), s.border_widths.right = width)
  UI_STYLE_CALL(border_b, (float width), s.border_widths.bottom = width)
  UI_STYLE_CALL(border_l, (float width), s.border_widths.left = width)
  UI_STYLE_CALL(border_color, (Hsla color), s.border_color = color)
  UI_STYLE_CALL(border_dashed, (), s.border_style = BorderStyle::Dashed)

  // Corner radii.
  UI_STYLE_CALL(rounded, (Length radius),
                s.corner_radii = Corners<std::optional<Length>>::all(radius))
  UI_STYLE_CALL(rounded_full, (), s.corner_radii = Corners<std::optional<Length>>::all(px(9999)))
  UI_STYLE_CALL(rounded_tl, (Length radius), s.corner_radii.top_left = radius)
  UI_STYLE_CALL(rounded_tr, (Length radius), s.corner_radii.top_right = radius)
  UI_STYLE_CALL(rounded_br, (Length radius), s.corner_radii.bottom_right = radius)
  UI_STYLE_CALL(rounded_bl, (Length radius), s.corner_radii.bottom_left = radius)
  UI_STYLE_CALL(rounded_t, (Length radius), s.corner_radii.top_left = radius,
                s.corner_radii.top_right = radius)
  UI_STYLE_CALL(rounded_b, (Length radius), s.corner_radii.bottom_left = radius,
                s.corner_radii.bottom_right = radius)
  UI_STYLE_CALL(rounded_l, (Length radius), s.corner_radii.top_left = radius,
                s.corner_radii.bottom_left = radius)
  UI_STYLE_CALL(rounded_r, (Length radius), s.corner_radii.top_right = radius,
                s.corner_radii.bottom_right = radius)

  // Outer shadows, painted below the box; the first in the list is on top.
  UI_STYLE_CALL(shadow, (BoxShadow box_shadow), s.shadows = std::vector<BoxShadow>{box_shadow})
  UI_STYLE_CALL(shadow, (std::vector<BoxShadow> box_shadows), s.shadows = std::move(box_shadows))
  UI_STYLE_CALL(shadow_none, (), s.shadows = std::vector<BoxShadow>{})

  // Multiplies the alpha of everything the element and its descendants paint.
  UI_STYLE_CALL(opacity, (float factor), s.opacity = factor)

  // The cursor over the element's hitbox.
  UI_STYLE_CALL(cursor, (CursorStyle style), s.cursor = style)
  UI_STYLE_CALL(cursor_pointer, (), s.cursor = CursorStyle::PointingHand)
  UI_STYLE_CALL(cursor_text, (), s.cursor = CursorStyle::IBeam)
  UI_STYLE_CALL(cursor_not_allowed, (), s.cursor = CursorStyle::NotAllowed)
  UI_STYLE_CALL(cursor_crosshair, (), s.cursor = CursorStyle::Crosshair)
  UI_STYLE_CALL(cursor_default, (), s.cursor = CursorStyle::Arrow)

  // Inherited text style.
  UI_STYLE_CALL(text_color, (Hsla color), s.text.color = color)
  UI_STYLE_CALL(text_size, (Length size), s.text.font_size = size)
  UI_STYLE_CALL(font_weight, (FontWeight weight), s.text.font_weight = weight)
  UI_STYLE_CALL(font_family, (SharedString family), s.text.font_family = std::move(family))
  UI_STYLE_CALL(line_height, (Length height), s.text.line_height = height)
  UI_STYLE_CALL(line_height_mul, (float factor), s.text.line_height = ui::relative(factor))

  // Text layout.
  UI_STYLE_CALL(text_left, (), s.text.align = TextAlign::Left)
  UI_STYLE_CALL(text_center, (), s.text.align = TextAlign::Center)
  UI_STYLE_CALL(text_right, (), s.text.align = TextAlign::Right)
  UI_STYLE_CALL(whitespace_nowrap, (), s.text.white_space = WhiteSpace::Nowrap)
  UI_STYLE_CALL(text_ellipsis, (), s.text.ellipsis = SharedString("\u2026"))
  UI_STYLE_CALL(truncate, (), s.text.white_space = WhiteSpace::Nowrap,
                s.text.ellipsis = SharedString("\u2026"), s.overflow_x = Overflow::Hidden,
                s.overflow_y = Overflow::Hidden)
  UI_STYLE_CALL(line_clamp, (int lines), s.text.line_clamp = lines,
                s.text.ellipsis = SharedString("\u2026"))

  // Applies a whole refinement on top of what is set so far.
  UI_STYLE_CALL(refine_style, (const StyleRefinement& refinement), s.refine(refinement))

#undef UI_STYLE_CALL

  // Animates this element; defined in ui/animation.hpp, which callers include.
  template <class Step> auto with_animation(ElementId id, Animation animation, Step step) &&;

 private:
  Self& self() {
    return static_cast<Self&>(*this);
  }
};

// A free-standing refinement built with the same calls: ui::style().bg(...).opacity(.5).
class StyleBuilder : public Styled<StyleBuilder> {
 public:
  StyleRefinement& style() { return refinement_; }
  operator StyleRefinement() const& { return refinement_; }
  operator StyleRefinement() && { return std::move(refinement_); }

 private:
  StyleRefinement refinement_;
};

inline StyleBuilder style() {
  return {};
}

} // namespace ui
