// What a window keeps between and during frames. Private to the window code.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <ui/accessibility.hpp>
#include <ui/animation.hpp>
#include <ui/image.hpp>
#include <ui/input.hpp>
#include <ui/render/sprite_cache.hpp>
#include <ui/task.hpp>
#include <ui/window.hpp>

#include "runtime/subscriber_set.hpp"
#include "window/cached_view.hpp"
#include "window/deferred_draws.hpp"
#include "window/input_state.hpp"

namespace ui {

namespace detail {
// A scroll position as a ReuseGuard sees it: the offset and whether a scroll is pending.
inline std::uint64_t scroll_fingerprint(const void* object) {
  const auto& scroll = *static_cast<const ScrollState*>(object);
  return (std::uint64_t{std::bit_cast<std::uint32_t>(scroll.offset.x)} << 32 |
          std::bit_cast<std::uint32_t>(scroll.offset.y)) ^
         (scroll.scroll_to ? 0x9e3779b97f4a7c15u ^ *scroll.scroll_to : 0);
}
} // namespace detail

constexpr float kDefaultRemSize = 16;

struct Window::State final : PlatformWindowEvents {
  State(App& a, WindowId i, std::unique_ptr<PlatformWindow> p)
      : app(a), runtime(detail::AppAccess::runtime(a)), id(i), platform(std::move(p)) {}

  App& app;
  detail::Runtime& runtime;
  WindowId id;
  std::unique_ptr<PlatformWindow> platform;
  std::optional<AnyView> root;
  float rem = kDefaultRemSize;
  std::optional<std::string> title;
  bool dirty = true;
  bool drawing = false;
  bool closing = false;
  bool close_requested_flag = false;
  std::uint64_t frame = 0;
  // Every frame drawn, and the last one that painted again only what asked for it (see
  // "Repaint" in window.cpp): such a frame amends the last and keeps its number.
  std::uint64_t draws = 0;
  std::uint64_t repainted_draw = 0;
  Fn<bool(Window&, App&)> should_close;
  std::vector<Fn<void(Window&, App&)>> next_frame;

  detail::FrameArena arena;
  LayoutEngine layout;
  // Where elements and layout nodes go now: the frame's own, or a cached view's while it
  // renders. Layout engine 0 is `layout`; the others belong to cached views.
  detail::FrameArena* arena_now = &arena;
  std::uint32_t engine_now = 0;
  std::vector<LayoutEngine*> engines{&layout};
  std::vector<std::uint32_t> free_engines;
  // Cached views by where they stand, and the one rendering now.
  std::unordered_map<GlobalElementId, std::unique_ptr<detail::CachedView>> cached;
  // Those stamped in the frame being drawn: when it counts them all, none is dropped.
  std::size_t views_visited = 0;
  void visit_view(detail::CachedView& view) {
    if (view.visited == frame) return;
    view.visited = frame;
    ++views_visited;
  }
  detail::CachedView* recording = nullptr;
  std::vector<detail::CachedView*> painting; // whose kept trees prepaint and paint now
  detail::DeferredDraws deferred; // this frame's deferred elements
  Scene scene;      // the last frame's
  Scene next_scene; // the frame being painted
  // Runs of primitives and text runs that a frame's take-overs copied from the frame
  // before to the same places, so both scenes hold the same there: the next frame paints
  // over the older one, and a run copied to where it stood again is already there.
  struct SameRun {
    detail::Span primitives, text_runs;
  };
  std::vector<SameRun> same_runs, next_same_runs;
  AccessibilityTree accessibility, next_accessibility;
  SpriteCache sprites; // rasters at this window's scale
  // Glyphs (face << 32 | glyph) that could not be rasterised: each is logged once.
  std::unordered_set<std::uint64_t> failed_glyphs;
  // Colour glyphs (emoji) at this window's scale, as images placed from the pen: keyed
  // by face, glyph and device px per em. Few texts hold them, so the cache is small and
  // starts again when full.
  struct ColorGlyph {
    std::shared_ptr<const RenderImage> image; // none for a glyph without ink
    float left = 0, top = 0, width = 0, height = 0; // device px from the pen, y up
  };
  std::unordered_map<std::string, ColorGlyph> color_glyphs;
  std::vector<std::size_t> accessible_parents;

