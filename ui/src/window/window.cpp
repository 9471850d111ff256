// A window and its frames.
//
// Index:
//   [state]     what a window keeps between and during frames
//   [window]    size, state, closing, the last frame
//   [frame]     draw(): render, layout, prepaint, paint, present
//   [layout]    the layout calls elements make
//   [paint]     the paint state stacks and the primitives
//   [ids]       the id stack, keyed state and element state
//   [elements]  the passes of AnyElement, views
//   [handles]   lookups behind the handles, App's window calls
#include <ui/window.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include <ui/accessibility.hpp>
#include <ui/assets.hpp>
#include <ui/detail/assert.hpp>
#include <ui/detail/frame_reuse.hpp>

#include "elements/row_layout.hpp"
#include "executor/foreground.hpp"
#include "runtime/image_cache.hpp"
#include "log.hpp"
#include "window/window_registry.hpp"
#include "window/window_state.hpp"

namespace ui {

// ---------------------------------------------------------------------------------------
// [state]

namespace {

// The window being drawn on this thread; elements made meanwhile go into its arena.
thread_local Window* g_drawing = nullptr;

// A measure callback given as an Fn, kept in the frame arena for the engine to call.
struct MeasureBox {
  Fn<Size(AvailableSize, Window&, App&)> fn;
  Window* window;
  App* app;
  Size operator()(AvailableSize space) { return fn(space, *window, *app); }
};

} // namespace

// ---------------------------------------------------------------------------------------
// [window]

Window::Window(App& app, WindowId id, std::unique_ptr<PlatformWindow> platform)
    : state_(std::make_unique<State>(app, id, std::move(platform))) {
  state_->window = this;
}

Window::~Window() {
  if (state_->animation) state_->runtime.executor().cancel_timer(*state_->animation);
  // The elements of the last frame may hold entities: let them go while the app stands.
  state_->deferred.clear();
  state_->cached.clear();
  state_->arena.reset();
}

WindowId Window::id() const {
  return state_->id;
}

AnyWindowHandle Window::handle() const {
  return AnyWindowHandle(state_->id);
}

Size Window::viewport_size() const {
  state_->note_window_read(detail::kReadBounds);
  return state_->platform->bounds().size;
}

float Window::scale_factor() const {
  return state_->platform->scale_factor();
}

float Window::rem_size() const {
  return state_->rem;
}

void Window::set_rem_size(float px) {
  if (px == state_->rem) return;
  state_->rem = px;
  state_->reuse_blocked = true;
  refresh();
}

Bounds Window::bounds() const {
  state_->note_window_read(detail::kReadBounds);
  return state_->platform->bounds();
}

WindowBounds Window::window_bounds() const {
  state_->note_window_read(detail::kReadBounds);
  return state_->platform->window_bounds();
}

bool Window::is_maximized() const {
  return window_bounds().state == WindowBounds::State::Maximized;
}

bool Window::is_window_active() const {
  state_->note_window_read(detail::kReadActive);
  return state_->platform->is_active();
}

Appearance Window::appearance() const {
  state_->note_window_read(detail::kReadAppearance);
  return state_->platform->appearance();
}

std::optional<DisplayId> Window::display() const {
  return state_->platform->display();
}

NativeHandle Window::native_handle() const {
  return state_->platform->native_handle();
}

void Window::minimize() {
  state_->platform->minimize();
}

void Window::zoom() {
  state_->platform->zoom();
}

void Window::restore() {
  state_->platform->restore();
}

void Window::activate() {
  state_->platform->activate();
}

bool Window::set_always_on_top(bool on_top) {
  return state_->platform->set_always_on_top(on_top);
}

void Window::set_title(std::string_view title) {
  if (state_->title && *state_->title == title) return;
  state_->title = std::string(title);
  state_->platform->set_title(title);
}

void Window::request_close() {
  state_->close_requested();
}

void Window::on_should_close(Fn<bool(Window&, App&)> hook) {
  state_->should_close = std::move(hook);
}

void Window::remove() {
  if (state_->closing) return;
  state_->runtime.windows().remove(*this, state_->app);
}

void Window::refresh() {
  // Asked from inside a walk, the view walking now is walked again. Asked from outside
  // one (a timer, a loaded image, a toast), nothing says which view's drawing went stale,
  // so the next frame walks every tree.
  if (state_->painting.empty()) state_->reuse_blocked = true;
  // The views around it are taken over with it walking in their output.
  if (!state_->painting.empty()) state_->painting.back()->unsettle();
  // The root renders again unless a cached view inside it asked, whose own code it is.
  if (state_->outside_inner_views()) state_->root_stale = true;
  state_->mark_dirty();
}

void detail::set_frame_reuse(Window& window, bool on) {
  window.state().reuse_enabled = on;
}

void Window::relayout() {
  state_->relayout();
}

void Window::request_animation_frame() {
  State& s = *state_;
  // A cached view that animates renders again in the next frame, in its place: one that
  // renders inside another's walk (a list's row) leaves that walk settled. One that asks
  // while it paints is walked again, in the output of the views around it.
  if (s.recording) {
    s.recording->animating = true;
  } else if (!s.painting.empty()) {
    s.painting.back()->unsettled = true;
    // Asked while it paints, a frame that changes nothing else may paint it alone.
    if (!s.in_paint) s.painting.back()->unsettled_otherwise = true;
    // Asked by the root's own elements while they paint, it renders again, as it did in
    // every frame: an element may turn by the time at render and ask for frames from its
    // paint (a spinner).
    if (s.painting.back()->window_root) s.painting.back()->animating = true;
  } else {
    // Asked outside every view's render and walk (a timer): the root is walked.
    s.root_unsettled = true;
  }
  if (s.animation_requested) return;
  s.animation_requested = true;
  const Duration wait =
      std::max(Duration::zero(), s.last_frame_at + kFrameInterval - s.runtime.now());
  // Asked while a frame is drawn, the wait counts from when that frame is shown.
  if (s.drawing) {
    s.animation_wait = wait;
    return;
  }
  s.arm_animation(wait);
}

void Window::State::arm_animation(Duration wait) {
  // A timer of the loop's own, not a task: one is asked for in every animated frame.
  animation = runtime.executor().add_callback(runtime.now() + wait, [id = id](App& app) {
    if (Window* window = detail::live_window(app, id)) {
      window->state().animation = std::nullopt;
      window->state().animation_requested = false;
      window->state().held = false;
      window->state().mark_dirty();
    }
  });
}

Instant Window::frame_time() const {
  return state_->last_frame_at;
}

bool Window::is_drawing() const {
  return state_->drawing;
}

void Window::on_next_frame(Fn<void(Window&, App&)> callback) {
  state_->next_frame.push_back(std::move(callback));
  refresh();
}

EntityId Window::current_view() const {
  return state_->views.empty() ? EntityId{} : state_->views.back();
}

std::uint64_t Window::frames_drawn() const {
  return state_->draws;
}

bool Window::frame_pending() const {
  return state_->dirty;
}

const Scene& Window::last_scene() const {
  return state_->scene;
}

namespace {
const std::unordered_map<GlobalElementId, Bounds>& bounds_map(const Window::State& s) {
  if (!s.bounds_map) {
    s.bounds_map.emplace();
    for (const auto& [id, bounds] : s.bounds)
      (*s.bounds_map)[id] = bounds;
  }
  return *s.bounds_map;
}
} // namespace

std::optional<Bounds> Window::debug_bounds(std::string_view id) const {
  std::vector<const std::pair<const GlobalElementId, Bounds>*> found;
  for (const auto& entry : bounds_map(*state_)) {
    if (!entry.first.path.empty() && entry.first.last().to_string() == id) found.push_back(&entry);
  }
  if (found.empty()) return std::nullopt;
  if (found.size() > 1) {
    std::string paths;
    for (const auto* entry : found)
      paths += "\n  " + entry->first.to_string();
    detail::fatal(fmt::format("element id \"{}\" is ambiguous; it ends these paths:{}", id, paths));
  }
  return found.front()->second;
}

std::optional<Bounds> Window::debug_bounds(const GlobalElementId& id) const {
  const auto& map = bounds_map(*state_);
  auto it = map.find(id);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

std::vector<std::pair<GlobalElementId, Bounds>> Window::debug_elements() const {
  const auto& map = bounds_map(*state_);
  return {map.begin(), map.end()};
}

const AccessibilityTree& Window::accessibility_tree() const {
  return state_->accessibility;
}

std::span<const Hitbox> Window::hitboxes() const {
  return state_->hitboxes;
}

bool Window::is_window_drag_area(HitboxId id) const {
  const State& s = *state_;
  for (std::size_t i = 0; i < s.hitboxes.size(); ++i) {
    if (s.hitboxes[i].id == id) return s.drag_areas[i];
  }
  return false;
}

PlatformWindow& Window::platform_window() const {
  return *state_->platform;
}

Hitbox Window::insert_hitbox(const Bounds& bounds, HitboxBehavior behavior) {
  State& s = *state_;
  if (!s.drawing)
    detail::fatal("insert_hitbox() outside a frame: hitboxes are inserted in prepaint");
  // Inside an invisible element nothing takes the pointer: the hitbox is never hit. It
  // takes no id either, since a frame's ids index its list of hitboxes.
  if (s.input.hidden_depth > 0) return Hitbox{HitboxId{0}, Bounds{}, behavior};
  Hitbox hitbox{HitboxId{++s.next_hitbox}, bounds.intersect(content_mask().bounds), behavior};
  detail::note_hitbox(s, hitbox);
  return hitbox;
}

void Window::set_window_drag_area(const Hitbox& hitbox) {
  State& s = *state_;
  // Usually the hitbox just inserted: look from the end.
  const std::vector<Hitbox>& hitboxes = detail::hitbox_list(s);
  for (std::size_t i = detail::hitbox_count(s); i-- > 0;) {
    if (hitboxes[i].id == hitbox.id) {
      detail::drag_area_list(s)[i] = true;
      return;
    }
  }
}

void Window::State::defer_changes() {
  if (changes_deferred) return;
  changes_deferred = true;
  runtime.defer([id = id](App& app) {
    if (Window* window = detail::live_window(app, id)) window->state().tell_changes();
  });
}

void Window::State::tell_changes() {
  changes_deferred = false;
  const bool bounds = std::exchange(bounds_pending, false);
  const bool activation = std::exchange(activation_pending, false);
  const bool appearance = std::exchange(appearance_pending, false);
  if (bounds) bounds_observers.emit(0, nullptr, *window, app);
  if (activation) activation_observers.emit(0, nullptr, *window, app);
  if (appearance) appearance_observers.emit(0, nullptr, *window, app);
}

namespace detail {
Subscription observe_window_change(Window& window, WindowChange change,
                                   Fn<void(Window&, App&)> callback) {
  Window::State& s = window.state();
  Window::State::Observers* set = &s.bounds_observers;
  if (change == WindowChange::Activation) set = &s.activation_observers;
  if (change == WindowChange::Appearance) set = &s.appearance_observers;
  std::uint64_t id = set->insert(0, nullptr, std::move(callback));
  return Subscription(s.alive, [set, id] { set->remove(id); });
}
} // namespace detail

// ---------------------------------------------------------------------------------------
// [frame]

namespace detail {
FrameArena* current_frame_arena() {
  return g_drawing ? g_drawing->state().arena_now : nullptr;
}

void note_scroll_read(const ScrollState* state) {
  if (!g_drawing) return;
  CachedView* view = g_drawing->state().recording;
  if (view && std::find(view->scroll_reads.begin(), view->scroll_reads.end(), state) ==
                  view->scroll_reads.end())
    view->scroll_reads.push_back(state);
}
} // namespace detail

namespace {
// The client-decoration hit test reads a copy of the last frame's hitboxes.
void push_hit_regions(Window::State& s) {
  std::vector<HitRegion> regions;
  regions.reserve(s.hitboxes.size());
  for (std::size_t i = 0; i < s.hitboxes.size(); ++i)
    regions.push_back(HitRegion{s.hitboxes[i].bounds, s.drag_areas[i]});
  if (regions == s.pushed_regions) return;
  s.pushed_regions = regions;
  s.platform->set_hit_regions(std::move(regions));
}
} // namespace

// The root. The window's root view is kept as a cached view is: while it is clean and
// nothing it read notified, frames do not render it again; they lay out and walk its
// kept tree, and take its output over when everything inside is settled (see "Reuse").
// Its box is the viewport, and its kept tree stands in a column the viewport's size, as
// the root always stood in the window: full width, its content's height unless it asks
// for more, and percentages of the viewport resolve. It renders again after a refresh
// asked outside the cached views inside it (code that changed state it read with no
// notify: a toast, a focus, a rem size), after an animation frame its own elements asked
// for, and when the viewport's size changes; it walks after input, a window change and
// an animation frame asked from outside a walk.
namespace {

detail::CachedView& cached_view_at(Window::State& s, const GlobalElementId& path,
                                   const AnyView& view);

// Where the root's record is, brought up to date with what happened since the last frame.
void prepare_root(Window::State& s, Size viewport) {
  const AnyView& view = *s.root;
  detail::CachedView& c =
      cached_view_at(s, GlobalElementId{{ElementId::view(view.entity_id())}}, view);
  c.window_root = true;
  if (std::exchange(s.root_stale, false) || (c.rendered_size && *c.rendered_size != viewport))
    c.dirty = true;
  if (std::exchange(s.root_unsettled, false)) c.unsettled = true;
}

AnyElement root_element(const AnyView& view) {
  return into_any_element(AnyView(view).cached(style().size_full()));
}

// The column the root's kept tree stands in, in the root's own engine.
LayoutId stand_in_frame(Window& window, LayoutId root) {
  LayoutStyle frame;
  frame.flex_direction = FlexDirection::Column;
  frame.width = relative(1);
  frame.height = relative(1);
  return window.request_layout(frame, std::span(&root, 1));
}

// Whether the keyed or element state entry at this slot goes, not visited in this frame;
// its slot is taken again by a later entry.
bool drop_state(Window::State& s, std::uint32_t slot) {
  if (s.state_stamps[slot] == s.frame) return false;
  s.free_state_slots.push_back(slot);
  return true;
}

} // namespace

namespace {
bool paint_again(Window& window, App& app);

// The stacks a frame's walks begin with: the window's own arena and layout engine, the
// viewport's mask, no offset, full opacity, the default text style.
void start_stacks(Window::State& s, Size viewport) {
  s.arena_now = &s.arena;
  s.engine_now = 0;
  s.recording = nullptr;
  s.painting.clear();
  s.text_styles.assign(1, TextStyle{});
  s.ids.clear();
  s.masks.assign(1, ContentMask{Bounds{{0, 0}, viewport}, std::nullopt});
  s.offsets.assign(1, Point{});
  s.opacities.assign(1, 1.0f);
  s.views.clear();
}
} // namespace

void Window::draw() {
  State& s = *state_;
  UI_ASSERT_MAIN_THREAD(s.runtime);
  // Effects queued by the frame (entities made in render, notifies) flush after it.
  detail::UpdateScope scope(s.runtime);
  detail::CreatingWindow creating(s.app, *this);
  s.dirty = false;
  s.held = false;
  s.drawing = true;
  s.last_frame_at = s.runtime.now(); // animation frames requested from now on follow this one
  // A frame drawn before the animation frame asked for (after input, or a notify) serves
  // the animations: those still running ask again in it, and their next frame follows
  // this one instead of coming a few milliseconds after it.
  if (s.animation) {
    s.runtime.executor().cancel_timer(*s.animation);
    s.animation.reset();
    s.animation_requested = false;
  }
  ++s.draws;
  {
    Window* outer = std::exchange(g_drawing, this);
    const bool repainted = paint_again(*this, s.app);
    g_drawing = outer;
    if (repainted) {
      s.drawing = false;
      s.platform->present_kept(s.next_scene, s.scene);
      if (s.animation_wait) s.arm_animation(*std::exchange(s.animation_wait, std::nullopt));
      return;
    }
  }
  ++s.frame;
  s.states_visited = 0;
  s.views_visited = 0;
  s.views_rendered = false;
  Window* outer = std::exchange(g_drawing, this);
  const Size viewport = viewport_size();
  // Whether clean cached views may take over their last output (see "Reuse" below).
  s.reuse_paint = s.reuse_enabled && !s.reuse_blocked;
  const bool reuse = s.reuse_paint;
  s.reuse_blocked = false;
  s.input.place.last_id = s.next_hitbox; // ids above it are this frame's
  if (s.root) prepare_root(s, viewport);

  // An element that finds at prepaint that its layout is out of date (a grid that learns
  // its width, rows that grew) has the frame rendered and laid out once more before
  // anything is painted: a new page shows its content in its first frame, not a blank
  // that the next frame fills in. A second miss waits for the next frame.
  AnyElement root;
  for (int pass = 0;; ++pass) {
    s.relayout_pending = false;
    // The previous pass's or frame's elements go now, not earlier: their closures served
    // until now.
    root = AnyElement();
    s.deferred.clear();
    s.arena.reset();
    s.layout.clear();
    start_stacks(s, viewport);

    s.reads.clear();
    s.early_pointer_reads.clear();
    s.runtime.set_read_recorder(&s.reads);

    // Painted over the frame before last (only the paint below writes to it): what
    // stayed the same is written over itself.
    s.next_scene.restart();
    s.next_same_runs.clear();
    s.next_accessibility.clear();
    s.accessible_parents.clear();
    // The first pass of a frame that may take views over writes over the last frame's
    // lists (see "In place"); a pass again starts from them as they were.
    detail::begin_frame_input(s, reuse && pass == 0);

    if (s.root) {
      root = root_element(*s.root);
      LayoutId root_id = root.request_layout(*this, s.app);
      // The root's box fills the viewport; its tree stands in the column a kept root
      // stands in (see "The root").
      LayoutStyle frame;
      frame.flex_direction = FlexDirection::Column;
      frame.width = px(viewport.width);
      frame.height = px(viewport.height);
      LayoutId frame_id = s.layout.request_layout(frame, std::span(&root_id, 1));
      s.layout.compute_layout(
          frame_id,
          {AvailableSpace::definite(viewport.width), AvailableSpace::definite(viewport.height)},
          s.rem);
      s.deferred.layout(*this, s.app, viewport, s.rem);
      s.reuse_paint = reuse;
      root.prepaint(*this, s.app);
      s.deferred.prepaint(*this, s.app);
    }
    if (!s.relayout_pending || pass == 1) break;
  }
  // The pointer is tested against this frame's hitboxes before paint, so paint-time
  // state styles and listeners see where it is now.
  detail::prepainted_input(s);
  // Where the pointer finds other elements than before, the views whose walks asked for
  // the state of one that changed walk again (see "Reuse").
  s.in_paint = true;
  if (root) {
    root.paint(*this, s.app);
    s.deferred.paint(*this, s.app);
  }
  s.in_paint = false;
  // Still out of date after the second layout, or found so at paint: the next frame.
  if (s.relayout_pending) s.mark_dirty();

  s.runtime.set_read_recorder(nullptr);
  g_drawing = outer;
  // Cached views left out of this frame go with their trees.
  bool dropped = false;
  for (auto it = s.cached.begin(); s.views_visited != s.cached.size() && it != s.cached.end();) {
    if (it->second->visited != s.frame) {
      s.engines[it->second->slot] = nullptr;
      s.free_engines.push_back(it->second->slot);
      it = s.cached.erase(it);
      dropped = true;
      continue;
    }
    ++it;
  }
  // The frame's reads and those of the kept views' renders, as if they had rendered. A
  // frame that read what the last one did and kept the same renders depends on the same.
  if (dropped || s.views_rendered || s.reads != s.dependency_reads) {
    s.dependencies.clear();
    s.dependencies.insert(s.reads.begin(), s.reads.end());
    for (const auto& entry : s.cached)
      s.dependencies.insert(entry.second->read_log.begin(), entry.second->read_log.end());
    std::swap(s.reads, s.dependency_reads);
  }
  if (dropped) {
    // A kept view may still name a dropped one it reached in an older walk.
    std::unordered_set<const detail::CachedView*> kept;
    for (const auto& entry : s.cached)
      kept.insert(entry.second.get());
    for (const auto& entry : s.cached) {
      std::erase_if(entry.second->walk_children, [&](auto* c) { return !kept.contains(c); });
      std::erase_if(entry.second->children, [&](auto* c) { return !kept.contains(c); });
      if (!kept.contains(entry.second->parent)) entry.second->parent = nullptr;
    }
  }
  s.next_scene.trim();
  std::swap(s.scene, s.next_scene);
  std::swap(s.same_runs, s.next_same_runs);
  s.bounds_map.reset();
  std::swap(s.accessibility, s.next_accessibility);
  detail::finish_frame_input(s);
  s.sprites.finish_frame();
  // Keyed state that this frame did not visit is dropped; its entities are released and
  // destroyed when the frame's effects flush.
  if (s.states_visited != s.keyed.size() + s.element_states.size()) {
    const std::size_t dropped_states =
        std::erase_if(s.keyed, [&](const auto& entry) { return drop_state(s, entry.second.slot); }) +
        std::erase_if(s.element_states,
                      [&](const auto& entry) { return drop_state(s, entry.second.slot); });
    if (dropped_states > 0) ++s.keyed_epoch;
  }
  s.drawing = false;
  // Both scenes stay as they are until the next frame begins: the platform draws their
  // difference now and `scene` again if its window loses the contents.
  s.platform->present_kept(s.next_scene, s.scene);
  push_hit_regions(s);
  detail::after_frame_input(s);
  if (s.animation_wait) s.arm_animation(*std::exchange(s.animation_wait, std::nullopt));

  std::vector<Fn<void(Window&, App&)>> callbacks;
  callbacks.swap(s.next_frame);
  for (Fn<void(Window&, App&)>& callback : callbacks)
    callback(*this, s.app);
}

// ---------------------------------------------------------------------------------------
// [layout]

// Nodes go into the engine of the tree being built (the window's, or a cached view's)
// and carry its tag, so that later calls find them in the right one.

LayoutId Window::request_layout(const Style& style, std::span<const LayoutId> children) {
  return request_layout(style.layout, children);
}

LayoutId Window::request_layout(const LayoutStyle& style, std::span<const LayoutId> children) {
  State& s = *state_;
  LayoutId id = s.engines[s.engine_now]->request_layout(style, children);
  id.engine = s.engine_now;
  return id;
}

LayoutId Window::request_measured_layout(const Style& style,
                                         Fn<Size(AvailableSize, Window&, App&)> measure) {
  MeasureBox* box =
      state_->arena_now->make<MeasureBox>(MeasureBox{std::move(measure), this, &state_->app});
  return request_measured_layout(style.layout, MeasureFn(*box), std::nullopt);
}

LayoutId Window::request_measured_layout(const LayoutStyle& style, MeasureFn measure,
                                         std::optional<float> baseline) {
  State& s = *state_;
  LayoutId id = s.engines[s.engine_now]->request_measured_layout(style, measure, baseline);
  id.engine = s.engine_now;
  return id;
}

Bounds Window::layout_bounds(LayoutId id) const {
  Bounds b = state_->engine(id).bounds(id);
  b.origin = b.origin + element_offset();
  return b;
}

// ---------------------------------------------------------------------------------------
// [paint]

TextSystem& Window::text_system() const {
  return state_->runtime.text_system();
}

TextStyle Window::text_style() const {
  return state_->text_styles.empty() ? TextStyle{} : state_->text_styles.back();
}

void Window::push_text_style(const TextStyleRefinement& refinement) {
  State& s = *state_;
  TextStyle base = s.text_styles.empty() ? TextStyle{} : s.text_styles.back();
  s.text_styles.push_back(refined(base, refinement, s.rem));
}

void Window::pop_text_style() {
  state_->text_styles.pop_back();
}

ContentMask Window::content_mask() const {
  if (state_->masks.empty()) return ContentMask{Bounds{{0, 0}, viewport_size()}, std::nullopt};
  return state_->masks.back();
}

void Window::push_content_mask(const ContentMask& mask) {
  ContentMask current = content_mask();
  ContentMask next{current.bounds.intersect(mask.bounds), current.rounded};
  // The innermost rounded clip wins; its corners sit on the intersection.
  if (mask.rounded) next.rounded = mask.rounded;
  state_->masks.push_back(next);
}

void Window::pop_content_mask() {
  state_->masks.pop_back();
}

Point Window::element_offset() const {
  return state_->offsets.empty() ? Point{} : state_->offsets.back();
}

void Window::push_element_offset(Point offset) {
  state_->offsets.push_back(element_offset() + offset);
}

void Window::pop_element_offset() {
  state_->offsets.pop_back();
}

float Window::element_opacity() const {
  return state_->opacities.empty() ? 1.0f : state_->opacities.back();
}

void Window::push_element_opacity(float factor) {
  state_->opacities.push_back(element_opacity() * std::clamp(factor, 0.0f, 1.0f));
}

void Window::pop_element_opacity() {
  state_->opacities.pop_back();
}

void Window::paint_quad(const PaintQuad& quad) {
  const float scale = scale_factor();
  PaintQuad snapped = quad;
  const float left = round_to_device(quad.bounds.left(), scale);
  const float top = round_to_device(quad.bounds.top(), scale);
  const float right = round_to_device(quad.bounds.right(), scale);
  const float bottom = round_to_device(quad.bounds.bottom(), scale);
  snapped.bounds =
      Bounds{{left, top}, {std::max(0.0f, right - left), std::max(0.0f, bottom - top)}};
  state_->next_scene.insert(Quad::from(snapped, content_mask(), element_opacity()));
}

void Window::paint_shadows(const Bounds& bounds, const Corners<float>& radii,
                           std::span<const BoxShadow> shadows) {
  // The first shadow of a list is on top, as in CSS, so it is painted last.
  for (auto it = shadows.rbegin(); it != shadows.rend(); ++it) {
    state_->next_scene.insert(Shadow::from(bounds, radii, *it, content_mask(), element_opacity()));
  }
}

void Window::paint_underline(Point origin, float width, float thickness, Hsla color) {
  state_->next_scene.insert(
      Underline{origin, width, thickness, color.opacity(element_opacity()), content_mask()});
}

void Window::paint_text(const ShapedLine& line, Point origin, float line_height) {
  paint_line(line, origin, line_height, nullptr);
}

void Window::paint_text(const ShapedLine& line, Point origin, float line_height,
                        PaintedGlyphs& kept) {
  paint_line(line, origin, line_height, &kept);
}

void Window::paint_line(const ShapedLine& line, Point origin, float line_height,
                        PaintedGlyphs* kept) {
  State& s = *state_;
  TextSystem& system = text_system();
  const float baseline = origin.y + line.baseline_in(line_height);
  const std::string_view text = line.text();
  const float opacity = element_opacity();
  const ContentMask mask = content_mask();
  std::vector<std::uint32_t> records; // the scene's text run for each of the line's runs
  std::vector<Hsla> colors;
  size_t offset = 0;
  for (const TextRun& run : line.text_runs()) {
    const size_t end = std::min(text.size(), offset + run.len);
    const float x0 = line.x_for_index(offset);
    FontId font = system.resolve_font(run.font);
    Hsla color = run.color.opacity(opacity);
    std::string_view shown = text.substr(offset, end - offset);
    // A wrapped line keeps the spaces it broke after; the scene records what shows.
    if (end == text.size()) {
      while (!shown.empty() && (shown.back() == ' ' || shown.back() == '\t'))
        shown.remove_suffix(1);
    }
    records.push_back(s.next_scene.insert_text_run(shown, system.face_family(font),
                                                   SceneTextRun{
                                                       .font_weight = run.font.weight.value,
                                                       .font_size = line.font_size(),
                                                       .color = color,
                                                       .origin = {origin.x + x0, baseline},
                                                   }));
    colors.push_back(color);
    offset = end;
  }
  if (records.empty()) return;

  GlyphRasterizer& rasterizer = system.glyph_rasterizer();
  const float scale = scale_factor();
  const bool real = system.mode() == TextMode::Real;
  if (kept && (kept->line_.runs().data() != line.runs().data() || kept->scale_ != scale)) {
    std::size_t glyphs = 0;
    for (const ShapedRun& run : line.runs())
      glyphs += run.glyphs.size();
    kept->line_ = line;
    kept->scale_ = scale;
    kept->glyphs_.assign(glyphs, {});
  }
  std::size_t at = 0; // the glyph's place in the line, for `kept`
  for (const ShapedRun& run : line.runs()) {
    const size_t r = std::min<size_t>(run.run, records.size() - 1);
    if (real && system.is_color_face(run.face)) {
      // A colour glyph keeps its own colours but takes the text's alpha: a text drawn
      // see-through (a marquee's place-holding copy, a dimmed row) hides its emoji too.
      const auto& text_runs = line.text_runs();
      const float alpha =
          text_runs.empty() ? 1.0f : text_runs[std::min(r, text_runs.size() - 1)].color.a;
      if (alpha > 0) {
        with_element_opacity(alpha, [&] {
          paint_color_glyphs(run, line.font_size(), {origin.x, baseline});
        });
      }
      at += run.glyphs.size();
      continue;
    }
    const float reach = 2 * line.font_size();
    // A kept line may place the glyphs about to slide into view as well.
    const float ahead = kept ? kept->ahead_ : 0.0f;
    const Bounds near{mask.bounds.origin,
                      {mask.bounds.size.width + ahead, mask.bounds.size.height}};
    for (const ShapedGlyph& glyph : run.glyphs) {
      PaintedGlyphs::Glyph* known = kept ? &kept->glyphs_[at] : nullptr;
      ++at;
      if (real && glyph.id == 0 && glyph.index < text.size() &&
          static_cast<unsigned char>(text[glyph.index]) >= 0x20) {
        // No installed font holds the character: a box shows that something is there,
        // the same in every font, rather than a font's own mark or nothing.
        const float em = line.font_size();
        const float width = std::max(glyph.advance - 0.2f * em, 0.3f * em);
        const float line_width = std::max(1.0f / scale, std::round(0.06f * em * scale) / scale);
        PaintQuad box;
        box.bounds = Bounds{{origin.x + glyph.x + 0.1f * em, baseline - 0.7f * em}, {width, 0.7f * em}};
        box.border_widths = Edges<float>::all(line_width);
        box.border_color = colors[r];
        paint_quad(box);
        continue;
      }
      // Far to the side of the mask (the hidden part of a scrolling title): no ink of it
      // can show, so its raster is not looked up. Ink stays well within two ems of the pen.
      const float pen = origin.x + glyph.x;
      if (pen - reach > near.right() || pen + glyph.advance + reach < near.left()) continue;
      const Point at_pen{origin.x + glyph.x, baseline + glyph.y};
      // Placed as the sprite cache places a raster: the pen on a quarter of a device
      // pixel, the raster's corner whole device pixels from it.
      const float quarters = std::round(at_pen.x * scale * kGlyphSubpixelVariants);
      const float pen_x = std::floor(quarters / kGlyphSubpixelVariants);
      const auto subpixel = static_cast<std::uint8_t>(quarters - pen_x * kGlyphSubpixelVariants);
      const float pen_y = std::round(at_pen.y * scale);
      if (known && known->known && known->subpixel == subpixel) {
        if (!known->raster) continue; // no ink
        const Bounds bounds{{(pen_x + known->left) / scale, (pen_y - known->top) / scale},
                            {known->width / scale, known->height / scale}};
        if (bounds.intersect(near).is_empty()) continue;
        s.next_scene.insert_glyph(bounds, colors[r], mask, known->raster, records[r]);
        continue;
      }
      Result<std::optional<MonochromeSprite>> sprite = s.sprites.glyph(
          rasterizer, run.face, glyph.id, line.font_size(), at_pen, colors[r], mask, scale);
      if (known && sprite) {
        *known = {};
        known->known = true;
        known->subpixel = subpixel;
        if (*sprite) {
          known->raster = (*sprite)->raster;
          known->left = std::round((*sprite)->bounds.origin.x * scale) - pen_x;
          known->top = pen_y - std::round((*sprite)->bounds.origin.y * scale);
          known->width = static_cast<float>(known->raster->width());
          known->height = static_cast<float>(known->raster->height());
        }
      }
      if (!sprite) {
        // One glyph that cannot be drawn leaves the rest of the text readable.
        const std::uint64_t failed = std::uint64_t{run.face} << 32 | glyph.id;
        if (s.failed_glyphs.insert(failed).second)
          UI_LOG_WARN("cannot draw a glyph of {}: {}", system.face_info(run.face).family,
                      sprite.error().full_text());
        continue;
      }
      if (!*sprite) continue; // no ink
      // Wholly clipped (scrolled away, cut off): nothing of it can show.
      if ((*sprite)->bounds.intersect(near).is_empty()) continue;
      (*sprite)->text_run = records[r];
      s.next_scene.insert(std::move(**sprite));
    }
  }
}

void Window::paint_color_glyphs(const ShapedRun& run, float font_size, Point pen) {
  State& s = *state_;
  GlyphRasterizer& rasterizer = text_system().glyph_rasterizer();
  const float scale = scale_factor();
  const float device_size = font_size * scale;
  constexpr std::size_t kColorGlyphLimit = 512;
  for (const ShapedGlyph& glyph : run.glyphs) {
    std::string key = fmt::format("{}:{}:{}", run.face, glyph.id, device_size);
    auto it = s.color_glyphs.find(key);
    if (it == s.color_glyphs.end()) {
      const GlyphKey raster{run.face, glyph.id, device_size, 0};
      Result<GlyphBitmap> bitmap = rasterizer.rasterize_glyph(raster);
      if (!bitmap) {
        const std::uint64_t failed = std::uint64_t{run.face} << 32 | glyph.id;
        if (s.failed_glyphs.insert(failed).second)
          UI_LOG_WARN("cannot draw a glyph of {}: {}", text_system().face_info(run.face).family,
                      bitmap.error().full_text());
        continue;
      }
      if (s.color_glyphs.size() >= kColorGlyphLimit) s.color_glyphs.clear();
      State::ColorGlyph entry;
      if (!bitmap->bgra.empty()) {
        entry.image = RenderImage::from_bgra(bitmap->width, bitmap->height, std::move(bitmap->bgra));
        entry.left = static_cast<float>(bitmap->left);
        entry.top = static_cast<float>(bitmap->top);
        entry.width = static_cast<float>(bitmap->width);
        entry.height = static_cast<float>(bitmap->height);
      }
      it = s.color_glyphs.emplace(std::move(key), std::move(entry)).first;
    }
    const State::ColorGlyph& g = it->second;
    if (!g.image) continue;
    // Whole device pixels, so the picture is not resampled again.
    const float x = std::round((pen.x + glyph.x) * scale + g.left) / scale;
    const float y = std::round((pen.y + glyph.y) * scale - g.top) / scale;
    const Bounds bounds{{x, y}, {g.width / scale, g.height / scale}};
    if (bounds.intersect(content_mask().bounds).is_empty()) continue;
    (void)paint_image(bounds, Corners<float>{}, g.image);
  }
}

Result<void> Window::paint_path(const Path& path, Hsla color) {
  State& s = *state_;
  Result<std::optional<PathSprite>> sprite =
      s.sprites.path(path, color.opacity(element_opacity()), content_mask(), scale_factor());
  if (!sprite) return tl::unexpected(std::move(sprite.error()));
  if (*sprite) s.next_scene.insert(std::move(**sprite));
  return {};
}

Result<void> Window::paint_svg(const Bounds& bounds, std::string_view asset_path,
                               Transformation transformation, Hsla color) {
  State& s = *state_;
  Result<std::optional<MonochromeSprite>> sprite =
      s.sprites.svg(s.app.asset_source(), asset_path, bounds, transformation,
                    color.opacity(element_opacity()), content_mask(), scale_factor());
  if (!sprite) return tl::unexpected(std::move(sprite.error()));
  if (*sprite) s.next_scene.insert(std::move(**sprite));
  return {};
}

Result<void> Window::paint_image(const Bounds& bounds, const Corners<float>& radii,
                                 const std::shared_ptr<const RenderImage>& image, std::size_t frame,
                                 bool grayscale) {
  if (!image) return tl::unexpected(Error::paint("no image"));
  if (frame >= image->frame_count()) {
    return tl::unexpected(Error::paint(fmt::format("image {} has {} frames, not {}", image->id(),
                                                   image->frame_count(), frame + 1)));
  }
  state_->next_scene.insert(PolychromeSprite{
      .bounds = bounds,
      .corner_radii = radii,
      .content_mask = content_mask(),
      .image = image,
      .frame = frame,
      .grayscale = grayscale,
      .opacity = element_opacity(),
  });
  return {};
}

Result<void> Window::paint_image(const Bounds& bounds, const Corners<float>& radii,
                                 const std::shared_ptr<const EncodedImage>& image, bool grayscale) {
  if (!image) return tl::unexpected(Error::paint("no image"));
  Result<std::shared_ptr<const RenderImage>> decoded =
      detail::decoded_image(state_->app, *this, image);
  if (!decoded) return tl::unexpected(std::move(decoded.error()));
  if (!*decoded) return {}; // still decoding, or failed before
  return paint_image(bounds, radii, *decoded, 0, grayscale);
}

void Window::drop_image(const std::shared_ptr<const RenderImage>& image) {
  // The platform's renderer frees it after its next draw: the one presenting the frame
  // under way, if there is one, which may still show it.
  if (image) state_->platform->drop_image(image->id());
}

// ---------------------------------------------------------------------------------------
// [ids]

void Window::push_id(const ElementId& id) {
  state_->ids.push_back(id);
}

void Window::pop_id() {
  state_->ids.pop_back();
}

GlobalElementId Window::global_id(const ElementId& key) const {
  return state_->path_with(&key);
}

GlobalElementId Window::current_global_id() const {
  return state_->path_with(nullptr);
}

std::size_t Window::current_global_id_hash() const {
  return GlobalElementId::hash_of(state_->ids);
}

void Window::record_bounds(const Bounds& bounds) {
  detail::add_bounds(*state_, {current_global_id(), bounds});
}

const AnyEntity* Window::find_keyed_state(const GlobalElementId& path, const std::type_info& type) {
  State& s = *state_;
  auto it = s.keyed.find(path);
  if (it == s.keyed.end()) return nullptr;
  if (it->second.entity.type() != type) {
    detail::fatal(fmt::format("keyed state at \"{}\" holds {}, and {} was asked for; give "
                              "different state types different keys",
                              path.to_string(), it->second.entity.type_name(),
                              detail::type_name(type)));
  }
  s.visit_state(it->second.slot);
  s.runtime.record_read(it->second.entity.id().value);
  if (s.recording) s.recording->keyed.push_back(path);
  else if (!s.painting.empty()) s.painting.back()->walk_keyed.push_back(path);
  return &it->second.entity;
}

void Window::store_keyed_state(GlobalElementId path, AnyEntity entity) {
  State& s = *state_;
  s.runtime.record_read(entity.id().value);
  if (s.recording) s.recording->keyed.push_back(path);
  else if (!s.painting.empty()) s.painting.back()->walk_keyed.push_back(path);
  auto it = s.keyed.find(path);
  if (it == s.keyed.end())
    it = s.keyed.emplace(std::move(path), State::Keyed{std::move(entity), s.new_state_slot()}).first;
  else
    it->second.entity = std::move(entity);
  s.visit_state(it->second.slot);
}

std::unique_ptr<detail::StateBox> Window::take_element_state(const GlobalElementId& path,
                                                             const std::type_info& type) {
  auto it = state_->element_states.find(path);
  if (it == state_->element_states.end() || !it->second.box) return nullptr;
  if (it->second.box->type() != type) {
    detail::fatal(fmt::format("element state at \"{}\" holds {}, and {} was asked for",
                              path.to_string(), detail::type_name(it->second.box->type()),
                              detail::type_name(type)));
  }
  return std::move(it->second.box);
}

void Window::put_element_state(GlobalElementId path, std::unique_ptr<detail::StateBox> box) {
  if (state_->recording) state_->recording->keyed.push_back(path);
  else if (!state_->painting.empty()) state_->painting.back()->walk_keyed.push_back(path);
  auto [it, added] = state_->element_states.try_emplace(std::move(path));
  if (added) it->second.slot = state_->new_state_slot();
  it->second.box = std::move(box);
  state_->visit_state(it->second.slot);
}

void Window::begin_accessible(const AccessibilityProperties& properties, const Bounds& bounds) {
  State& s = *state_;
  AccessibilityNode node;
  node.role = properties.role.value_or(Role::Button);
  node.label = properties.label;
  node.bounds = bounds;
  node.selected = properties.selected;
  node.disabled = properties.disabled;
  node.toggled = properties.toggled;
  node.position_in_set = properties.position_in_set;
  node.value = properties.value;
  if (!s.accessible_parents.empty()) node.parent = s.accessible_parents.back();
  std::size_t index = s.next_accessibility.add(std::move(node));
  s.accessible_parents.push_back(index);
}

void Window::end_accessible() {
  state_->accessible_parents.pop_back();
}

std::vector<std::size_t> AccessibilityTree::roots() const {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < nodes_.size(); ++i)
    if (!nodes_[i].parent) out.push_back(i);
  return out;
}

const AccessibilityNode* AccessibilityTree::find(std::string_view label) const {
  for (const AccessibilityNode& node : nodes_)
    if (node.label == label) return &node;
  return nullptr;
}

std::size_t AccessibilityTree::add(AccessibilityNode node) {
  std::size_t index = nodes_.size();
  if (node.parent) nodes_[*node.parent].children.push_back(index);
  nodes_.push_back(std::move(node));
  return index;
}

void Window::begin_view(EntityId view) {
  state_->views.push_back(view);
}

void Window::end_view() {
  state_->views.pop_back();
}

// ---------------------------------------------------------------------------------------
// [elements]

void Element::prepaint(const Bounds&, Window&, App&) {}
void Element::paint(const Bounds&, Window&, App&) {}

LayoutId AnyElement::request_layout(Window& window, App& app) {
  Element& e = *element_;
  std::optional<ElementId> id = e.id();
  e.layout_id_ = window.with_optional_id(id, [&] { return e.request_layout(window, app); });
  e.laid_out_ = true;
  return e.layout_id_;
}

void AnyElement::prepaint(Window& window, App& app) {
  Element& e = *element_;
  if (!e.laid_out_) return;
  std::optional<ElementId> id = e.id();
  window.with_optional_id(id, [&] {
    e.bounds_ = window.layout_bounds(e.layout_id_);
    if (id) window.record_bounds(e.bounds_);
    e.prepaint(e.bounds_, window, app);
  });
}

void AnyElement::paint(Window& window, App& app) {
  Element& e = *element_;
  if (!e.laid_out_) return;
  window.with_optional_id(e.id(), [&] { e.paint(e.bounds_, window, app); });
}

AnyElement AnyView::render(Window& window, App& app) const {
  window.begin_view(entity_id());
  detail::ScopeExit end{[&] { window.end_view(); }};
  return render_(entity_, window, app);
}

namespace {

detail::CachedView& cached_view_at(Window::State& s, const GlobalElementId& path,
                                   const AnyView& view) {
  auto it = s.cached.find(path);
  if (it != s.cached.end()) return *it->second;
  auto record = std::make_unique<detail::CachedView>(view);
  record->path = path;
  if (!s.free_engines.empty()) {
    record->slot = s.free_engines.back();
    s.free_engines.pop_back();
    s.engines[record->slot] = &record->engine;
  } else {
    record->slot = static_cast<std::uint32_t>(s.engines.size());
    s.engines.push_back(&record->engine);
  }
  return *s.cached.emplace(path, std::move(record)).first->second;
}

} // namespace

// Keyed and element state entries stay where they are until one is dropped: a clean
// view's entries are found once and then stamped through pointers.
void detail::stamp_visited(Window::State& s, const std::vector<GlobalElementId>& paths,
                           StateStamps& stamps) {
  if (stamps.epoch != s.keyed_epoch || stamps.paths != paths.size()) {
    stamps.stamped = 0;
    stamps.slots.clear();
    for (const GlobalElementId& path : paths) {
      if (auto it = s.keyed.find(path); it != s.keyed.end())
        stamps.slots.push_back(it->second.slot);
      if (auto it = s.element_states.find(path); it != s.element_states.end())
        stamps.slots.push_back(it->second.slot);
    }
    // A walk touches most of its state more than once (at prepaint and at paint): each
    // entry is stamped once, in order.
    std::sort(stamps.slots.begin(), stamps.slots.end());
    stamps.slots.erase(std::unique(stamps.slots.begin(), stamps.slots.end()), stamps.slots.end());
    stamps.epoch = s.keyed_epoch;
    stamps.paths = paths.size();
  }
  // Stamped already in this frame (a view is refreshed, then taken over): all are.
  if (stamps.stamped == s.frame) return;
  stamps.stamped = s.frame;
  for (const std::uint32_t slot : stamps.slots)
    s.visit_state(slot);
}

namespace {

bool needs_render(const detail::CachedView& c, float rem, float scale) {
  return !c.rendered || c.dirty || c.volatile_ || c.animating || c.rem != rem || c.scale != scale;
}

bool needs_render(const Window& window, const detail::CachedView& c) {
  return needs_render(c, window.rem_size(), window.scale_factor());
}

// Renders the view and requests its layout into its own arena and engine, where it stood
// when last placed: inline, or from inside a clean parent whose tree is kept.
void render_cached(Window& window, App& app, detail::CachedView& c) {
  Window::State& s = window.state();
  // The old tree goes now; nothing of it is prepainted or painted again.
  c.child = AnyElement();
  c.arena.reset();
  c.engine.clear();
  c.children.clear();
  c.read_log.clear();
  c.keyed.clear();
  c.keyed_stamps = {};
  c.pointer_reads.clear();
  c.scroll_reads.clear();
  c.sizes.clear();
  c.window_reads = 0;
  c.animating = false;
  c.rendered_frame = s.frame;
  s.views_rendered = true;
  c.prepainted.frame = 0; // its last output is of the old tree
  c.painted.frame = 0;
  c.guards.clear(); // they may name the old tree's state

  detail::FrameArena* arena = std::exchange(s.arena_now, &c.arena);
  const std::uint32_t engine = std::exchange(s.engine_now, c.slot);
  detail::CachedView* recording = std::exchange(s.recording, &c);
  std::vector<std::uint64_t>* reads = s.runtime.read_recorder();
  s.runtime.set_read_recorder(&c.read_log);
  std::vector<ElementId> ids = std::exchange(s.ids, c.ids);
  std::vector<TextStyle> styles = std::exchange(s.text_styles, {c.text_style});
  std::vector<EntityId> views = std::exchange(s.views, c.views);
  const std::size_t deferred = s.deferred.size();

  c.child = c.view.render(window, app);
  window.begin_view(c.view.entity_id());
  c.root = c.child.request_layout(window, app);
  if (c.window_root) c.root = stand_in_frame(window, c.root);
  window.end_view();

  c.volatile_ = s.deferred.size() != deferred;
  s.views = std::move(views);
  s.text_styles = std::move(styles);
  s.ids = std::move(ids);
  s.runtime.set_read_recorder(reads);
  s.recording = recording;
  s.engine_now = engine;
  s.arena_now = arena;

  c.reads.clear();
  c.reads.insert(c.read_log.begin(), c.read_log.end());
  c.rendered = true;
  c.dirty = false;
  c.rem = window.rem_size();
  c.scale = window.scale_factor();
  c.computed = false;
  c.rendered_size.reset();
}

bool sizes_hold(Window& window, detail::CachedView& c,
                const std::vector<std::pair<AvailableSize, Size>>& asked);

// Brings a cached view up to date for this frame: renders it if it must, else keeps its
// tree (its keyed state counts as visited) and does the same for the cached views inside.
// True when its size may have changed: a new layout that gives each size asked of it
// before what it gave then leaves the layout around it as it stands.
bool refresh_cached(Window& window, App& app, detail::CachedView& c) {
  Window::State& s = window.state();
  s.visit_view(c);
  if (needs_render(window, c)) {
    const bool placed = c.rendered;
    std::vector<std::pair<AvailableSize, Size>> asked = std::move(c.sizes);
    render_cached(window, app, c);
    return !placed || !sizes_hold(window, c, asked);
  }
  detail::stamp_visited(s, c.keyed, c.keyed_stamps);
  bool changed = false;
  for (detail::CachedView* child : c.children)
    changed = refresh_cached(window, app, *child) || changed;
  if (!changed) return false;
  // A tree inside took a new layout: the kept one is laid out again, not rendered, and
  // its output cannot be taken over.
  std::vector<std::pair<AvailableSize, Size>> asked = std::move(c.sizes);
  c.sizes.clear();
  c.computed = false;
  c.relaid = s.frame;
  return !sizes_hold(window, c, asked);
}

void compute_cached(detail::CachedView& c, AvailableSize space, float rem) {
  c.engine.compute_layout(c.root, space, rem);
  c.space = space;
  c.computed = true;
}

} // namespace

Size detail::CachedMeasure::operator()(AvailableSize space) const {
  CachedView& c = *view;
  for (const auto& [asked, size] : c.sizes)
    if (asked == space) return size;
  compute_cached(c, space, window->rem_size());
  const Bounds b = c.engine.bounds(c.root);
  const Size size{b.origin.x + b.size.width, b.origin.y + b.size.height};
  c.sizes.emplace_back(space, size);
  return size;
}

namespace {
bool sizes_hold(Window& window, detail::CachedView& c,
                const std::vector<std::pair<AvailableSize, Size>>& asked) {
  const detail::CachedMeasure measure{&c, &window};
  for (const auto& [space, size] : asked)
    if (measure(space) != size) return false;
  return true;
}
} // namespace

LayoutId ViewElement::request_layout(Window& window, App& app) {
  if (!view_.cached_style()) {
    child_ = view_.render(window, app);
    window.begin_view(view_.entity_id());
    detail::ScopeExit end{[&] { window.end_view(); }};
    return child_.request_layout(window, app);
  }
  Window::State& s = window.state();
  detail::CachedView& c = cached_view_at(s, window.current_global_id(), view_);
  c.view = view_;
  c.ids = s.ids;
  c.text_style = window.text_style();
  c.views = s.views;
  Style outer;
  outer.refine(*view_.cached_style());
  c.outer = outer.layout;
  if (s.recording) s.recording->children.push_back(&c);
  refresh_cached(window, app, c);
  cached_ = detail::CachedMeasure{&c, &window};
  return window.request_measured_layout(c.outer, MeasureFn(cached_), std::nullopt);
}

// Reuse. A frame that follows no input and no window change (nothing but notifies, timers
// and animation frames: a scrolling title, the playing bars, the seek bar) takes over
// what a clean cached view prepainted and painted last frame instead of walking its tree:
// its hitboxes, dispatch nodes and ids' bounds at prepaint, its primitives, text runs,
// listeners, hover entries, cursors, text clients and accessibility nodes at paint, and
// the visits of the keyed and element state its walk touched. They move over from the
// last frame's lists (each view knows its span in each); those lists go after the frame.
// - Hitbox ids stay: they are unique for the window's life, and a reused hitbox keeps
//   its id, which the listeners and closures of the kept tree hold. A frame looks each
//   id's index up, and scopes (hitbox_ends) are indices. Owner keys are counted again,
//   as a walk would count them; dispatch node and accessibility parents are moved to
//   where the span now starts, or to the node the view stands in.
// - Elements made while a cached view prepaints or paints (list rows) go into an arena
//   of the view's own, kept until it walks again, since reused listeners point at them.
// - Holes. A cached view inside one taken over that must walk (its paint read an entity
//   that notified: the scrolling title in the player bar) walks in its place, and the
//   view around it is still taken over: its spans are copied up to the inner view's,
//   the inner view walks there, and the rest is copied after it, so every list keeps the
//   order (and the scene the z-order) of a full walk. A view's spans hold those of the
//   views inside it, nested and in the order of its last walk's `walk_children`; each
//   view records what it walked in: origin, content mask, space, text style, hidden
//   depth, the dispatch node and accessibility node it stood in, the group stack (and
//   at paint the opacity); the id and view stacks are the ones its layout recorded. The
//   walk in the hole restores those. They are what a full walk would give, since the
//   views around are clean, laid out as before (`relaid`) and their scroll positions
//   stayed (guards). A take-over keeps every view inside it placed in this frame's lists
//   (their spans and parents moved with the copy), so a hole inside a hole is the same
//   recursion one level down: a view inside whose own output holds is taken over the
//   same way, around the views inside it that walk. What the copy moved is indexed by a
//   ReuseMap (old runs to new places) that dispatch node parents, hitbox nodes and ends,
//   listeners' and hovers' nodes and accessibility parents go through.
// - A walk's reads, keyed state and scroll guards are its view's own, not handed to the
//   views around it: the view around is taken over when only an inner one's read
//   notified, and each view taken over counts its own for the window. A request for an
//   animation frame or a refresh from inside a walk unsettles the innermost view walking;
//   a relayout, a list's rows and deferred elements unsettle all the views walking.
// - A view walks again when it rendered, is dirty, animates or is volatile (deferred
//   elements), when anything around it differs (origin, size, content mask, opacity,
//   text style, hidden input, the view standing there), when its last walk asked for a
//   frame (an animation, a refresh, a relayout), when an entity it read in its last walk
//   notified, when a scroll position it followed moved (ReuseGuard), when a tree inside
//   laid its layout out again, or when a cached view inside it must walk and cannot walk
//   in its place (volatile, or not placed last frame). A tree inside that rendered and
//   gives every size asked of it before what it gave then does not lay the view around
//   it out again. The whole window walks after input, a window change or a focus, rem or
//   scale change, and its paint walks when the hit test finds other elements than
//   before. A wheel that only moved a scroll container, the pointer where it was, is not
//   such input: it renders again the cached view that holds the container and the views
//   whose render read its offset; the views around that one are taken over around it as
//   a hole, and the views beside it as after a notify.
// - Reads in its walk count for the window as if it walked. Anchors recorded in paint
//   (the playing bars' rows) stay in their global until their view renders again, so
//   the overlay that reads them later in the frame finds them; views that register
//   deferred elements (tooltips, overlays) at layout or prepaint never reuse.
// - In place. The first pass of a frame that may take views over writes its input lists
//   (hitboxes and the lists beside them, dispatch nodes, ids' bounds; at paint listeners,
//   cursors, hovers, text clients) over the last frame's, not into lists of its own
//   (input_state.hpp). A run taken over that stands at the index it stood at, all before
//   it of the same counts, is this frame's as it is: no copy, no remap. A walk writes over
//   the last frame's entries, kept aside while the frame still reads the last frame's
//   (hitbox owners and membership and focus at prepaint, the runs a copy moves). Where
//   counts move (a walk gains or loses an entry, a run lands elsewhere, a view stands in
//   another node, owner keys shift), the entries so far move to the frame's own lists, the
//   last frame's are put back, and the copy-and-remap above serves the rest of the phase;
//   the paint writes in place only after a prepaint that did. Accessibility nodes are
//   copied; the scene is painted over the frame before last.
// - The renderer compares reused primitives as it compares any; they compare equal.
// Tests turn it off (detail::set_frame_reuse) to compare with a full walk.
namespace {

using Piece = detail::ReuseMap::Piece;

// Where an index of the last frame's list went: into the copied run that held it, or
// `outside`. Runs are in order; most lookups are of recent ones.
std::size_t mapped(const std::vector<Piece>& pieces, std::size_t index, std::size_t outside) {
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
    if (index >= it->to) return outside;
    if (index >= it->from) return index - it->from + it->at;
  }
  return outside;
}

bool same_text_style(const TextStyle& a, const TextStyle& b) {
  // Binding every field by name: a field added to TextStyle stops this compiling until
  // it is compared too, instead of letting a view with a changed style be taken over.
  const auto& [font, size, line_height, color, align, white_space, ellipsis, line_clamp] = a;
  return font == b.font && size == b.size && line_height == b.line_height &&
         color == b.color && align == b.align && white_space == b.white_space &&
         ellipsis == b.ellipsis && line_clamp == b.line_clamp;
}

// Whether the frame before last holds, in the scene this frame paints over, what the
// last frame holds in these runs: the last frame copied them there from it.
bool same_as_before(const Window::State& s, const detail::Span& primitives,
                    const detail::Span& runs) {
  auto after = std::upper_bound(s.same_runs.begin(), s.same_runs.end(), primitives.begin,
                                [](std::size_t at, const Window::State::SameRun& run) {
                                  return at < run.primitives.begin;
                                });
  if (after == s.same_runs.begin()) return false;
  const Window::State::SameRun& run = *std::prev(after);
  auto within = [](const detail::Span& inner, const detail::Span& outer) {
    return inner.begin >= outer.begin && inner.end <= outer.end;
  };
  return within(primitives, run.primitives) && within(runs, run.text_runs);
}

// Appends the last frame's primitives and text runs in these spans to the frame being
// painted, the copied glyphs naming the copied runs; returns where the copied runs begin.
std::size_t append_scene(Window::State& s, const detail::Span& primitives,
                         const detail::Span& runs) {
  Scene& to = s.next_scene;
  const Scene& from = s.scene;
  // Kept or copied, they draw what they drew: the renderer need not compare them.
  to.note_unchanged(from, primitives.begin, primitives.size());
  const std::size_t first_run = to.text_runs().size();
  // Copied, not moved: the last frame's scene is what the platform shows until this
  // frame is presented, and what it diffs this frame against.
  if (first_run == runs.begin && to.primitives().size() == primitives.begin) {
    // Where they stood: the glyphs name the same runs.
    if (same_as_before(s, primitives, runs)) {
      to.keep(primitives.size(), runs.size());
    } else {
      to.append_text_runs(from.text_runs().subspan(runs.begin, runs.size()));
      to.append(from.primitives().subspan(primitives.begin, primitives.size()));
    }
    if (primitives.size() > 0 || runs.size() > 0) s.next_same_runs.push_back({primitives, runs});
    return first_run;
  }
  to.append_text_runs(from.text_runs().subspan(runs.begin, runs.size()));
  const std::span<Primitive> copied =
      to.append(from.primitives().subspan(primitives.begin, primitives.size()));
  for (Primitive& primitive : copied) {
    if (auto* glyph = std::get_if<MonochromeSprite>(&primitive); glyph && glyph->text_run) {
      // A view's glyphs name its own runs.
      const std::size_t run = *glyph->text_run;
      if (run >= runs.begin && run < runs.end)
        glyph->text_run = static_cast<std::uint32_t>(run - runs.begin + first_run);
    }
  }
  return first_run;
}

bool guards_hold(const detail::CachedView& c) {
  for (const detail::ReuseGuard& guard : c.guards)
    if (guard.fingerprint(guard.object) != guard.value) return false;
  return true;
}

// Whether a view's own output of last frame stands: what it drew, read and followed.
bool own_output_holds(const Window& window, const detail::CachedView& c) {
  const Window::State& s = window.state();
  const detail::PrepaintRecord& r = c.prepainted;
  return r.frame != 0 && r.frame + 1 == s.frame && c.painted.frame == r.frame &&
         c.walked != s.frame && c.prepaint_reused != s.frame && c.rendered_frame != s.frame &&
         !needs_render(window, c) && !c.unsettled && !c.walk_read_notified && guards_hold(c) &&
         detail::pointer_reads_hold(s, c.prepaint_pointer_reads, r.groups);
}

// Whether the cached views inside a clean view's output can stay as they were.
bool nested_settled(const Window& window, const detail::CachedView& c) {
  const std::uint64_t frame = window.state().frame;
  auto settled = [&](const detail::CachedView* child) {
    return !needs_render(window, *child) && child->rendered_frame != frame &&
           !child->unsettled && !child->walk_read_notified && child->walked != frame &&
           guards_hold(*child) && nested_settled(window, *child);
  };
  return std::all_of(c.children.begin(), c.children.end(), settled) &&
         std::all_of(c.walk_children.begin(), c.walk_children.end(), settled);
}

// Whether a view that must render can render where it stood, inside a view taken over:
// no layout asked its size (its box is fixed by the box it stands in, as a grid's cell
// or a list's row is), so its new tree cannot move anything around it. Otherwise only
// the walk of the view it stands in renders it, and lays it out with what is around it.
bool can_render_in_place(const detail::CachedView& c) {
  return c.rendered && c.sizes.empty();
}

// Whether a view inside one taken over can walk where it stood last frame.
bool can_walk_in_place(const Window& window, const detail::CachedView& c) {
  const Window::State& s = window.state();
  return c.prepainted.placed + 1 == s.frame && c.painted.placed == c.prepainted.placed &&
         !c.volatile_ && c.walked != s.frame && c.prepaint_reused != s.frame &&
         (!needs_render(window, c) || can_render_in_place(c));
}

// A span inside `outer`, at or after where the one before it ended.
bool nests(const detail::Span& inner, std::size_t& at, const detail::Span& outer) {
  if (inner.begin < at || inner.end < inner.begin || inner.end > outer.end) return false;
  at = inner.end;
  return true;
}

// Whether a clean view's output can be taken over, each cached view its last walk
// reached taken over with it or walking in its place (marked `in_place`); a cached view
// of its tree that walk did not reach must be settled.
bool holes_hold(const Window& window, detail::CachedView& c) {
  const std::uint64_t frame = window.state().frame;
  if (c.relaid == frame) return false;
  const detail::PrepaintRecord& r = c.prepainted;
  const detail::PaintRecord& p = c.painted;
  std::size_t at[10] = {r.nodes.begin,      r.hitboxes.begin,     r.bounds.begin,
                        p.primitives.begin, p.text_runs.begin,    p.listeners.begin,
                        p.cursors.begin,    p.hovers.begin,       p.text_clients.begin,
                        p.accessibility.begin};
  for (detail::CachedView* child : c.walk_children) {
    const detail::PrepaintRecord& cr = child->prepainted;
    const detail::PaintRecord& cp = child->painted;
    if (!(nests(cr.nodes, at[0], r.nodes) && nests(cr.hitboxes, at[1], r.hitboxes) &&
          nests(cr.bounds, at[2], r.bounds) && nests(cp.primitives, at[3], p.primitives) &&
          nests(cp.text_runs, at[4], p.text_runs) && nests(cp.listeners, at[5], p.listeners) &&
          nests(cp.cursors, at[6], p.cursors) && nests(cp.hovers, at[7], p.hovers) &&
          nests(cp.text_clients, at[8], p.text_clients) &&
          nests(cp.accessibility, at[9], p.accessibility)))
      return false;
    if (own_output_holds(window, *child) && holes_hold(window, *child)) {
      child->in_place = 0;
    } else if (can_walk_in_place(window, *child)) {
      child->in_place = frame;
    } else {
      return false;
    }
  }
  for (const detail::CachedView* child : c.children) {
    if (std::find(c.walk_children.begin(), c.walk_children.end(), child) != c.walk_children.end())
      continue;
    if (needs_render(window, *child) || child->rendered_frame == frame || child->unsettled ||
        child->walk_read_notified || child->walked == frame || !guards_hold(*child) ||
        !nested_settled(window, *child))
      return false;
  }
  return true;
}

// The cached views inside a reused one count as drawn, with their state.
void visit_nested(Window::State& s, detail::CachedView& c) {
  for (auto* list : {&c.children, &c.walk_children}) {
    for (detail::CachedView* child : *list) {
      s.visit_view(*child);
      detail::stamp_visited(s, child->keyed, child->keyed_stamps);
      visit_nested(s, *child);
    }
  }
}

bool can_reuse_prepaint(Window::State& s, detail::CachedView& c, const AvailableSize& space,
                        Point origin, const Window& window) {
  const detail::PrepaintRecord& r = c.prepainted;
  return s.reuse_paint && own_output_holds(window, c) && r.space == space && r.origin == origin &&
         r.mask == window.content_mask() && r.view == c.view.entity_id() &&
         r.hidden_depth == s.input.hidden_depth && same_text_style(r.text_style, window.text_style()) &&
         holes_hold(window, c);
}

// Whether a view whose prepaint was taken over may take its paint over too: the pointer
// states its last paint asked for are what this frame's hit test gives.
bool paint_holds(const Window::State& s, const detail::CachedView& c) {
  return detail::pointer_reads_hold(s, c.paint_pointer_reads, c.painted.groups);
}

// Where the frame's paint lists stand now, as one end of the spans a paint fills.
void mark_paint_spans(const Window::State& s, detail::PaintRecord& r,
                      std::size_t detail::Span::*end) {
  r.primitives.*end = s.next_scene.primitives().size();
  r.text_runs.*end = s.next_scene.text_runs().size();
  r.listeners.*end = detail::listener_count(s);
  r.cursors.*end = detail::cursor_count(s);
  r.hovers.*end = detail::hover_count(s);
  r.text_clients.*end = detail::text_client_count(s);
  r.accessibility.*end = s.next_accessibility.nodes().size();
}

// Where a walk's reads go for the window: past the views walking around it, whose own
// reads are theirs alone.
std::vector<std::uint64_t>* reads_out(Window::State& s) {
  return s.painting.empty() ? s.runtime.read_recorder() : s.painting.back()->reads_out;
}

// A view's prepaint walk of its kept tree at `origin`, recorded for the next frame.
void walk_prepaint(Window& window, App& app, detail::CachedView& c, Point origin,
                   const AvailableSize& space) {
  Window::State& s = window.state();
  // What it makes and reads is its own, and its output is recorded.
  c.walked = s.frame;
  c.prepaint_reused = 0; // its paint walks too, whatever an earlier pass took over
  c.unsettled = false;
  c.unsettled_otherwise = false;
  c.walk_read_notified = false;
  c.prepaint_read_notified = false;
  c.walk_keyed.clear();
  c.walk_stamps = {};
  c.guards.clear();
  c.walk_children.clear();
  c.walk_read_log.clear();
  c.prepaint_pointer_reads.clear();
  c.walk_arena.reset();
  detail::PrepaintRecord& r = c.prepainted;
  r.frame = 0;
  r.nodes.begin = detail::node_count(s);
  r.hitboxes.begin = detail::hitbox_count(s);
  r.bounds.begin = detail::bounds_count(s);
  r.origin = origin;
  r.mask = window.content_mask();
  r.space = space;
  r.view = c.view.entity_id();
  r.hidden_depth = s.input.hidden_depth;
  r.text_style = window.text_style();
  r.parent_node = s.input.node_stack.back();
  r.groups = s.input.groups;
  c.reads_out = reads_out(s);
  std::vector<std::uint64_t>* reads = s.runtime.read_recorder();
  s.runtime.set_read_recorder(&c.walk_read_log);
  detail::FrameArena* arena = std::exchange(s.arena_now, &c.walk_arena);
  const std::size_t deferred = s.deferred.size();
  s.painting.push_back(&c);
  window.with_element_offset(origin - window.element_offset(), [&] { c.child.prepaint(window, app); });
  // Deferred elements registered at prepaint (a list row's) live one frame only.
  if (s.deferred.size() != deferred) s.unsettle();
  s.painting.pop_back();
  s.arena_now = arena;
  s.runtime.set_read_recorder(reads);
  if (c.reads_out) c.reads_out->insert(c.reads_out->end(), c.walk_read_log.begin(), c.walk_read_log.end());
  c.prepaint_reads = c.walk_read_log.size();
  r.nodes.end = detail::node_count(s);
  r.hitboxes.end = detail::hitbox_count(s);
  r.bounds.end = detail::bounds_count(s);
  r.frame = r.placed = s.frame;
}

// A view's paint walk of its kept tree, prepainted at `origin` in this frame.
void walk_paint(Window& window, App& app, detail::CachedView& c, Point origin) {
  Window::State& s = window.state();
  detail::PaintRecord& r = c.painted;
  r.frame = 0;
  c.paint_pointer_reads.clear();
  mark_paint_spans(s, r, &detail::Span::begin);
  r.origin = origin;
  r.mask = window.content_mask();
  r.opacity = window.element_opacity();
  r.accessible_parent = s.accessible_parents.empty() ? std::nullopt
                                                     : std::optional(s.accessible_parents.back());
  r.groups = s.input.groups;
  c.reads_out = reads_out(s);
  std::vector<std::uint64_t>* reads = s.runtime.read_recorder();
  const std::size_t logged = c.walk_read_log.size();
  s.runtime.set_read_recorder(&c.walk_read_log);
  detail::FrameArena* arena = std::exchange(s.arena_now, &c.walk_arena);
  s.painting.push_back(&c);
  window.with_element_offset(origin - window.element_offset(), [&] { c.child.paint(window, app); });
  s.painting.pop_back();
  s.arena_now = arena;
  s.runtime.set_read_recorder(reads);
  if (c.reads_out)
    c.reads_out->insert(c.reads_out->end(), c.walk_read_log.begin() + logged, c.walk_read_log.end());
  c.walk_reads.clear();
  c.walk_reads.insert(c.walk_read_log.begin(), c.walk_read_log.end());
  mark_paint_spans(s, r, &detail::Span::end);
  r.frame = r.placed = s.frame;
}

// The stacks a view inside a view taken over walked in, set for its walk in its place.
struct InPlace {
  InPlace(Window::State& s, detail::CachedView& c, const ContentMask& mask,
          std::vector<Window::GroupEntry> groups)
      : s(s), ids(std::exchange(s.ids, c.ids)), views(std::exchange(s.views, c.views)),
        styles(std::exchange(s.text_styles, {c.prepainted.text_style})),
        groups(std::exchange(s.input.groups, std::move(groups))) {
    s.masks.push_back(mask);
    s.views.push_back(c.view.entity_id());
  }
  ~InPlace() {
    s.masks.pop_back();
    s.input.groups = std::move(groups);
    s.text_styles = std::move(styles);
    s.views = std::move(views);
    s.ids = std::move(ids);
  }
  Window::State& s;
  std::vector<ElementId> ids;
  std::vector<EntityId> views;
  std::vector<TextStyle> styles;
  std::vector<Window::GroupEntry> groups;
};

// Whether a run of a list written over in place stands where the frame has come to.
bool stands(const detail::Span& run, const detail::InPlaceCount& count) {
  return run.size() == 0 || run.begin == count.now;
}

// Whether the hitboxes of a run standing where they stood take the owner keys they had,
// counted as a walk counts them; the count stays as it was when one does not.
bool owners_hold(Window::State& s, detail::Span hitboxes) {
  detail::InputState& in = s.input;
  for (std::size_t i = hitboxes.begin; i < hitboxes.end; ++i) {
    if (detail::next_owner_key(s, in.frame.hitbox_hashes[i]) == in.frame.hitbox_owners[i]) continue;
    for (std::size_t k = hitboxes.begin; k <= i; ++k)
      --in.keys_seen[in.frame.hitbox_hashes[k]];
    return false;
  }
  return true;
}

// Copies these runs of the last frame's prepaint lists, what they name moved with them.
// Hitbox ends are set once the whole take-over is copied: a scope may end past a hole.
// Written in place, runs that stand where they stood are this frame's as they are.
void copy_prepaint_run(Window::State& s, detail::ReuseMap& m, detail::Span nodes,
                       detail::Span hitboxes, detail::Span bounds) {
  detail::InputState& in = s.input;
  if (in.place.prepaint) {
    detail::InPlaceLists& p = in.place;
    if (stands(nodes, p.nodes) && stands(hitboxes, p.hitboxes) && stands(bounds, p.bounds) &&
        owners_hold(s, hitboxes)) {
      if (nodes.size() > 0) {
        m.nodes.push_back({nodes.begin, nodes.end, nodes.begin});
        p.nodes.now = nodes.end;
      }
      if (hitboxes.size() > 0) {
        m.hitboxes.push_back({hitboxes.begin, hitboxes.end, hitboxes.begin});
        p.hitboxes.now = hitboxes.end;
      }
      if (bounds.size() > 0) p.bounds.now = bounds.end;
      return;
    }
    detail::split_prepaint(s);
  }
  if (nodes.size() > 0) {
    m.nodes.push_back({nodes.begin, nodes.end, in.next.nodes.size()});
    for (std::size_t i = nodes.begin; i < nodes.end; ++i) {
      detail::DispatchNode node = std::move(in.frame.nodes[i]);
      node.parent = mapped(m.nodes, node.parent, m.outside_node);
      in.next.nodes.push_back(std::move(node));
    }
  }
  if (hitboxes.size() > 0) m.hitboxes.push_back({hitboxes.begin, hitboxes.end, s.next_hitboxes.size()});
  for (std::size_t i = hitboxes.begin; i < hitboxes.end; ++i) {
    const std::size_t index = s.next_hitboxes.size();
    s.next_hitboxes.push_back(s.hitboxes[i]);
    s.next_drag_areas.push_back(s.drag_areas[i]);
    const std::size_t hash = in.frame.hitbox_hashes[i];
    in.next.hitbox_owners.push_back(detail::next_owner_key(s, hash));
    in.next.hitbox_nodes.push_back(mapped(m.nodes, in.frame.hitbox_nodes[i], detail::kNoNode));
    in.next.hitbox_ends.push_back(in.frame.hitbox_ends[i]);
    in.next.hitbox_hashes.push_back(hash);
    in.next.hitbox_index.insert(s.hitboxes[i].id.value, index);
  }
  s.next_bounds.insert(s.next_bounds.end(), std::make_move_iterator(s.bounds.begin() + bounds.begin),
                       std::make_move_iterator(s.bounds.begin() + bounds.end));
}

void take_over_prepaint(Window& window, App& app, detail::CachedView& c, detail::ReuseMap& m);

// A view inside one taken over walks its prepaint where it stood.
void prepaint_in_place(Window& window, App& app, detail::CachedView& c, detail::ReuseMap& m) {
  Window::State& s = window.state();
  const detail::PrepaintRecord& r = c.prepainted;
  const Point origin = r.origin;
  const AvailableSize space = r.space;
  const std::size_t from = r.hitboxes.begin, to = r.hitboxes.end;
  const std::size_t nodes = r.nodes.size(), bounds = r.bounds.size();
  // It renders here, where the walk around it would have: in the stacks it rendered in
  // last, at the same point of the frame.
  s.visit_view(c);
  if (needs_render(window, c)) render_cached(window, app, c);
  InPlace in_place(s, c, r.mask, r.groups);
  const int hidden = std::exchange(s.input.hidden_depth, r.hidden_depth);
  s.input.node_stack.push_back(mapped(m.nodes, r.parent_node, m.outside_node));
  detail::stamp_visited(s, c.keyed, c.keyed_stamps);
  if (!c.computed || c.space != space) compute_cached(c, space, window.rem_size());
  if (!c.rendered_size) c.rendered_size = Size{space.width.value, space.height.value};
  walk_prepaint(window, app, c, origin, space);
  s.input.node_stack.pop_back();
  s.input.hidden_depth = hidden;
  m.hitbox_places.push_back({from, to, c.prepainted.hitboxes.end});
  // Counts that moved move what comes after: it is copied to where it lands, and the
  // scopes that ended in this view end where its hitboxes end now.
  const detail::PrepaintRecord& now = c.prepainted;
  if (now.nodes.size() != nodes || now.hitboxes.size() != to - from || now.bounds.size() != bounds)
    detail::split_prepaint(s);
}

// Takes a view's prepaint output over from the last frame's lists, around the views
// inside it that walk in their places.
void take_over_prepaint(Window& window, App& app, detail::CachedView& c, detail::ReuseMap& m) {
  Window::State& s = window.state();
  detail::PrepaintRecord& r = c.prepainted;
  c.reads_out = reads_out(s);
  const std::size_t nodes = detail::node_count(s);
  const std::size_t hitboxes = detail::hitbox_count(s);
  const std::size_t bounds = detail::bounds_count(s);
  std::size_t n = r.nodes.begin, h = r.hitboxes.begin, b = r.bounds.begin;
  s.painting.push_back(&c);
  for (detail::CachedView* child : c.walk_children) {
    const detail::PrepaintRecord& cr = child->prepainted;
    copy_prepaint_run(s, m, {n, cr.nodes.begin}, {h, cr.hitboxes.begin}, {b, cr.bounds.begin});
    n = cr.nodes.end;
    h = cr.hitboxes.end;
    b = cr.bounds.end;
    if (child->in_place == s.frame) prepaint_in_place(window, app, *child, m);
    else take_over_prepaint(window, app, *child, m);
  }
  copy_prepaint_run(s, m, {n, r.nodes.end}, {h, r.hitboxes.end}, {b, r.bounds.end});
  s.painting.pop_back();
  if (c.reads_out) c.reads_out->insert(c.reads_out->end(), c.walk_read_log.begin(), c.walk_read_log.end());
  s.visit_view(c);
  detail::stamp_visited(s, c.keyed, c.keyed_stamps);
  detail::stamp_visited(s, c.walk_keyed, c.walk_stamps);
  for (detail::CachedView* child : c.children) {
    if (std::find(c.walk_children.begin(), c.walk_children.end(), child) != c.walk_children.end())
      continue;
    s.visit_view(*child);
    detail::stamp_visited(s, child->keyed, child->keyed_stamps);
    visit_nested(s, *child);
  }
  r.parent_node = mapped(m.nodes, r.parent_node, m.outside_node);
  r.nodes = {nodes, detail::node_count(s)};
  r.hitboxes = {hitboxes, detail::hitbox_count(s)};
  r.bounds = {bounds, detail::bounds_count(s)};
  r.frame = r.placed = s.frame;
  c.prepaint_reused = s.frame;
  c.taken_under = &m;
}

// The take-over that begins at a view standing where it stood, in what it stood in.
void reuse_prepaint(Window& window, App& app, detail::CachedView& c) {
  Window::State& s = window.state();
  detail::ReuseMap& m = c.map;
  m.nodes.clear();
  m.hitboxes.clear();
  m.hitbox_places.clear();
  m.outside_node = s.input.node_stack.back();
  // Its nodes stand in another node than they did: their parents move.
  if (m.outside_node != c.prepainted.parent_node) detail::split_prepaint(s);
  take_over_prepaint(window, app, c, m);
  // Runs kept in place end where they ended, and so do the scopes in them.
  if (s.input.place.prepaint) return;
  // A copied scope ends at its own copied hitbox, or at the last hitbox of a view that
  // walked in its place (the one before it, when that view inserted none).
  std::vector<std::size_t>& ends = s.input.next.hitbox_ends;
  for (const Piece& piece : m.hitboxes) {
    for (std::size_t i = piece.at; i < piece.at + (piece.to - piece.from); ++i) {
      const std::size_t end = ends[i];
      std::size_t now = mapped(m.hitboxes, end, detail::kNoNode);
      if (now == detail::kNoNode) {
        now = i;
        for (const detail::ReuseMap::Place& place : m.hitbox_places)
          if (end >= place.from && end < place.to) now = place.end - 1;
      }
      ends[i] = now;
    }
  }
}

// A copy of an accessibility node as add() takes it: its children are added after it.
AccessibilityNode without_children(const AccessibilityNode& node) {
  // Binding every field by name: a field added to the node stops this compiling until it
  // is copied too.
  const auto& [role, label, bounds, selected, disabled, toggled, position_in_set, value, parent,
               children] = node;
  (void)children;
  return AccessibilityNode{role,    label,           bounds, selected, disabled,
                           toggled, position_in_set, value,  parent,   {}};
}

// A paint take-over's own: where the accessibility nodes it copied went, and the node
// that what stood outside them stands in now.
struct PaintTakeOver {
  const detail::ReuseMap& map; // the prepaint's, for dispatch nodes
  std::vector<Piece> accessibility;
  std::optional<std::size_t> outside;
};

void copy_accessibility(Window::State& s, PaintTakeOver& t, detail::Span accessible) {
  if (accessible.size() > 0)
    t.accessibility.push_back({accessible.begin, accessible.end, s.next_accessibility.nodes().size()});
  for (std::size_t i = accessible.begin; i < accessible.end; ++i) {
    AccessibilityNode a = without_children(s.accessibility.nodes()[i]);
    const std::size_t parent = a.parent ? mapped(t.accessibility, *a.parent, detail::kNoNode)
                                        : detail::kNoNode;
    a.parent = parent != detail::kNoNode ? std::optional(parent) : t.outside;
    s.next_accessibility.add(std::move(a));
  }
}

// Copies these runs of the last frame's paint lists, what they name moved with them.
// Written in place, runs that stand where they stood are this frame's as they are.
void copy_paint_run(Window::State& s, PaintTakeOver& t, const detail::PaintRecord& from,
                    const detail::PaintRecord& to) {
  detail::InputState& in = s.input;
  auto run = [&](detail::Span detail::PaintRecord::*list) {
    return detail::Span{(from.*list).begin, (to.*list).begin};
  };
  auto node = [&](std::size_t n) { return mapped(t.map.nodes, n, detail::kNoNode); };
  auto key = [&](const Hitbox& hitbox, std::size_t fallback) {
    std::optional<std::size_t> at = detail::hitbox_at(in.frame, hitbox.id);
    return at ? in.frame.hitbox_owners[*at] : fallback;
  };
  append_scene(s, run(&detail::PaintRecord::primitives),
               run(&detail::PaintRecord::text_runs));
  copy_accessibility(s, t, run(&detail::PaintRecord::accessibility));
  const detail::Span listeners = run(&detail::PaintRecord::listeners);
  const detail::Span cursors = run(&detail::PaintRecord::cursors);
  const detail::Span hovers = run(&detail::PaintRecord::hovers);
  const detail::Span clients = run(&detail::PaintRecord::text_clients);
  if (in.place.paint) {
    detail::InPlaceLists& p = in.place;
    if (stands(listeners, p.listeners) && stands(cursors, p.cursors) && stands(hovers, p.hovers) &&
        stands(clients, p.text_clients)) {
      // Where they stood, naming hitboxes and nodes that stand where they stood.
      if (listeners.size() > 0) p.listeners.now = listeners.end;
      if (cursors.size() > 0) p.cursors.now = cursors.end;
      if (clients.size() > 0) p.text_clients.now = clients.end;
      for (std::size_t i = hovers.begin; i < hovers.end; ++i)
        if (std::optional<std::size_t> at = detail::hitbox_at(in.frame, in.frame.hovers[i].hitbox.id))
          in.frame.hover_of_hitbox[*at] = i;
      if (hovers.size() > 0) p.hovers.now = hovers.end;
      return;
    }
    detail::split_paint(s);
  }
  for (std::size_t i = listeners.begin; i < listeners.end; ++i) {
    detail::MouseListener listener = std::move(in.frame.listeners[i]);
    if (listener.element) {
      listener.node = node(listener.node);
      listener.key = key(listener.hitbox, listener.key);
    }
    in.next.listeners.push_back(std::move(listener));
  }
  in.next.cursors.insert(in.next.cursors.end(), in.frame.cursors.begin() + cursors.begin,
                         in.frame.cursors.begin() + cursors.end);
  for (std::size_t i = hovers.begin; i < hovers.end; ++i) {
    detail::FrameInput::Hover hover = in.frame.hovers[i];
    hover.node = node(hover.node);
    hover.key = key(hover.hitbox, hover.key);
    if (std::optional<std::size_t> at = detail::hitbox_at(in.frame, hover.hitbox.id))
      in.frame.hover_of_hitbox[*at] = in.next.hovers.size();
    in.next.hovers.push_back(hover);
  }
  in.next.text_clients.insert(
      in.next.text_clients.end(),
      std::make_move_iterator(in.frame.text_clients.begin() + clients.begin),
      std::make_move_iterator(in.frame.text_clients.begin() + clients.end));
}

void take_over_paint(Window& window, App& app, detail::CachedView& c, PaintTakeOver& t);

// A view inside one taken over walks its paint where it stood.
void paint_in_place(Window& window, App& app, detail::CachedView& c, PaintTakeOver& t) {
  Window::State& s = window.state();
  const detail::PaintRecord& r = c.painted;
  const std::size_t parent =
      r.accessible_parent ? mapped(t.accessibility, *r.accessible_parent, detail::kNoNode)
                          : detail::kNoNode;
  std::vector<std::size_t> parents =
      parent != detail::kNoNode ? std::vector<std::size_t>{parent}
      : t.outside               ? std::vector<std::size_t>{*t.outside}
                                : std::vector<std::size_t>{};
  InPlace in_place(s, c, r.mask, r.groups);
  s.opacities.push_back(r.opacity);
  std::swap(s.accessible_parents, parents);
  walk_paint(window, app, c, c.prepainted.origin);
  std::swap(s.accessible_parents, parents);
  s.opacities.pop_back();
}

// Takes a view's paint output over from the last frame's lists, around the views inside
// it that walk in their places.
void take_over_paint(Window& window, App& app, detail::CachedView& c, PaintTakeOver& t) {
  Window::State& s = window.state();
  detail::PaintRecord& r = c.painted;
  detail::PaintRecord now;
  mark_paint_spans(s, now, &detail::Span::begin);
  detail::PaintRecord at = r; // the runs' starts in the last frame's lists
  s.painting.push_back(&c);
  for (detail::CachedView* child : c.walk_children) {
    const detail::PaintRecord& cr = child->painted;
    copy_paint_run(s, t, at, cr);
    for (auto list : {&detail::PaintRecord::primitives, &detail::PaintRecord::text_runs,
                      &detail::PaintRecord::listeners, &detail::PaintRecord::cursors,
                      &detail::PaintRecord::hovers, &detail::PaintRecord::text_clients,
                      &detail::PaintRecord::accessibility})
      (at.*list).begin = (cr.*list).end;
    if (child->in_place == s.frame) {
      paint_in_place(window, app, *child, t);
    } else if (!paint_holds(s, *child)) {
      // Its paint asked for a pointer state that changed: it walks here, and the next
      // frame walks it whole.
      child->unsettle();
      paint_in_place(window, app, *child, t);
    } else {
      take_over_paint(window, app, *child, t);
    }
  }
  detail::PaintRecord end;
  for (auto list : {&detail::PaintRecord::primitives, &detail::PaintRecord::text_runs,
                    &detail::PaintRecord::listeners, &detail::PaintRecord::cursors,
                    &detail::PaintRecord::hovers, &detail::PaintRecord::text_clients,
                    &detail::PaintRecord::accessibility})
    (end.*list).begin = (r.*list).end;
  copy_paint_run(s, t, at, end);
  s.painting.pop_back();
  const std::size_t parent =
      r.accessible_parent ? mapped(t.accessibility, *r.accessible_parent, detail::kNoNode)
                          : detail::kNoNode;
  r.accessible_parent = parent != detail::kNoNode ? std::optional(parent) : t.outside;
  mark_paint_spans(s, now, &detail::Span::end);
  r.primitives = now.primitives;
  r.text_runs = now.text_runs;
  r.listeners = now.listeners;
  r.cursors = now.cursors;
  r.hovers = now.hovers;
  r.text_clients = now.text_clients;
  r.accessibility = now.accessibility;
  r.frame = r.placed = s.frame;
  c.reused = s.frame;
}


// Repaint. What most often asks for the next frame is a small drawing that moves (the
// playing bars, a scrolling title): its paint asks for an animation frame, or reads an
// entity its own timer notifies. When nothing else happened since the last frame (no
// input, no window change, no view to render, no notify of what a prepaint or another
// view read, nothing unsettled at prepaint, no pointer that found other elements), the
// next frame is the last one with those drawings painted again where they stood: nothing
// is laid out, prepainted or taken over, the input lists and the accessibility tree stay
// the last frame's (the drawings' listeners, cursors and hovers written over their own),
// and the scene is the last one's with the drawings' runs painted anew. Such a frame
// keeps the last frame's number, so every view's record still names the frame whose lists
// hold its output, and the frame after it takes views over as it would have. A drawing
// may paint another number of primitives (a scrolled title whose glyphs enter and leave
// its mask): what comes after it is copied to where it stands now, and the records of the
// views after and around it move with it. A drawing that paints other counts of anything
// else, or adds a hitbox, node or accessibility node, makes the frame a full one after
// all: the last frame's entries come back where it wrote over them, and the lists it
// added to are the next frame's, which a full frame empties first.

// The views the frame may paint alone, in paint order; none when it must walk.
std::vector<detail::CachedView*> repaint_targets(const Window& window) {
  const Window::State& s = window.state();
  std::vector<detail::CachedView*> targets;
  if (s.frame == 0 || !s.root || !s.reuse_enabled || s.reuse_blocked || s.root_stale ||
      s.root_unsettled || s.relayout_pending || s.deferred.size() != 0 || !s.next_frame.empty() ||
      s.input.pointer_moved_on)
    return targets;
  // The pointer states the views' walks asked for hold: the last frame's hit test found
  // what the one before it found, and no input came since.
  const Size viewport = window.viewport_size();
  const float rem = window.rem_size(), scale = window.scale_factor();
  for (const auto& entry : s.cached) {
    detail::CachedView& c = *entry.second;
    if (needs_render(c, rem, scale) || !guards_hold(c) ||
        (c.window_root && c.rendered_size != viewport))
      return {};
    if (!c.unsettled && !c.walk_read_notified) continue;
    const detail::PaintRecord& p = c.painted;
    const bool alone = !c.window_root && c.children.empty() && c.walk_children.empty() &&
                       !c.unsettled_otherwise && !c.prepaint_read_notified &&
                       c.prepainted.frame == s.frame && p.frame == s.frame && p.placed == s.frame &&
                       p.accessibility.size() == 0;
    if (!alone) return {};
    targets.push_back(&c);
  }
  std::sort(targets.begin(), targets.end(), [](const auto* a, const auto* b) {
    return a->painted.primitives.begin < b->painted.primitives.begin;
  });
  std::size_t primitives = 0, runs = 0;
  for (const detail::CachedView* c : targets) {
    const detail::PaintRecord& p = c->painted;
    if (p.primitives.begin < primitives || p.text_runs.begin < runs) return {};
    primitives = p.primitives.end;
    runs = p.text_runs.end;
  }
  if (primitives > s.scene.primitives().size() || runs > s.scene.text_runs().size()) return {};
  return targets;
}

// Takes the last frame's entries in [begin, end) into the frame being painted at the
// places they stood: where the frame before last, painted over now, holds them already
// (its same runs) they are kept, the rest copied.
template <class Keep, class Copy>
void carry_run(std::size_t begin, std::size_t end, const std::vector<Window::State::SameRun>& same,
               detail::Span Window::State::SameRun::*list, Keep keep, Copy copy) {
  std::size_t at = begin;
  for (const Window::State::SameRun& run : same) {
    const detail::Span& held = run.*list;
    if (held.end <= at || held.size() == 0) continue;
    if (held.begin >= end) break;
    const std::size_t from = std::max(at, held.begin), to = std::min(end, held.end);
    if (from > at) copy(at, from);
    keep(to - from);
    at = to;
  }
  if (end > at) copy(at, end);
}

// Past drawings that painted another number of primitives in all (`shifted`), the carried
// ones stand off the places they had: the frame before last does not hold them there.
void carry_scene(Window::State& s, const detail::Span& primitives, const detail::Span& runs,
                 bool shifted) {
  Scene& to = s.next_scene;
  const Scene& from = s.scene;
  to.note_unchanged(from, primitives.begin, primitives.size());
  carry_run(
      runs.begin, runs.end, s.same_runs, &Window::State::SameRun::text_runs,
      [&](std::size_t n) { to.keep(0, n); },
      [&](std::size_t a, std::size_t b) { to.append_text_runs(from.text_runs().subspan(a, b - a)); });
  if (shifted) {
    to.append(from.primitives().subspan(primitives.begin, primitives.size()));
    return;
  }
  carry_run(
      primitives.begin, primitives.end, s.same_runs, &Window::State::SameRun::primitives,
      [&](std::size_t n) { to.keep(n, 0); },
      [&](std::size_t a, std::size_t b) { to.append(from.primitives().subspan(a, b - a)); });
  if (primitives.size() > 0 || runs.size() > 0) s.next_same_runs.push_back({primitives, runs});
}

// Where a drawing painted alone changed its number of primitives: its last end and by
// how many.
struct Regrown {
  std::size_t end;
  std::ptrdiff_t by;
};

// The primitive spans of every view whose record indexes the last frame's scene, moved to
// where they stand in the scene painted over it: past each drawing that grew, by what it
// grew; a view around a drawing ends that much later.
void move_paint_spans(Window::State& s, const std::vector<Regrown>& regrown) {
  auto moved = [&](std::size_t at) {
    std::ptrdiff_t by = 0;
    for (const Regrown& r : regrown)
      if (r.end <= at) by += r.by;
    return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + by);
  };
  for (const auto& entry : s.cached) {
    detail::PaintRecord& p = entry.second->painted;
    if (p.placed != s.frame) continue;
    p.primitives = {moved(p.primitives.begin), moved(p.primitives.end)};
  }
}

