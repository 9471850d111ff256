/*
 * Merges partial styles and turns lengths into pixels. A refinement holds optional fields: take
 * lays one refinement over another, and apply writes the set fields into a concrete style; in
 * both, an unset field leaves the target as it was. Box properties land in Style directly, but its
 * text part stays a refinement, which refined() can lay over a base TextStyle. Properties are
 * listed by hand in the refine methods and in touches_layout() or empty(), so a new one must be
 * added to each of those places.
 */
#include <ui/style.hpp>

#include <algorithm>

namespace ui {

namespace {

// A set value in later wins, and an unset one never clears what into holds: merging can override a
// property but not unset it.
template <class T> void take(std::optional<T>& into, const std::optional<T>& later) {
  if (later) into = later;
}

template <class T> void take(Edges<std::optional<T>>& into, const Edges<std::optional<T>>& later) {
  take(into.top, later.top);
  take(into.right, later.right);
  take(into.bottom, later.bottom);
  take(into.left, later.left);
}

template <class T>
void take(Corners<std::optional<T>>& into, const Corners<std::optional<T>>& later) {
  take(into.top_left, later.top_left);
  take(into.top_right, later.top_right);
  take(into.bottom_right, later.bottom_right);
  take(into.bottom_left, later.bottom_left);
}

template <class T> void apply(T& into, const std::optional<T>& value) {
  if (value) into = *value;
}

template <class T> void apply(Edges<T>& into, const Edges<std::optional<T>>& value) {
  apply(into.top, value.top);
  apply(into.right, value.right);
  apply(into.bottom, value.bottom);
  apply(into.left, value.left);
}

template <class T> void apply(Corners<T>& into, const Corners<std::optional<T>>& value) {
  apply(into.top_left, value.top_left);
  apply(into.top_right, value.top_right);
  apply(into.bottom_right, value.bottom_right);
  apply(into.bottom_left, value.bottom_left);
}

// Tests whether a side is set, not its value: a padding of 0 on one side counts.
template <class T> bool any(const Edges<std::optional<T>>& e) {
  return e.top || e.right || e.bottom || e.left;
}

template <class T> bool any(const Corners<std::optional<T>>& c) {
  return c.top_left || c.top_right || c.bottom_right || c.bottom_left;
}

// A fraction is taken of reference, with 1 meaning the whole: 0.5 of 80 gives 40. Rems ignore the
// reference: 1.5 at a rem_size of 16 gives 24. Auto has no length of its own and counts as 0.
float resolve(Length length, float reference, float rem_size) {
  switch (length.kind) {
  case Length::Kind::Auto:
    return 0;
  case Length::Kind::Px:
    return length.value;
  case Length::Kind::Rems:
    return length.value * rem_size;
  case Length::Kind::Fraction:
    return length.value * reference;
  }
  return 0;
}

} // namespace

void TextStyleRefinement::refine(const TextStyleRefinement& later) {
  take(color, later.color);
  take(font_size, later.font_size);
  take(font_weight, later.font_weight);
  take(font_style, later.font_style);
  take(font_family, later.font_family);
  take(line_height, later.line_height);
  take(align, later.align);
  take(white_space, later.white_space);
  take(ellipsis, later.ellipsis);
  take(line_clamp, later.line_clamp);
}

bool TextStyleRefinement::empty() const {
  return *this == TextStyleRefinement{};
}

float font_size_px(const TextStyle& style, float rem_size) {
  // A fraction that reaches here had no inherited size to refer to: count it of the rem.
  return resolve(style.size, rem_size, rem_size);
}

// A fractional line height follows the text's own size, not the rem: 1.5 with a 20 px font gives
// 30.
float line_height_px(const TextStyle& style, float rem_size) {
  return resolve(style.line_height, font_size_px(style, rem_size), rem_size);
}

TextStyle refined(const TextStyle& base, const TextStyleRefinement& r, float rem_size) {
  TextStyle out = base;
  apply(out.color, r.color);
  // A fractional size is relative to the base text and is fixed to pixels here: 1.5 over a 20 px
  // base becomes 30 px. Left as a fraction, it would later be taken of the rem by font_size_px.
  // Other sizes are kept as given.
  if (r.font_size) {
    out.size = r.font_size->kind == Length::Kind::Fraction
                   ? px(r.font_size->value * font_size_px(base, rem_size))
                   : *r.font_size;
  }
  apply(out.font.weight, r.font_weight);
  apply(out.font.style, r.font_style);
  if (r.font_family) out.font.family = *r.font_family;
  // A fractional line height stays a fraction, so line_height_px takes it of the new size rather
  // than the base's.
  apply(out.line_height, r.line_height);
  apply(out.align, r.align);
  apply(out.white_space, r.white_space);
  if (r.ellipsis) out.ellipsis = *r.ellipsis;
  apply(out.line_clamp, r.line_clamp);
  return out;
}

void Style::refine(const StyleRefinement& r) {
  apply(layout.position, r.position);
  apply(layout.flex_direction, r.flex_direction);
  apply(layout.flex_wrap, r.flex_wrap);
  apply(layout.flex_grow, r.flex_grow);
  apply(layout.flex_shrink, r.flex_shrink);
  apply(layout.flex_basis, r.flex_basis);
  apply(layout.align_items, r.align_items);
  // The target is itself optional, so the value goes in whole; apply could not deduce a single T
  // from two optionals.
  if (r.align_self) layout.align_self = r.align_self;
  apply(layout.justify_content, r.justify_content);
  apply(layout.column_gap, r.column_gap);
  apply(layout.row_gap, r.row_gap);
  apply(layout.margin, r.margin);
  apply(layout.padding, r.padding);
  apply(layout.border, r.border_widths);
  apply(layout.inset, r.inset);
  apply(layout.width, r.width);
  apply(layout.height, r.height);
  apply(layout.min_width, r.min_width);
  apply(layout.min_height, r.min_height);
  apply(layout.max_width, r.max_width);
  apply(layout.max_height, r.max_height);
  if (r.aspect_ratio) layout.aspect_ratio = r.aspect_ratio;
  apply(layout.overflow_x, r.overflow_x);
  apply(layout.overflow_y, r.overflow_y);
  apply(background, r.background);
  if (r.border_color) border_color = r.border_color;
  apply(border_style, r.border_style);
  apply(corner_radii, r.corner_radii);
  apply(shadows, r.shadows);
  apply(opacity, r.opacity);
  apply(visible, r.visible);
  if (r.cursor) cursor = r.cursor;
  // Merged but not resolved: a fractional font size in it needs a base text style, which only
  // refined() has.
  text.refine(r.text);
}

// Fractional radii are taken of the shorter side, so 0.5 on a 200 by 80 box gives 40, a half
// circle at each short end. Pixel and rem radii are not clamped to the box here.
Corners<float> Style::resolved_radii(Size size, float rem_size) const {
  const float shorter = std::min(size.width, size.height);
  return {resolve(corner_radii.top_left, shorter, rem_size),
          resolve(corner_radii.top_right, shorter, rem_size),
          resolve(corner_radii.bottom_right, shorter, rem_size),
          resolve(corner_radii.bottom_left, shorter, rem_size)};
}

void StyleRefinement::refine(const StyleRefinement& later) {
  take(position, later.position);
  take(flex_direction, later.flex_direction);
  take(flex_wrap, later.flex_wrap);
  take(flex_grow, later.flex_grow);
  take(flex_shrink, later.flex_shrink);
  take(flex_basis, later.flex_basis);
  take(align_items, later.align_items);
  take(align_self, later.align_self);
  take(justify_content, later.justify_content);
  take(column_gap, later.column_gap);
  take(row_gap, later.row_gap);
  take(margin, later.margin);
  take(padding, later.padding);
  take(border_widths, later.border_widths);
  take(inset, later.inset);
  take(width, later.width);
  take(height, later.height);
  take(min_width, later.min_width);
  take(min_height, later.min_height);
  take(max_width, later.max_width);
  take(max_height, later.max_height);
  take(aspect_ratio, later.aspect_ratio);
  take(overflow_x, later.overflow_x);
  take(overflow_y, later.overflow_y);
  take(background, later.background);
  take(border_color, later.border_color);
  take(border_style, later.border_style);
  take(corner_radii, later.corner_radii);
  take(shadows, later.shadows);
  take(opacity, later.opacity);
  take(visible, later.visible);
  take(cursor, later.cursor);
  text.refine(later.text);
}

// Asks which fields are set, not whether they differ from the style they will be applied to. Of
// the text properties only colour and alignment are left out, as they don't change the size of the
// text.
bool StyleRefinement::touches_layout() const {
  // Text properties that change the size of text change the box around it.
  return position || flex_direction || flex_wrap || flex_grow || flex_shrink || flex_basis ||
         align_items || align_self || justify_content || column_gap || row_gap || any(margin) ||
         any(padding) || any(border_widths) || any(inset) || width || height || min_width ||
         min_height || max_width || max_height || aspect_ratio || overflow_x || overflow_y ||
         text.font_size || text.font_weight || text.font_style || text.font_family ||
         text.line_height || text.white_space || text.ellipsis || text.line_clamp;
}

// Adds to touches_layout() the properties it leaves out, so between them the two must name every
// field; one missing from both would let a refinement that sets it pass for empty. A visible set
// to false counts as set.
bool StyleRefinement::empty() const {
  return !touches_layout() && !background && !border_color && !border_style && !any(corner_radii) &&
         !shadows && !opacity && !visible && !cursor && !text.color && !text.align;
}

} // namespace ui
