// ui/layout.hpp: the flexbox layout engine.
//
// A window builds a fresh layout tree every frame: one node per element, each with the
// layout half of its style, leaves optionally measured by a callback (text, images,
// custom elements). compute_layout() then sizes and places the tree with the CSS
// flexbox algorithm, and bounds() reads the boxes back.
//
// What it implements: single-line and wrapped lines; grow and shrink from a resolved
// basis, with min and max clamping and re-resolution; the automatic minimum size of flex
// items (min-content, or 0 for items whose overflow is not visible); gaps; margins,
// including negative and auto; padding and borders; alignment start, centre, end,
// stretch and baseline; percentages of the parent's content box (of an indefinite size
// they count as auto); aspect ratio; relative offsets; absolute children placed against
// the parent's padding box, at the parent's content origin when they have no insets.
// Boxes use border-box sizing.
//
// Main thread only, like the rest of ui. Not reentrant: a measure callback must not
// call back into the engine that runs it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include <ui/geometry.hpp>

namespace ui {

enum class BoxDisplay : uint8_t { Flex, None };
// Relative boxes stay in flow and their insets shift them visually; absolute boxes
// leave the flow and are placed by their insets.
enum class Position : uint8_t { Relative, Absolute };
enum class FlexDirection : uint8_t { Row, Column };
enum class FlexWrap : uint8_t { NoWrap, Wrap };
enum class AlignItems : uint8_t { Start, Center, End, Stretch, Baseline };
enum class AlignContent : uint8_t { Start, Center, End, Stretch, SpaceBetween };
enum class JustifyContent : uint8_t { Start, Center, End, SpaceBetween };
enum class Overflow : uint8_t { Visible, Hidden, Scroll };

// The properties of a style that decide where boxes go. Defaults are those of every
// element: a row flex container that does not wrap, items stretched, grow 0, shrink 1,
// basis auto, relative, overflow visible.
struct LayoutStyle {
  BoxDisplay display = BoxDisplay::Flex;
  Position position = Position::Relative;
  FlexDirection flex_direction = FlexDirection::Row;
  FlexWrap flex_wrap = FlexWrap::NoWrap;
  float flex_grow = 0;
  float flex_shrink = 1;
  Length flex_basis = auto_length;
  AlignItems align_items = AlignItems::Stretch;
  std::optional<AlignItems> align_self; // none: the parent's align_items
  AlignContent align_content = AlignContent::Stretch;
  JustifyContent justify_content = JustifyContent::Start;
  Length column_gap = px(0); // between items of a row, between lines of a column
  Length row_gap = px(0);    // between items of a column, between lines of a row
  Edges<Length> margin{px(0), px(0), px(0), px(0)};
  Edges<Length> padding{px(0), px(0), px(0), px(0)};
  Edges<float> border{0, 0, 0, 0};
  Edges<Length> inset{auto_length, auto_length, auto_length, auto_length};
  Length width = auto_length, height = auto_length;
  Length min_width = auto_length, min_height = auto_length;
  Length max_width = auto_length, max_height = auto_length;
  std::optional<float> aspect_ratio; // width / height
  Overflow overflow_x = Overflow::Visible, overflow_y = Overflow::Visible;
};

// The room a box may take along one axis: a definite number of px, or the size its
// content takes when every soft wrap opportunity is taken (min-content) or none is
// (max-content).
struct AvailableSpace {
  enum class Kind : uint8_t { Definite, MinContent, MaxContent };
  Kind kind = Kind::MaxContent;
  float value = 0; // px, for Definite only

  static constexpr AvailableSpace definite(float px) { return {Kind::Definite, px}; }
  static constexpr AvailableSpace min_content() { return {Kind::MinContent, 0}; }
  static constexpr AvailableSpace max_content() { return {Kind::MaxContent, 0}; }
  bool is_definite() const { return kind == Kind::Definite; }
  friend bool operator==(const AvailableSpace&, const AvailableSpace&) = default;
};

struct AvailableSize {
  AvailableSpace width, height;
  friend bool operator==(const AvailableSize&, const AvailableSize&) = default;
};

// Asks a measured leaf for the size of its content box. An axis whose size is already
// fixed arrives as Definite with that size, and the answer along it is ignored.
//
// Does not own the callable it refers to: the callable must stay alive until the
// engine is cleared. Elements keep their callables in the frame arena, which outlives
// the frame's layout.
class MeasureFn {
 public:
  MeasureFn() = default;
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, MeasureFn>)
      MeasureFn(F& f) // NOLINT: implicit on purpose, like a function reference
      : target_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* t, AvailableSize space) -> Size { return (*static_cast<F*>(t))(space); }) {}

  explicit operator bool() const { return call_ != nullptr; }
  Size operator()(AvailableSize space) const { return call_(target_, space); }

 private:
  void* target_ = nullptr;
  Size (*call_)(void*, AvailableSize) = nullptr;
};

// A node of one engine. The engine itself ignores `engine`: a window keeps several
// engines (its own and one per retained cached view) and tags the ids it hands out.
struct LayoutId {
  uint32_t value = 0;
  uint32_t engine = 0;
  friend bool operator==(const LayoutId&, const LayoutId&) = default;
};

class LayoutEngine {
 public:
  LayoutEngine();
  ~LayoutEngine();
  LayoutEngine(const LayoutEngine&) = delete;
  LayoutEngine& operator=(const LayoutEngine&) = delete;

  // Drops every node; ids from before are invalid afterwards. Keeps its memory.
  void clear();

  // Adds a node whose children are the given nodes, in order. Each child belongs to one
  // parent.
  LayoutId request_layout(const LayoutStyle& style, std::span<const LayoutId> children);
  // Adds a leaf whose content is measured. `baseline` is the distance from the top of
  // its content box to its first baseline (text); without one, its bottom edge counts.
  LayoutId request_measured_layout(const LayoutStyle& style, MeasureFn measure,
                                   std::optional<float> baseline = std::nullopt);

  // Lays out the tree below `root`. The root is placed at (0, 0), like a block in a
  // viewport of `space`: with width auto it fills a definite width, with height auto it
  // takes its content's height. `rem_size` turns rems into px.
  void compute_layout(LayoutId root, AvailableSize space, float rem_size);

  // The node's border box, relative to the origin of the root it was laid out under.
  Bounds bounds(LayoutId id) const;
  // The node's border box, relative to its parent's border box.
  Bounds local_bounds(LayoutId id) const;
  // How far the node's content reaches, from its border-box origin: at least its own
  // size, and the children's margin boxes plus the end padding when they overflow. A
  // scroll container scrolls by the difference to its size.
  Size content_size(LayoutId id) const;
  // Distance from the top of the node's border box to its first baseline: the first
  // text line's baseline, or the bottom edge when it holds no text.
  float baseline(LayoutId id) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace ui