  // Stacks of the frame being drawn.
  std::vector<TextStyle> text_styles;
  std::vector<ElementId> ids;
  std::vector<ContentMask> masks;
  std::vector<Point> offsets;
  std::vector<float> opacities;
  std::vector<EntityId> views;

  // What the last frame depended on and where its elements went: the ids' bounds in the
  // order recorded (a later one wins), looked up through a map made when first asked.
  std::vector<std::uint64_t> reads;
  detail::U64Set dependencies;
  std::vector<std::uint64_t> dependency_reads; // the frame's own reads in `dependencies`
  bool views_rendered = false; // a cached view rendered in the frame being drawn
  std::vector<std::pair<GlobalElementId, Bounds>> bounds, next_bounds;
  mutable std::optional<std::unordered_map<GlobalElementId, Bounds>> bounds_map;

  // Reuse of clean cached views' last output (see window.cpp). Blocked for the next frame
  // by input, a window change or a frame that could not record; tests turn it off.
  bool reuse_enabled = true;
  bool reuse_blocked = true;
  bool reuse_paint = false; // this frame's paint may reuse
  bool in_paint = false;     // the frame being drawn paints now (its prepaint is done)
  // The root view is kept like a cached view (see "The root" in window.cpp). What is
  // asked outside the cached views inside it, where nothing says what went stale, makes
  // its next frame render it again (a refresh) or walk it (an animation frame).
  bool root_stale = false;
  bool root_unsettled = false;

  // Each entry of the two has a slot in `state_stamps`, the frame that last visited it:
  // a clean view's visits go through a list of slots into one array, not to the nodes.
  struct Keyed {
    AnyEntity entity;
    std::uint32_t slot;
  };
  std::unordered_map<GlobalElementId, Keyed> keyed;
  struct ElementState {
    std::unique_ptr<detail::StateBox> box;
    std::uint32_t slot;
  };
  std::unordered_map<GlobalElementId, ElementState> element_states;
  std::vector<std::uint64_t> state_stamps;
  std::vector<std::uint32_t> free_state_slots; // of dropped entries
  std::uint64_t keyed_epoch = 0; // counts the frames that dropped entries of the two
  // Entries of the two stamped in this frame: when it counts them all, none is dropped.
  std::size_t states_visited = 0;
  std::uint32_t new_state_slot() {
    if (free_state_slots.empty()) {
      state_stamps.push_back(0);
      return static_cast<std::uint32_t>(state_stamps.size() - 1);
    }
    const std::uint32_t slot = free_state_slots.back();
    free_state_slots.pop_back();
    state_stamps[slot] = 0;
    return slot;
  }
  void visit_state(std::uint32_t slot) {
    std::uint64_t& stamp = state_stamps[slot];
    if (stamp == frame) return;
    stamp = frame;
    ++states_visited;
  }

  // The frame's hitboxes in insertion order, and which of them are window drag areas.
  std::vector<Hitbox> hitboxes, next_hitboxes;
  std::vector<bool> drag_areas, next_drag_areas;
  std::uint64_t next_hitbox = 0;
  std::vector<HitRegion> pushed_regions; // what the platform window was told last

  detail::InputState input;

  Instant last_frame_at{};
  bool animation_requested = false;
  // Dirty, but waiting for the animation timer: the last frame was less than a frame
  // interval ago.
  bool held = false;
  std::optional<detail::TimerKey> animation; // the loop's timer for the next one
  std::optional<Duration> animation_wait;    // asked in the frame being drawn
  void arm_animation(Duration wait);

  // Observers of the platform window's changes. The changes of one loop turn are told
  // together, after the update that caused them (a window operation may come from inside
  // an observer's own update).
  using Observers = detail::SubscriberSet<int, Window&, App&>;
  Observers bounds_observers, activation_observers, appearance_observers;
  std::shared_ptr<int> alive = std::make_shared<int>(0);
  Window* window = nullptr;
  bool bounds_pending = false, activation_pending = false, appearance_pending = false;
  bool changes_deferred = false;

