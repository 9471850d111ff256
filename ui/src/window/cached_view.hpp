// What a window keeps of a cached view between frames: the element tree of its last
// render, in an arena of its own, and that tree's layout, in a layout engine of its own.
// While the view is clean, frames skip its render and layout and prepaint and paint the
// kept tree; in a frame that follows no input and no window change, a view that stands
// as it stood is not walked at all and its last frame's output is taken over (see
// "Reuse" in window.cpp). Private to the window code.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <ui/detail/frame_arena.hpp>
#include <ui/element.hpp>
#include <ui/element_id.hpp>
#include <ui/entity_id.hpp>
#include <ui/geometry.hpp>
#include <ui/scene.hpp>
#include <ui/layout.hpp>
#include <ui/text.hpp>
#include <ui/view.hpp>
#include <ui/window.hpp>

#include "window/u64_table.hpp"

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

// A pointer state a view's prepaint or paint asked for, and what it was: of a hitbox
// (`what` its id) or of an element (`what` its path hash). A frame whose hit test found
// other elements takes a view's output over only while each of its reads gives the same.
struct WalkPointerRead {
  PointerRead::Kind kind;
  bool of_hitbox;
  bool value;
  std::uint64_t what;
};

// Where a view's output went in a frame's lists: [begin, end) of each.
struct Span {
  std::size_t begin = 0, end = 0;
  std::size_t size() const { return end - begin; }
};

// What a view's prepaint or paint put into the frame that walked (or reused) it, and
// what it stood under, so that the next frame can take it over.
// `placed` stays when a render makes the output stale: a view taken over with the views
// inside it still finds where a view that rendered stood, to walk it there.
struct PrepaintRecord {
  std::uint64_t frame = 0; // the frame whose lists hold it; 0: none
  std::uint64_t placed = 0; // the frame whose lists the spans index
  Span hitboxes, nodes, bounds;
  Point origin;
  ContentMask mask;
  AvailableSize space{};
  EntityId view;
  int hidden_depth = 0;
  TextStyle text_style;
  std::size_t parent_node = 0; // the dispatch node it stood in
  std::vector<Window::GroupEntry> groups;
};
struct PaintRecord {
  std::uint64_t frame = 0;
  std::uint64_t placed = 0;
  Span primitives, text_runs, listeners, cursors, hovers, text_clients, accessibility;
  Point origin;
  ContentMask mask;
  float opacity = 1;
  std::optional<std::size_t> accessible_parent; // the accessibility node it stood in
  std::vector<Window::GroupEntry> groups;
};

// Where a take-over put what it copied of the last frame's prepaint lists: runs of the
// old lists and where each now begins, in order, and where views inside walked instead.
struct ReuseMap {
  struct Piece {
    std::size_t from, to, at;
  };
  struct Place {
    std::size_t from, to, end; // a walking view's hitboxes last frame; where its new ones end
  };
  std::vector<Piece> nodes, hitboxes;
  std::vector<Place> hitbox_places;
  std::size_t outside_node = 0; // the dispatch node the view taken over stands in
};

// State an element's prepaint followed that code may change between frames without a
// notify (a scroll position): reuse needs `fingerprint(object)` to be what it was.
struct ReuseGuard {
  const void* object;
  std::uint64_t (*fingerprint)(const void*);
  std::uint64_t value;
};

// Where the visit stamps of a list of keyed and element state paths are, found when the
// list or the window's entries last changed.
struct StateStamps {
  std::uint64_t epoch = ~std::uint64_t{0};
  std::size_t paths = 0;
  std::uint64_t stamped = 0; // the frame that last stamped them
  std::vector<std::uint32_t> slots; // in Window::State::state_stamps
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
  bool window_root = false; // the window's root view: its tree stands in the window's frame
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
  U64Set reads;
  std::vector<PointerRead> pointer_reads;
  std::vector<const void*> scroll_reads; // scroll positions its render read (ScrollState)
  std::vector<GlobalElementId> keyed; // keyed and element state its render touched
  StateStamps keyed_stamps;
  std::vector<CachedView*> children;  // cached views directly inside its tree
  CachedView* parent = nullptr;       // the cached view it stood in at its last prepaint

  // Where it stood when last placed, to render it again from inside a clean parent.
  std::vector<ElementId> ids;
  TextStyle text_style;
  std::vector<EntityId> views;

  std::uint64_t visited = 0;

  // Reuse of the last frame's output.
  FrameArena walk_arena; // elements made in its prepaint and paint (list rows)
  PrepaintRecord prepainted;
  PaintRecord painted;
  std::uint64_t walked = 0;          // the last frame that prepainted its tree
  bool unsettled = false;            // its walk asked for another frame, or refused reuse
  // Unsettled by more than an animation frame asked while it painted: its prepaint too
  // must walk again.
  bool unsettled_otherwise = false;
  // It walks whole in the next frame.
  void unsettle() { unsettled = unsettled_otherwise = true; }
  std::vector<std::uint64_t> walk_read_log;
  U64Set walk_reads; // read in its last prepaint and paint
  // The pointer states its last prepaint and its last paint asked for.
  std::vector<WalkPointerRead> prepaint_pointer_reads, paint_pointer_reads;
  bool walk_read_notified = false;   // one of those notified since
  std::size_t prepaint_reads = 0;    // the first of `walk_read_log`: its prepaint's
  bool prepaint_read_notified = false; // one of those notified since
  std::uint64_t repainted = 0;       // the last draw that painted it again alone
  std::vector<GlobalElementId> walk_keyed; // keyed and element state its walk touched
  StateStamps walk_stamps;
  std::vector<ReuseGuard> guards;
  std::vector<CachedView*> walk_children; // cached views its last prepaint reached
  std::uint64_t rendered_frame = 0;
  std::uint64_t prepaint_reused = 0; // the last frame that took its prepaint output over
  std::uint64_t reused = 0;          // the last frame that took all its output over
  // Output taken over around the views inside that walk (see "Reuse" in window.cpp).
  std::uint64_t relaid = 0;   // the last frame a tree inside laid its kept layout out again
  std::uint64_t in_place = 0; // the last frame it walks in its place in a view taken over
  std::vector<std::uint64_t>* reads_out = nullptr; // where its walk's reads go for the window
  ReuseMap map;                     // of the take-over that began at it
  ReuseMap* taken_under = nullptr;  // of the take-over that copied it, in `prepaint_reused`
};

} // namespace ui::detail