// The counts of the lists a drawing painted alone must leave as they are: its paint's it
// writes over its own (see end_repaint_input), these not at all.
std::array<std::size_t, 4> prepaint_counts(const Window::State& s) {
  return {detail::hitbox_count(s), detail::node_count(s), detail::bounds_count(s),
          s.next_accessibility.nodes().size()};
}

// Paints a view's kept tree again where it stood, its primitives `shift` places off their
// last ones; gives how many more primitives it painted than it did (fewer below zero), or
// nothing when it painted other counts of anything else. A drawing that painted nothing
// has no place among views that painted nothing beside it: it must paint nothing again.
std::optional<std::ptrdiff_t> repaint_view(Window& window, App& app, detail::CachedView& c,
                                           std::ptrdiff_t shift) {
  Window::State& s = window.state();
  const detail::PaintRecord& r = c.painted;
  const auto primitives_now = [&] {
    return static_cast<std::ptrdiff_t>(s.next_scene.primitives().size()) - shift;
  };
  if (primitives_now() != static_cast<std::ptrdiff_t>(r.primitives.begin) ||
      s.next_scene.text_runs().size() != r.text_runs.begin)
    return std::nullopt;
  detail::repaint_input_at(s, r);
  c.unsettled = false;
  c.walk_read_notified = false;
  c.paint_pointer_reads.clear();
  c.walk_read_log.resize(std::min(c.prepaint_reads, c.walk_read_log.size()));
  const std::size_t made = c.walk_arena.objects();
  std::vector<std::size_t> parents;
  if (r.accessible_parent) parents.push_back(*r.accessible_parent);
  {
    InPlace in_place(s, c, r.mask, r.groups);
    s.opacities.push_back(r.opacity);
    std::swap(s.accessible_parents, parents);
    std::vector<std::uint64_t>* reads = s.runtime.read_recorder();
    s.runtime.set_read_recorder(&c.walk_read_log);
    detail::FrameArena* arena = std::exchange(s.arena_now, &c.walk_arena);
    s.painting.push_back(&c);
    window.with_element_offset(c.prepainted.origin - window.element_offset(),
                               [&] { c.child.paint(window, app); });
    s.painting.pop_back();
    s.arena_now = arena;
    s.runtime.set_read_recorder(reads);
    std::swap(s.accessible_parents, parents);
    s.opacities.pop_back();
  }
  // What it reads now the window follows too.
  for (auto it = c.walk_read_log.begin() + static_cast<std::ptrdiff_t>(c.prepaint_reads);
       it != c.walk_read_log.end(); ++it)
    s.dependencies.insert(*it);
  c.walk_reads.clear();
  c.walk_reads.insert(c.walk_read_log.begin(), c.walk_read_log.end());
  // Elements made while it paints live in its walk's arena until it walks again.
  if (c.walk_arena.objects() != made) c.unsettle();
  c.repainted = s.draws;
  const std::ptrdiff_t grown = primitives_now() - static_cast<std::ptrdiff_t>(r.primitives.end);
  if (s.next_scene.text_runs().size() != r.text_runs.end || !detail::repaint_input_ends(s, r) ||
      (grown != 0 && r.primitives.size() == 0))
    return std::nullopt;
  return grown;
}

