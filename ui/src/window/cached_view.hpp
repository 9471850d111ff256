// What a window keeps of a cached view between frames: the element tree of its last
// render, in an arena of its own, and that tree's layout, in a layout engine of its own.
// While the view is clean, frames skip its render and layout and only prepaint and paint
// the kept tree, so hitboxes, listeners and paint-time styles stay current.
// Private to the window code.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include <ui/detail/frame_arena.hpp>
#include <ui/element.hpp>
#include <ui/element_id.hpp>
#include <ui/layout.hpp>
#include <ui/text.hpp>
#include <ui/view.hpp>

namespace ui::detail {

// Window state a view may read while it renders; a change of one that it read makes it
// render again.
enum WindowRead : unsigned {
  kReadActive = 1u << 0,
  kReadAppearance = 1u << 1,
  kReadBounds = 1u << 2,
  kReadModality = 1u << 3,
  kReadFocus = 1u << 4,
  kReadAll = ~0u,
};

// A pointer state a layout-affecting state style asked for while the view rendered, and
// what it was: the view renders again only when that element's state changes.
struct PointerRead {
  enum class Kind : std::uint8_t { Hovered, HoveredWithin, Active, DragOver };
  std::size_t path_hash;
  Kind kind;
  bool value;
};

struct CachedView {
  explicit CachedView(AnyView v) : view(std::move(v)) {}

  AnyView view;
  GlobalElementId path;
  std::uint32_t slot = 0; // the window's tag for this view's layout ids

  FrameArena arena;
  LayoutEngine engine;
  AnyElement child;
  LayoutId root{};

  bool rendered = false;
  bool dirty = false;
  bool volatile_ = false; // registered deferred elements: they live one frame only
  bool animating = false; // asked for an animation frame while it rendered
  unsigned window_reads = 0;
  float rem = 0, scale = 0;
  std::optional<Size> rendered_size; // its content box in the first frame after a render

  LayoutStyle outer; // the box it stands in
  // The kept layout, last computed for `space`, and the sizes asked of it since the
  // tree or a tree inside it changed.
  bool computed = false;
  AvailableSize space{};
  std::vector<std::pair<AvailableSize, Size>> sizes;

  std::vector<std::uint64_t> read_log;
  std::unordered_set<std::uint64_t> reads;
  std::vector<PointerRead> pointer_reads;
  std::vector<GlobalElementId> keyed; // keyed and element state its render touched
  std::vector<CachedView*> children;  // cached views directly inside its tree

  // Where it stood when last placed, to render it again from inside a clean parent.
  std::vector<ElementId> ids;
  TextStyle text_style;
  std::vector<EntityId> views;

  std::uint64_t visited = 0;
};

} // namespace ui::detail
