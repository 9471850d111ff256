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
  // Asked from inside a walk, the views walking now are walked again. Asked from outside
  // one (a timer, a loaded image, a toast), nothing says which view's drawing went stale,
  // so the next frame walks every tree.
  if (state_->painting.empty()) state_->reuse_blocked = true;
  state_->unsettle();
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
  // A cached view that animates renders again in the next frame; one that asks while it
  // paints is walked again.
  if (s.recording) s.recording->animating = true;
  s.unsettle();
  // Asked outside every view's render and walk (a timer): the root is walked. Asked by
  // the root's own elements while they paint, it renders again, as it did in every
  // frame: an element may turn by the time at render and ask for frames from its paint
  // (a spinner).
  if (!s.recording && s.painting.empty()) s.root_unsettled = true;
  if (!s.painting.empty() && s.painting.back()->window_root) s.painting.back()->animating = true;
  if (s.animation_requested) return;
  s.animation_requested = true;
  const Duration wait =
      std::max(Duration::zero(), s.last_frame_at + kFrameInterval - s.runtime.now());
  s.animation = s.app.spawn([id = s.id, wait](AsyncApp cx) -> Task<void> {
    co_await cx.timer(wait);
    (void)cx.update([id](App& app) {
      if (Window* window = detail::live_window(app, id)) {
        window->state().animation_requested = false;
        window->state().mark_dirty();
      }
    });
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
  s.next_hitboxes.push_back(hitbox);
  s.next_drag_areas.push_back(false);
  detail::note_hitbox(s, hitbox);
  return hitbox;
}

void Window::set_window_drag_area(const Hitbox& hitbox) {
  State& s = *state_;
  // Usually the hitbox just inserted: look from the end.
  for (std::size_t i = s.next_hitboxes.size(); i-- > 0;) {
    if (s.next_hitboxes[i].id == hitbox.id) {
      s.next_drag_areas[i] = true;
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

} // namespace

void Window::draw() {
  State& s = *state_;
  UI_ASSERT_MAIN_THREAD(s.runtime);
  // Effects queued by the frame (entities made in render, notifies) flush after it.
  detail::UpdateScope scope(s.runtime);
  detail::CreatingWindow creating(s.app, *this);
  s.dirty = false;
  s.drawing = true;
  s.last_frame_at = s.runtime.now(); // animation frames requested from now on follow this one
  ++s.frame;
  Window* outer = std::exchange(g_drawing, this);
  const Size viewport = viewport_size();
  // Whether clean cached views may take over their last output (see "Reuse" below).
  s.reuse_paint = s.reuse_enabled && !s.reuse_blocked;
  const bool reuse = s.reuse_paint;
  s.reuse_blocked = false;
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
    s.arena_now = &s.arena;
    s.engine_now = 0;
    s.recording = nullptr;
    s.painting.clear();

    s.reads.clear();
    s.runtime.set_read_recorder(&s.reads);

    s.text_styles.assign(1, TextStyle{});
    s.ids.clear();
    s.masks.assign(1, ContentMask{Bounds{{0, 0}, viewport}, std::nullopt});
    s.offsets.assign(1, Point{});
    s.opacities.assign(1, 1.0f);
    s.views.clear();
    s.next_bounds.clear();
    s.next_scene.clear();
    s.next_accessibility.clear();
    s.accessible_parents.clear();
    s.next_hitboxes.clear();
    s.next_drag_areas.clear();
    detail::begin_frame_input(s);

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
  std::swap(s.hitboxes, s.next_hitboxes);
  std::swap(s.drag_areas, s.next_drag_areas);
  detail::prepainted_input(s);
  // The pointer finds other elements than before: paint-time state styles and listeners
  // see them, and the frame after this walks too.
  if (s.input.pointer_moved_on) {
    s.reuse_paint = false;
    s.reuse_blocked = true;
  }
  if (root) {
    root.paint(*this, s.app);
    s.deferred.paint(*this, s.app);
  }
  // Still out of date after the second layout, or found so at paint: the next frame.
  if (s.relayout_pending) s.mark_dirty();

  s.runtime.set_read_recorder(nullptr);
  g_drawing = outer;
  s.dependencies.clear();
  s.dependencies.insert(s.reads.begin(), s.reads.end());
  // Cached views left out of this frame go with their trees; the reads of those kept
  // count for the window as if they had rendered.
  bool dropped = false;
  for (auto it = s.cached.begin(); it != s.cached.end();) {
    if (it->second->visited != s.frame) {
      s.engines[it->second->slot] = nullptr;
      s.free_engines.push_back(it->second->slot);
      it = s.cached.erase(it);
      dropped = true;
      continue;
    }
    s.dependencies.insert(it->second->reads.begin(), it->second->reads.end());
    ++it;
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
  std::swap(s.scene, s.next_scene);
  std::swap(s.bounds, s.next_bounds);
  s.bounds_map.reset();
  std::swap(s.accessibility, s.next_accessibility);
  detail::finish_frame_input(s);
  s.sprites.finish_frame();
  // Keyed state that this frame did not visit is dropped; its entities are released and
  // destroyed when the frame's effects flush.
  const std::size_t dropped_states =
      std::erase_if(s.keyed, [&](const auto& entry) { return entry.second.frame != s.frame; }) +
      std::erase_if(s.element_states, [&](const auto& entry) { return entry.second.frame != s.frame; });
  if (dropped_states > 0) ++s.keyed_epoch;
  s.drawing = false;
  s.platform->present(s.scene);
  push_hit_regions(s);
  detail::after_frame_input(s);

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
    records.push_back(s.next_scene.insert_text_run(SceneTextRun{
        .text = SharedString(shown),
        .font_family = SharedString(system.face_family(font)),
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
      continue;
    }
    const float reach = 2 * line.font_size();
    for (const ShapedGlyph& glyph : run.glyphs) {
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
      if (pen - reach > mask.bounds.right() || pen + glyph.advance + reach < mask.bounds.left())
        continue;
      Result<std::optional<MonochromeSprite>> sprite =
          s.sprites.glyph(rasterizer, run.face, glyph.id, line.font_size(),
                          {origin.x + glyph.x, baseline + glyph.y}, colors[r], mask, scale);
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
      if ((*sprite)->bounds.intersect(mask.bounds).is_empty()) continue;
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
  state_->next_bounds.emplace_back(current_global_id(), bounds);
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
  it->second.frame = s.frame;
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
  s.keyed.insert_or_assign(std::move(path), State::Keyed{std::move(entity), s.frame});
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
  state_->element_states.insert_or_assign(std::move(path),
                                          State::ElementState{std::move(box), state_->frame});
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
    stamps.frames.clear();
    for (const GlobalElementId& path : paths) {
      if (auto it = s.keyed.find(path); it != s.keyed.end())
        stamps.frames.push_back(&it->second.frame);
      if (auto it = s.element_states.find(path); it != s.element_states.end())
        stamps.frames.push_back(&it->second.frame);
    }
    stamps.epoch = s.keyed_epoch;
    stamps.paths = paths.size();
  }
  for (std::uint64_t* frame : stamps.frames)
    *frame = s.frame;
}

namespace {

bool needs_render(const Window& window, const detail::CachedView& c) {
  return !c.rendered || c.dirty || c.volatile_ || c.animating || c.rem != window.rem_size() ||
         c.scale != window.scale_factor();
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
  c.sizes.clear();
  c.window_reads = 0;
  c.animating = false;
  c.rendered_frame = s.frame;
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

// Brings a cached view up to date for this frame: renders it if it must, else keeps its
// tree (its keyed state counts as visited) and does the same for the cached views inside.
// True when its size may have changed.
bool refresh_cached(Window& window, App& app, detail::CachedView& c) {
  Window::State& s = window.state();
  c.visited = s.frame;
  if (needs_render(window, c)) {
    render_cached(window, app, c);
    return true;
  }
  detail::stamp_visited(s, c.keyed, c.keyed_stamps);
  bool changed = false;
  for (detail::CachedView* child : c.children)
    changed = refresh_cached(window, app, *child) || changed;
  if (changed) {
    // A tree inside took a new layout: the kept one is laid out again, not rendered.
    c.computed = false;
    c.sizes.clear();
  }
  return changed;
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
// - A view walks again when it rendered, is dirty, animates or is volatile (deferred
//   elements), when anything around it differs (origin, size, content mask, opacity,
//   text style, hidden input, the view standing there), when its last walk asked for a
//   frame (an animation, a refresh, a relayout), when an entity it read in its last walk
//   notified, when a scroll position it followed moved (ReuseGuard), or when a cached
//   view inside it must walk. The whole window walks after input, a window change or
//   a focus, rem or scale change, and its paint walks when the hit test finds other
//   elements than before. A wheel that only moved a scroll container, the pointer where
//   it was, is not such input: it dirties the cached views around the container, and
//   the views beside it are taken over as after a notify.
// - Reads in its walk count for the window as if it walked. Anchors recorded in paint
//   (the playing bars' rows) stay in their global until their view renders again, so
//   the overlay that reads them later in the frame finds them; views that register
//   deferred elements (tooltips, overlays) at layout or prepaint never reuse.
// - The renderer compares reused primitives as it compares any; they compare equal.
// Tests turn it off (detail::set_frame_reuse) to compare with a full walk.
namespace {

std::size_t moved(std::size_t index, const detail::Span& from, std::size_t to,
                  std::size_t outside) {
  return index >= from.begin && index < from.end ? index - from.begin + to : outside;
}

bool same_text_style(const TextStyle& a, const TextStyle& b) {
  // Binding every field by name: a field added to TextStyle stops this compiling until
  // it is compared too, instead of letting a view with a changed style be taken over.
  const auto& [font, size, line_height, color, align, white_space, ellipsis, line_clamp] = a;
  return font == b.font && size == b.size && line_height == b.line_height &&
         color == b.color && align == b.align && white_space == b.white_space &&
         ellipsis == b.ellipsis && line_clamp == b.line_clamp;
}

// Appends `from`'s primitives and text runs in these spans to `to`, the copied glyphs
// naming the copied runs; returns where the copied runs begin.
std::size_t append_scene(Scene& to, Scene& from, const detail::Span& primitives,
                         const detail::Span& runs) {
  const std::size_t first_run = to.text_runs().size();
  // The last frame's scene is cleared next; the presented copy is the platform's own.
  auto* from_runs = const_cast<SceneTextRun*>(from.text_runs().data());
  auto* from_primitives = const_cast<Primitive*>(from.primitives().data());
  for (std::size_t i = runs.begin; i < runs.end; ++i)
    to.insert_text_run(std::move(from_runs[i]));
  for (std::size_t i = primitives.begin; i < primitives.end; ++i) {
    Primitive primitive = std::move(from_primitives[i]);
    if (auto* glyph = std::get_if<MonochromeSprite>(&primitive); glyph && glyph->text_run) {
      // A view's glyphs name its own runs.
      const std::size_t run = *glyph->text_run;
      if (run >= runs.begin && run < runs.end)
        glyph->text_run = static_cast<std::uint32_t>(run - runs.begin + first_run);
    }
    to.insert(std::move(primitive));
  }
  return first_run;
}

bool guards_hold(const detail::CachedView& c) {
  for (const detail::ReuseGuard& guard : c.guards)
    if (guard.fingerprint(guard.object) != guard.value) return false;
  return true;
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

// The cached views inside a reused one count as drawn, with their state.
void visit_nested(Window::State& s, detail::CachedView& c) {
  for (auto* list : {&c.children, &c.walk_children}) {
    for (detail::CachedView* child : *list) {
      child->visited = s.frame;
      detail::stamp_visited(s, child->keyed, child->keyed_stamps);
      visit_nested(s, *child);
    }
  }
}

bool can_reuse_prepaint(Window::State& s, detail::CachedView& c, const AvailableSize& space,
                        Point origin, const Window& window) {
  const detail::PrepaintRecord& r = c.prepainted;
  return s.reuse_paint && r.frame != 0 && r.frame + 1 == s.frame && c.painted.frame == r.frame &&
         c.walked != s.frame && c.rendered_frame != s.frame && !needs_render(window, c) &&
         !c.unsettled && !c.walk_read_notified && r.space == space && r.origin == origin &&
         r.mask == window.content_mask() && r.view == c.view.entity_id() &&
         r.hidden_depth == s.input.hidden_depth && same_text_style(r.text_style, window.text_style()) &&
         guards_hold(c) && nested_settled(window, c);
}

void reuse_prepaint(Window::State& s, detail::CachedView& c) {
  detail::PrepaintRecord& r = c.prepainted;
  detail::InputState& in = s.input;
  const std::size_t parent = in.node_stack.back();
  const std::size_t nodes = in.next.nodes.size();
  // The last frame's lists are dropped after this one; what is taken over moves out of
  // them (a view is taken over once in a frame: a second pass walks it).
  for (std::size_t i = r.nodes.begin; i < r.nodes.end; ++i) {
    detail::DispatchNode node = std::move(in.frame.nodes[i]);
    node.parent = moved(node.parent, r.nodes, nodes, parent);
    in.next.nodes.push_back(std::move(node));
  }
  const std::size_t hitboxes = s.next_hitboxes.size();
  for (std::size_t i = r.hitboxes.begin; i < r.hitboxes.end; ++i) {
    const std::size_t index = s.next_hitboxes.size();
    s.next_hitboxes.push_back(s.hitboxes[i]);
    s.next_drag_areas.push_back(s.drag_areas[i]);
    const std::size_t hash = in.frame.hitbox_hashes[i];
    in.next.hitbox_owners.push_back(detail::next_owner_key(s, hash));
    in.next.hitbox_nodes.push_back(moved(in.frame.hitbox_nodes[i], r.nodes, nodes, detail::kNoNode));
    in.next.hitbox_ends.push_back(moved(in.frame.hitbox_ends[i], r.hitboxes, hitboxes, index));
    in.next.hitbox_hashes.push_back(hash);
    in.next.hitbox_index.insert(s.hitboxes[i].id.value, index);
  }
  const std::size_t bounds = s.next_bounds.size();
  s.next_bounds.insert(s.next_bounds.end(), std::make_move_iterator(s.bounds.begin() + r.bounds.begin),
                       std::make_move_iterator(s.bounds.begin() + r.bounds.end));
  if (std::vector<std::uint64_t>* reads = s.runtime.read_recorder())
    reads->insert(reads->end(), c.walk_read_log.begin(), c.walk_read_log.end());
  detail::stamp_visited(s, c.walk_keyed, c.walk_stamps);
  visit_nested(s, c);
  r.nodes = {nodes, in.next.nodes.size()};
  r.hitboxes = {hitboxes, s.next_hitboxes.size()};
  r.bounds = {bounds, s.next_bounds.size()};
  r.frame = s.frame;
  c.prepaint_reused = s.frame;
}

// Where the frame's paint lists stand now, as one end of the spans a paint fills.
void mark_paint_spans(const Window::State& s, detail::PaintRecord& r,
                      std::size_t detail::Span::*end) {
  r.primitives.*end = s.next_scene.primitives().size();
  r.text_runs.*end = s.next_scene.text_runs().size();
  r.listeners.*end = s.input.next.listeners.size();
  r.cursors.*end = s.input.next.cursors.size();
  r.hovers.*end = s.input.next.hovers.size();
  r.text_clients.*end = s.input.next.text_clients.size();
  r.accessibility.*end = s.next_accessibility.nodes().size();
}

void reuse_paint(Window& window, detail::CachedView& c) {
  Window::State& s = window.state();
  detail::PaintRecord& r = c.painted;
  detail::InputState& in = s.input;
  const detail::Span& nodes_now = c.prepainted.nodes;
  // The nodes' span last frame: where this frame's copies came from.
  const std::size_t node_shift_from = c.painted_nodes_from;
  auto node = [&](std::size_t n) {
    if (n == detail::kNoNode) return n;
    return n - node_shift_from + nodes_now.begin;
  };
  auto key = [&](const Hitbox& hitbox, std::size_t fallback) {
    std::optional<std::size_t> at = detail::hitbox_at(in.frame, hitbox.id);
    return at ? in.frame.hitbox_owners[*at] : fallback;
  };
  const std::size_t primitives = s.next_scene.primitives().size();
  const std::size_t text_runs = append_scene(s.next_scene, s.scene, r.primitives, r.text_runs);
  const std::size_t listeners = in.next.listeners.size();
  for (std::size_t i = r.listeners.begin; i < r.listeners.end; ++i) {
    detail::MouseListener listener = std::move(in.frame.listeners[i]);
    if (listener.element) {
      listener.node = node(listener.node);
      listener.key = key(listener.hitbox, listener.key);
    }
    in.next.listeners.push_back(std::move(listener));
  }
  const std::size_t cursors = in.next.cursors.size();
  in.next.cursors.insert(in.next.cursors.end(), in.frame.cursors.begin() + r.cursors.begin,
                         in.frame.cursors.begin() + r.cursors.end);
  const std::size_t hovers = in.next.hovers.size();
  for (std::size_t i = r.hovers.begin; i < r.hovers.end; ++i) {
    detail::FrameInput::Hover hover = in.frame.hovers[i];
    hover.node = node(hover.node);
    hover.key = key(hover.hitbox, hover.key);
    if (std::optional<std::size_t> at = detail::hitbox_at(in.frame, hover.hitbox.id))
      in.frame.hover_of_hitbox[*at] = in.next.hovers.size();
    in.next.hovers.push_back(hover);
  }
  const std::size_t clients = in.next.text_clients.size();
  in.next.text_clients.insert(
      in.next.text_clients.end(),
      std::make_move_iterator(in.frame.text_clients.begin() + r.text_clients.begin),
      std::make_move_iterator(in.frame.text_clients.begin() + r.text_clients.end));
  const std::size_t accessible = s.next_accessibility.nodes().size();
  const std::optional<std::size_t> parent =
      s.accessible_parents.empty() ? std::nullopt : std::optional(s.accessible_parents.back());
  for (std::size_t i = r.accessibility.begin; i < r.accessibility.end; ++i) {
    AccessibilityNode a = s.accessibility.nodes()[i];
    a.children.clear();
    if (a.parent && *a.parent >= r.accessibility.begin && *a.parent < r.accessibility.end)
      a.parent = *a.parent - r.accessibility.begin + accessible;
    else
      a.parent = parent;
    s.next_accessibility.add(std::move(a));
  }
  r.primitives = {primitives, s.next_scene.primitives().size()};
  r.text_runs = {text_runs, s.next_scene.text_runs().size()};
  r.listeners = {listeners, in.next.listeners.size()};
  r.cursors = {cursors, in.next.cursors.size()};
  r.hovers = {hovers, in.next.hovers.size()};
  r.text_clients = {clients, in.next.text_clients.size()};
  r.accessibility = {accessible, s.next_accessibility.nodes().size()};
  r.frame = s.frame;
  c.painted_nodes_from = nodes_now.begin;
  c.reused = s.frame;
}

// A view's walk and what it hands to the view it stands in.
void hand_up(Window::State& s, detail::CachedView& c) {
  if (s.painting.empty()) return;
  detail::CachedView& parent = *s.painting.back();
  parent.walk_keyed.insert(parent.walk_keyed.end(), c.walk_keyed.begin(), c.walk_keyed.end());
  parent.guards.insert(parent.guards.end(), c.guards.begin(), c.guards.end());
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
    reuse_prepaint(s, c);
    return;
  }
  // A walk: what it makes and reads is its own, and its output is recorded.
  c.walked = s.frame;
  c.prepaint_reused = 0; // its paint walks too, whatever an earlier pass took over
  c.unsettled = false;
  c.walk_read_notified = false;
  c.walk_keyed.clear();
  c.walk_stamps = {};
  c.guards.clear();
  c.walk_children.clear();
  c.walk_read_log.clear();
  c.walk_arena.reset();
  detail::PrepaintRecord& r = c.prepainted;
  r.frame = 0;
  r.nodes.begin = s.input.next.nodes.size();
  r.hitboxes.begin = s.next_hitboxes.size();
  r.bounds.begin = s.next_bounds.size();
  r.origin = cached_origin_;
  r.mask = window.content_mask();
  r.space = space;
  r.view = c.view.entity_id();
  r.hidden_depth = s.input.hidden_depth;
  r.text_style = window.text_style();
  std::vector<std::uint64_t>* reads = s.runtime.read_recorder();
  s.runtime.set_read_recorder(&c.walk_read_log);
  detail::FrameArena* arena = std::exchange(s.arena_now, &c.walk_arena);
  const std::size_t deferred = s.deferred.size();
  s.painting.push_back(&c);
  window.with_element_offset(cached_origin_ - window.element_offset(),
                             [&] { c.child.prepaint(window, app); });
  // Deferred elements registered at prepaint (a list row's) live one frame only.
  if (s.deferred.size() != deferred) s.unsettle();
  s.painting.pop_back();
  s.arena_now = arena;
  s.runtime.set_read_recorder(reads);
  if (reads) reads->insert(reads->end(), c.walk_read_log.begin(), c.walk_read_log.end());
  r.nodes.end = s.input.next.nodes.size();
  r.hitboxes.end = s.next_hitboxes.size();
  r.bounds.end = s.next_bounds.size();
  r.frame = s.frame;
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
        r.mask == window.content_mask() && r.opacity == window.element_opacity()) {
      reuse_paint(window, c);
      hand_up(s, c);
      return;
    }
    // Its prepaint was taken over and its paint walks: the next frame walks it whole.
    c.unsettled = true;
  }
  r.frame = 0;
  mark_paint_spans(s, r, &detail::Span::begin);
  r.origin = cached_origin_;
  r.mask = window.content_mask();
  r.opacity = window.element_opacity();
  std::vector<std::uint64_t>* reads = s.runtime.read_recorder();
  const std::size_t logged = c.walk_read_log.size();
  s.runtime.set_read_recorder(&c.walk_read_log);
  detail::FrameArena* arena = std::exchange(s.arena_now, &c.walk_arena);
  s.painting.push_back(&c);
  window.with_element_offset(cached_origin_ - window.element_offset(),
                             [&] { c.child.paint(window, app); });
  s.painting.pop_back();
  s.arena_now = arena;
  s.runtime.set_read_recorder(reads);
  if (reads) reads->insert(reads->end(), c.walk_read_log.begin() + logged, c.walk_read_log.end());
  c.walk_reads.clear();
  c.walk_reads.insert(c.walk_read_log.begin(), c.walk_read_log.end());
  mark_paint_spans(s, r, &detail::Span::end);
  r.frame = s.frame;
  c.painted_nodes_from = c.prepainted.nodes.begin;
  hand_up(s, c);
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