// The frame as the last one with the drawings that asked painted again (see "Repaint");
// false when it must be drawn in full.
bool paint_again(Window& window, App& app) {
  Window::State& s = window.state();
  const std::vector<detail::CachedView*> targets = repaint_targets(window);
  if (targets.empty()) return false;
  start_stacks(s, window.viewport_size());
  s.next_scene.restart();
  s.next_same_runs.clear();
  const std::array<std::size_t, 4> counts = prepaint_counts(s);
  detail::begin_repaint_input(s);
  s.in_paint = true;
  bool held = true;
  std::size_t primitives = 0, runs = 0;
  std::ptrdiff_t shift = 0;
  std::vector<Regrown> regrown;
  for (detail::CachedView* c : targets) {
    carry_scene(s, {primitives, c->painted.primitives.begin}, {runs, c->painted.text_runs.begin},
                shift != 0);
    const std::optional<std::ptrdiff_t> grown = repaint_view(window, app, *c, shift);
    if (!grown) {
      held = false;
      break;
    }
    if (*grown != 0) regrown.push_back({c->painted.primitives.end, *grown});
    shift += *grown;
    primitives = c->painted.primitives.end;
    runs = c->painted.text_runs.end;
  }
  s.in_paint = false;
  if (held) held = prepaint_counts(s) == counts;
  detail::end_repaint_input(s, held);
  if (!held) {
    // Drawn in full after all: the views that painted walk whole, and the scene painted
    // over may now differ from the last one where the full frame would keep it.
    for (detail::CachedView* c : targets)
      c->unsettle();
    s.same_runs.clear();
    return false;
  }
  carry_scene(s, {primitives, s.scene.primitives().size()}, {runs, s.scene.text_runs().size()},
              shift != 0);
  if (!regrown.empty()) move_paint_spans(s, regrown);
  s.next_scene.trim();
  std::swap(s.scene, s.next_scene);
  std::swap(s.same_runs, s.next_same_runs);
  s.sprites.finish_frame();
  s.repainted_draw = s.draws;
  return true;
}
} // namespace