  // What the platform window reports.
  void bounds_changed() override {
    reuse_blocked = true;
    invalidate_cached(detail::kReadBounds);
    mark_dirty();
    bounds_pending = true;
    defer_changes();
  }
  void activation_changed() override {
    reuse_blocked = true;
    invalidate_cached(detail::kReadActive);
    mark_dirty();
    activation_pending = true;
    defer_changes();
  }
  void appearance_changed() override {
    reuse_blocked = true;
    invalidate_cached(detail::kReadAppearance);
    mark_dirty();
    appearance_pending = true;
    defer_changes();
  }
  void defer_changes();
  void tell_changes();
  void close_requested() override {
    close_requested_flag = true;
    runtime.request_flush();
  }
  void handle_input(const PlatformInput& event) override { window->inject_input(event); }
  void mark_dirty() {
    dirty = true;
    runtime.request_flush();
  }

  LayoutEngine& engine(LayoutId id) { return *engines[id.engine]; }
  const LayoutEngine& engine(LayoutId id) const { return *engines[id.engine]; }
  // A view rendering now read window state of these kinds.
  void note_window_read(unsigned kind) {
    if (recording) recording->window_reads |= kind;
  }
  // Window state of these kinds changed: the cached views that read it render again.
  void invalidate_cached(unsigned kind) {
    reuse_blocked = true;
    for (auto& entry : cached)
      if (kind == detail::kReadAll || (entry.second->window_reads & kind))
        entry.second->dirty = true;
  }
  // An element found at prepaint that its layout is out of date (a list whose rows got
  // taller, a grid that learned its width): the frame lays it out again before it paints,
  // rendering the cached view around it.
  void relayout() {
    if (!painting.empty()) painting.back()->dirty = true;
    unsettle();
    relayout_pending = true;
    // A frame being drawn lays out again itself, or asks for the next one when it cannot.
    if (!drawing) mark_dirty();
  }
  bool relayout_pending = false;
  // The views walking now asked for another frame (an animation, a refresh, a relayout)
  // or cannot be taken over: the next frame walks them again.
  void unsettle() {
    for (detail::CachedView* view : painting)
      view->unsettle();
  }
  // Whether code running now is the root's own or outside every walk, not a cached view's
  // inside the root.
  bool outside_inner_views() const {
    return (!recording || recording->window_root) &&
           (painting.empty() || painting.back()->window_root);
  }
  // From prepaint: the element being prepainted follows `object`, which code may change
  // between frames without a notify; the views walking now are taken over only while
  // its fingerprint stays.
  void guard_reuse(const void* object, std::uint64_t (*fingerprint)(const void*)) {
    if (!painting.empty())
      painting.back()->guards.push_back({object, fingerprint, fingerprint(object)});
  }
  // The hovered, pressed or drag-over elements changed: the cached views whose layout
  // depended on one that changed render again; true when one does.
  bool pointer_state_changed();
  // The pointer states asked for in this frame before its paint (by render, layout and
  // prepaint), and what they were: the paint follows a new hit test, and only when that
  // answers one of these otherwise must the next frame draw again.
  std::vector<detail::WalkPointerRead> early_pointer_reads;
  // A pointer state asked for while a cached view walks (not while one renders: its
  // layout's reads are `pointer_reads`), kept with that view's prepaint or paint.
  void note_pointer_read(const detail::WalkPointerRead& read) {
    if (recording || painting.empty()) return;
    detail::CachedView& view = *painting.back();
    (in_paint ? view.paint_pointer_reads : view.prepaint_pointer_reads).push_back(read);
  }

  GlobalElementId path_with(const ElementId* key) const {
    GlobalElementId id;
    id.path.reserve(ids.size() + 1);
    id.path = ids;
    if (key) id.path.push_back(*key);
    return id;
  }
};

namespace detail {
// Whether each of these pointer states, asked for by a walk that stood in `groups`, is
// what it was then.
bool pointer_reads_hold(const Window::State& s, const std::vector<WalkPointerRead>& reads,
                        const std::vector<Window::GroupEntry>& groups);

// Marks the entries at these paths visited in this frame.
void stamp_visited(Window::State& s, const std::vector<GlobalElementId>& paths,
                   StateStamps& stamps);
} // namespace detail

} // namespace ui