void ViewElement::prepaint(const Bounds& bounds, Window& window, App& app) {
  window.begin_view(view_.entity_id());
  detail::ScopeExit end{[&] { window.end_view(); }};
  if (!view_.cached_style()) {
    child_.prepaint(window, app);
    return;
  }
  detail::CachedView& c = *cached_.view;
  Window::State& s = window.state();
  c.parent = s.painting.empty() ? nullptr : s.painting.back();
  if (c.parent) c.parent->walk_children.push_back(&c);
  const Edges<float> in = detail::content_insets(c.outer, bounds.size.width, window.rem_size());
  const Size content{std::max(0.0f, bounds.size.width - in.left - in.right),
                     std::max(0.0f, bounds.size.height - in.top - in.bottom)};
  const AvailableSize space{AvailableSpace::definite(content.width),
                            AvailableSpace::definite(content.height)};
  if (!c.computed || c.space != space) compute_cached(c, space, window.rem_size());
  // A view may render by the room it has: a new size renders it again, next frame.
  if (!c.rendered_size) {
    c.rendered_size = content;
  } else if (*c.rendered_size != content) {
    c.dirty = true;
    window.refresh();
  }
  cached_origin_ = Point{bounds.origin.x + in.left, bounds.origin.y + in.top};
  if (can_reuse_prepaint(s, c, space, cached_origin_, window)) {
    reuse_prepaint(window, app, c);
    return;
  }
  walk_prepaint(window, app, c, cached_origin_, space);
}

void ViewElement::paint(const Bounds&, Window& window, App& app) {
  window.begin_view(view_.entity_id());
  detail::ScopeExit end{[&] { window.end_view(); }};
  if (!view_.cached_style()) {
    child_.paint(window, app);
    return;
  }
  Window::State& s = window.state();
  detail::CachedView& c = *cached_.view;
  detail::PaintRecord& r = c.painted;
  if (c.prepaint_reused == s.frame) {
    if (s.reuse_paint && r.frame + 1 == s.frame && r.origin == cached_origin_ &&
        r.mask == window.content_mask() && r.opacity == window.element_opacity() &&
        paint_holds(s, c)) {
      PaintTakeOver t{*c.taken_under, {},
                      s.accessible_parents.empty() ? std::nullopt
                                                   : std::optional(s.accessible_parents.back())};
      take_over_paint(window, app, c, t);
      return;
    }
    // Its prepaint was taken over and its paint walks: the next frame walks it whole.
    c.unsettle();
  }
  walk_paint(window, app, c, cached_origin_);
}

// ---------------------------------------------------------------------------------------
// [handles]

namespace detail {

Window* live_window(App& app, WindowId id) {
  return AppAccess::runtime(app).windows().find(id);
}

std::optional<AnyView> root_view(const Window& window) {
  return window.state().root;
}

Result<Window*> open_window(App& app, WindowOptions options, Fn<AnyView(Window&, App&)> build) {
  return AppAccess::runtime(app).windows().open(app, std::move(options), std::move(build));
}

CreatingWindow::CreatingWindow(App& app, const Window& window)
    : runtime_(AppAccess::runtime(app)), previous_(runtime_.creating_window()) {
  runtime_.set_creating_window(window.id().value);
}

CreatingWindow::~CreatingWindow() {
  runtime_.set_creating_window(previous_);
}

} // namespace detail

std::vector<AnyWindowHandle> App::windows() const {
  std::vector<AnyWindowHandle> handles;
  for (WindowId id : runtime_->windows().ids())
    handles.emplace_back(id);
  return handles;
}

std::optional<AnyWindowHandle> App::active_window() const {
  std::optional<WindowId> id = runtime_->windows().active();
  if (!id) return std::nullopt;
  return AnyWindowHandle(*id);
}

void App::refresh_windows() {
  runtime_->windows().refresh_all();
}

Subscription App::on_window_closed(Fn<void(WindowId, App&)> callback) {
  return runtime_->windows().on_closed(std::move(callback));
}

TextSystem& App::text_system() {
  UI_ASSERT_MAIN_THREAD(*runtime_);
  return runtime_->text_system();
}

} // namespace ui
