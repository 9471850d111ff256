// ui/window.hpp: windows, their handles, and what elements ask of a window in a frame.
//
// App owns every window. A window shows one root view; it draws a frame whenever it is
// dirty: after it opens, after it is resized or its rem size changes, after refresh(),
// and after an entity that its last frame rendered or read notifies. A frame renders
// the root view, lays the element tree out (nested views and components render here,
// lazily), prepaints it and paints it into a Scene, which the platform window shows.
//
// During a frame, elements use the calls below: layout nodes (request_layout...), the
// inherited text style, the id stack and keyed state, and the paint state (content
// mask, element offset, opacity) with the primitives painted under it. Paint calls are
// valid while the frame paints; offsets are set in prepaint.
//
// Keyed state lives under a global element id: the ids on the id stack plus a key.
// use_keyed_state makes an entity the first time a path is asked for and gives the same
// entity in later frames, as long as every frame asks for it; after the first frame
// that does not, it is dropped. The window that asks depends on that entity, so its
// notify() draws the window again. Asking for another type under the same path aborts.
//
// Input comes in through inject_input only: the desktop platform, the test harness and
// scripted input all use it. Pointer events are tested against the last frame's hitboxes
// (ui/input.hpp) and go to the listeners that frame registered; key events go along the
// focus path (ui/focus.hpp) and through the keymap (ui/keymap.hpp).
//
// A window that is removed (or whose application shuts down) releases its root view at
// once; its handles then fail with WindowNotFound. Main thread only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include <ui/accessibility.hpp>
#include <ui/app.hpp>
#include <ui/element.hpp>
#include <ui/element_id.hpp>
#include <ui/entity.hpp>
#include <ui/error.hpp>
#include <ui/fn.hpp>
#include <ui/focus.hpp>
#include <ui/image.hpp>
#include <ui/input.hpp>
#include <ui/keymap.hpp>
#include <ui/layout.hpp>
#include <ui/path.hpp>
#include <ui/platform.hpp>
#include <ui/scene.hpp>
#include <ui/style.hpp>
#include <ui/text.hpp>
#include <ui/view.hpp>
#include <ui/window_options.hpp>

namespace ui {

class AnyWindowHandle;
struct Interactivity;

namespace detail {
class WindowRegistry;

// A value kept under an element id between frames (with_element_state).
struct StateBox {
  virtual ~StateBox() = default;
  virtual const std::type_info& type() const = 0;
};
template <class S> struct TypedStateBox final : StateBox {
  explicit TypedStateBox(S v) : value(std::move(v)) {}
  const std::type_info& type() const override { return typeid(S); }
  S value;
};

template <class F> struct ScopeExit {
  F f;
  ~ScopeExit() { f(); }
};
template <class F> ScopeExit(F) -> ScopeExit<F>;
} // namespace detail

// What paint_text placed of one line, kept by code that paints the same line again and
// again moved by whole device pixels (a scrolling title): while a glyph's subpixel
// position stays, its raster is placed from here instead of looked up again. A new
// line or scale starts it over.
class PaintedGlyphs {
 public:
  // Glyphs up to `right` logical pixels past the mask's right side are placed too, though
  // nothing of them shows: a line that slides left brings them in, and what draws it
  // finds them in the frames before.
  void place_ahead(float right) { ahead_ = std::max(0.0f, right); }

 private:
  friend class Window;
  float ahead_ = 0;
  struct Glyph {
    bool known = false;
    std::uint8_t subpixel = 0;
    float left = 0, top = 0; // device px from the pen, as the sprite cache places it
    float width = 0, height = 0; // the raster's, in device px
    std::shared_ptr<const AlphaRaster> raster; // none for a glyph without ink
  };
  ShapedLine line_; // held, so that the line it names is not another at the same place
  float scale_ = 0;
  std::vector<Glyph> glyphs_;
};

class Window {
 public:
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  WindowId id() const;
  AnyWindowHandle handle() const;

  // Size and units.
  Size viewport_size() const; // logical pixels
  float scale_factor() const;
  float rem_size() const; // 16 px until set
  void set_rem_size(float px);

  // State.
  Bounds bounds() const;
  WindowBounds window_bounds() const;
  bool is_maximized() const;
  bool is_window_active() const;
  Appearance appearance() const;
  std::optional<DisplayId> display() const;
  NativeHandle native_handle() const;
  void set_title(std::string_view title); // passed on only when it changes

  // Requests to the window manager. Without one (a bare X server) they change nothing;
  // what does change reaches the window's bounds and activation observers.
  void minimize();
  void zoom(); // maximizes, or restores a maximized window
  void restore();
  void activate();
  bool set_always_on_top(bool on_top); // false when the window system cannot

  // Closing. request_close runs the should-close hook in the next loop turn (no hook
  // means yes), as the window manager's close button does; remove closes now.
  void request_close();
  void on_should_close(Fn<bool(Window&, App&)> hook);
  void remove();

  // Frames.
  void refresh(); // draw again in this loop turn or the next
  // From prepaint: what this frame laid out is out of date for the element being
  // prepainted (it renders by a size it only now knows). The frame renders and lays out
  // once more before it paints.
  void relayout();
  // Draw again at the next frame time (a frame interval after the last frame).
  void request_animation_frame();
  bool is_drawing() const;
  // The application clock at the start of the frame being drawn, or of the last frame
  // between frames: the time animations and transitions are evaluated at.
  Instant frame_time() const;
  void on_next_frame(Fn<void(Window&, App&)> callback); // after the next frame is shown
  EntityId current_view() const; // the view whose elements are being processed

  // The last frame.
  const Scene& last_scene() const;
  // How many frames the window has drawn (a benchmark divides its time by them).
  std::uint64_t frames_drawn() const;
  // Whether something asked for a frame that is not drawn yet (it may be waiting for the
  // frame interval to pass).
  bool frame_pending() const;
  // The bounds of the element whose global id ends in an id with this text; none when
  // there is none, and an abort naming the paths when several match.
  std::optional<Bounds> debug_bounds(std::string_view id) const;
  std::optional<Bounds> debug_bounds(const GlobalElementId& id) const;
  // Every element with an id in the last frame, with its bounds.
  std::vector<std::pair<GlobalElementId, Bounds>> debug_elements() const;
  // The id of the element that tracks the focused handle in the last frame; none when
  // nothing focused was drawn, or its element has no id.
  std::optional<GlobalElementId> debug_focused_element() const;
  const AccessibilityTree& accessibility_tree() const;
  // The last frame's hitboxes, in insertion order (a later one lies on top).
  std::span<const Hitbox> hitboxes() const;
  // Whether that hitbox was marked as a window drag area.
  bool is_window_drag_area(HitboxId id) const;

  PlatformWindow& platform_window() const;

  // Hit testing, while the frame prepaints. The hitbox is clipped by the content mask.
  Hitbox insert_hitbox(const Bounds& bounds, HitboxBehavior behavior);
  // Pressing on this hitbox (when nothing lies on top of it) moves the window, for
  // client decorations.
  void set_window_drag_area(const Hitbox& hitbox);

  // Input. Everything the platform or a test feeds the window goes through here: the hit
  // test, focus, the keymap and the listeners of the last frame.
  void inject_input(const PlatformInput& input);
  Point mouse_position() const;
  bool last_input_was_keyboard() const;
  // The cursor while `hitbox` is the topmost hovered one with a cursor (paint).
  void set_cursor_style(CursorStyle cursor, const Hitbox& hitbox);
  // f(event, phase, Window&, App&) for each event of type E until the next frame (paint):
  // in paint order in the capture phase, then in reverse paint order in the bubble phase.
  template <class E> void on_mouse_event(Fn<void(const E&, DispatchPhase, Window&, App&)> f) {
    add_mouse_listener(
        PlatformInput(E{}).index(),
        [f = std::move(f)](const PlatformInput& input, DispatchPhase phase, Window& window,
                           App& app) mutable { f(std::get<E>(input), phase, window, app); });
  }
  // Moves and the release go to this element wherever the pointer is, until the release.
  void capture_pointer(const GlobalElementId& element);
  void release_pointer();
  std::optional<GlobalElementId> captured_pointer() const;
  // The focused element takes typed text and compositions through `client` (paint).
  void handle_text_input(const FocusHandle& focus, std::shared_ptr<TextInputClient> client);

  // Focus (ui/focus.hpp).
  std::optional<FocusHandle> focused() const;
  void focus(const FocusHandle& handle);
  void blur();
  void focus_next();
  void focus_prev();
  // Only among the tab stops tracked inside the element that tracks `scope`.
  void focus_next_within(const FocusHandle& scope);
  void focus_prev_within(const FocusHandle& scope);
  // Whether `handle` or a handle tracked inside its element is focused.
  bool contains_focused(const FocusHandle& handle) const;

  // Keyboard (ui/keymap.hpp).
  std::vector<KeyContext> key_context_stack() const; // root first
  std::vector<const KeyBinding*> bindings_for_keystroke(const Keystroke& keystroke) const;
  std::optional<KeyBinding> highest_binding_for_action(const AnyAction& action) const;
  // Along the focus path: capture handlers root first, bubble handlers focused first,
  // then the app's. Returns whether something consumed it.
  bool dispatch_action(const AnyAction& action);

  // The framework's element calls, in prepaint: an element that takes input enters its
  // node (its children's go inside) and leaves it when its children are done; `hitbox` is
  // the one it inserted, if any. In paint it hands over its pointer listeners.
  void begin_interactive(Interactivity& interactivity, const Bounds& bounds,
                         std::optional<Hitbox> hitbox);
  void end_interactive();
  void paint_interactive(Interactivity& interactivity, const Hitbox& hitbox);
  // Hover state for state styles: whether the element at the current id path was
  // hovered (or pressed) at the last hit test.
  bool element_hovered_last(std::size_t path_hash) const;
  // Whether the element or anything inside it was under the pointer, a child that
  // blocks the pointer included: what a group's hover follows.
  bool element_hovered_within_last(std::size_t path_hash) const;
  bool hitbox_hovered_within(const Hitbox& hitbox) const;
  // After an element's children inserted theirs: the hitboxes since `hitbox` are inside it.
  void close_hitbox_scope(const Hitbox& hitbox);
  bool element_active_last(std::size_t path_hash) const;
  bool element_drag_over_last(std::size_t path_hash) const;
  bool hitbox_drag_over(const Hitbox& hitbox) const;
  bool hitbox_active(const Hitbox& hitbox) const;
  // The group's hitbox, for group_hover (prepaint and paint push them around children).
  void push_group(const SharedString& name, std::size_t path_hash, std::optional<Hitbox> hitbox);
  void pop_group();
  struct GroupEntry {
    SharedString name;
    std::size_t path_hash;
    std::optional<Hitbox> hitbox;
  };
  const GroupEntry* find_group(const SharedString& name) const;
  // Inside an invisible element: hitboxes inserted while f runs are never hit.
  template <class F> decltype(auto) with_input_hidden(bool hidden, F&& f) {
    if (!hidden) return f();
    push_input_hidden();
    detail::ScopeExit pop{[this] { pop_input_hidden(); }};
    return f();
  }
  // A node's content extent, for scroll containers (layout's content_size).
  Size layout_content_size(LayoutId id) const;

  // Layout, while the frame lays out. Children are laid out in the order given.
  LayoutId request_layout(const Style& style, std::span<const LayoutId> children);
  LayoutId request_layout(const LayoutStyle& style, std::span<const LayoutId> children);
  // A leaf whose content size `measure` gives; `measure` lives until the next frame.
  LayoutId request_measured_layout(const Style& style,
                                   Fn<Size(AvailableSize, Window&, App&)> measure);
  // A leaf measured by a callable the element keeps itself (it must stay put until the
  // next frame); `baseline` is from the top of the content box.
  LayoutId request_measured_layout(const LayoutStyle& style, MeasureFn measure,
                                   std::optional<float> baseline = std::nullopt);
  // A node's border box in window coordinates, moved by the current element offset.
  Bounds layout_bounds(LayoutId id) const;

  // Text.
  TextSystem& text_system() const;
  TextStyle text_style() const; // the inherited style of the element being processed
  template <class F> decltype(auto) with_text_style(const TextStyleRefinement& refinement, F&& f) {
    if (refinement.empty()) return f();
    push_text_style(refinement);
    detail::ScopeExit pop{[this] { pop_text_style(); }};
    return f();
  }

  // Paint state.
  ContentMask content_mask() const;
  // Intersects the current mask with `mask` while f runs; none leaves it as it is.
  template <class F>
  decltype(auto) with_content_mask(const std::optional<ContentMask>& mask, F&& f) {
    if (!mask) return f();
    push_content_mask(*mask);
    detail::ScopeExit pop{[this] { pop_content_mask(); }};
    return f();
  }
  Point element_offset() const;
  // Moves everything laid out below by `offset` while f runs (prepaint).
  template <class F> decltype(auto) with_element_offset(Point offset, F&& f) {
    push_element_offset(offset);
    detail::ScopeExit pop{[this] { pop_element_offset(); }};
    return f();
  }
  float element_opacity() const;
  // Multiplies the current opacity by `factor` while f runs.
  template <class F> decltype(auto) with_element_opacity(float factor, F&& f) {
    push_element_opacity(factor);
    detail::ScopeExit pop{[this] { pop_element_opacity(); }};
    return f();
  }

  // Primitives, while the frame paints. Each takes the current content mask, and the
  // current opacity is multiplied into its colours.
  void paint_quad(const PaintQuad& quad); // edges snapped to device pixels
  void paint_shadows(const Bounds& bounds, const Corners<float>& radii,
                     std::span<const BoxShadow> shadows);
  void paint_underline(Point origin, float width, float thickness, Hsla color);
  // A shaped line in a line box of `line_height` whose top-left corner is `origin`.
  void paint_text(const ShapedLine& line, Point origin, float line_height);
  // The same, placing the glyphs from what `kept` holds of this line where it can.
  void paint_text(const ShapedLine& line, Point origin, float line_height, PaintedGlyphs& kept);
  // A path in window coordinates, rasterised at the window's scale; nothing is painted
  // where it falls outside the content mask. Fails with Paint when rasterising fails.
  [[nodiscard]] Result<void> paint_path(const Path& path, Hsla color);
  // The SVG icon at `asset_path` in the app's asset source, drawn into `bounds` at the
  // window's scale, tinted with `color` and turned by `transformation` about the centre
  // of the bounds. Fails with AssetNotFound when the source has no such asset and with
  // Paint when its bytes are not a usable SVG.
  [[nodiscard]] Result<void> paint_svg(const Bounds& bounds, std::string_view asset_path,
                                       Transformation transformation, Hsla color);
  // One frame of an image stretched over `bounds` and clipped to `radii`; `grayscale`
  // paints its luminance only. Fails with Paint when there is no image or no such frame.
  [[nodiscard]] Result<void> paint_image(const Bounds& bounds, const Corners<float>& radii,
                                         const std::shared_ptr<const RenderImage>& image,
                                         std::size_t frame = 0, bool grayscale = false);
  // An encoded image: decoded (its first frame) on the background executor when it is
  // first painted, and shared across the app by its hash. Until the decode is ready
  // nothing is painted; then every window that asked for it draws again. A decode that
  // fails makes the next paint return ImageDecode, and later ones paint nothing.
  [[nodiscard]] Result<void> paint_image(const Bounds& bounds, const Corners<float>& radii,
                                         const std::shared_ptr<const EncodedImage>& image,
                                         bool grayscale = false);
  // Frees this window's textures of the image once the frame being drawn (or, between
  // frames, the next one) has been shown; a later paint uploads it again.
  void drop_image(const std::shared_ptr<const RenderImage>& image);

  // Accessibility, while the frame paints: a node for the element being painted; the
  // nodes added before the matching end_accessible() are its children.
  void begin_accessible(const AccessibilityProperties& properties, const Bounds& bounds);
  void end_accessible();

  // Element ids.
  template <class F> decltype(auto) with_id(const ElementId& id, F&& f) {
    push_id(id);
    detail::ScopeExit pop{[this] { pop_id(); }};
    return f();
  }
  template <class F> decltype(auto) with_optional_id(const std::optional<ElementId>& id, F&& f) {
    if (!id) return f();
    return with_id(*id, std::forward<F>(f));
  }
  // The ids on the stack now, and `key` last.
  GlobalElementId global_id(const ElementId& key) const;
  // The ids on the stack now.
  GlobalElementId current_global_id() const;
  // current_global_id().hash(), without copying the ids.
  std::size_t current_global_id_hash() const;

  // Keyed state: init(Context<T>&) -> T runs once per path.
  template <class T, class F> Entity<T> use_keyed_state(const ElementId& key, App& app, F init) {
    GlobalElementId path = global_id(key);
    if (const AnyEntity* found = find_keyed_state(path, typeid(T))) return *found->downcast<T>();
    Entity<T> entity = app.new_entity<T>(std::move(init));
    store_keyed_state(std::move(path), AnyEntity(entity));
    return entity;
  }
  // f(std::optional<S> previous, Window&) -> std::pair<R, S>; returns R and keeps S
  // under the path for the next frame.
  template <class S, class F> auto with_element_state(const ElementId& key, F f) {
    GlobalElementId path = global_id(key);
    std::unique_ptr<detail::StateBox> box = take_element_state(path, typeid(S));
    std::optional<S> previous;
    if (box) previous.emplace(std::move(static_cast<detail::TypedStateBox<S>&>(*box).value));
    auto result = f(std::move(previous), *this);
    put_element_state(std::move(path),
                      std::make_unique<detail::TypedStateBox<S>>(std::move(result.second)));
    return std::move(result.first);
  }

  // The framework's own calls.
  void record_bounds(const Bounds& bounds); // under the current global id
  void begin_view(EntityId view);
  void end_view();
  struct State;
  State& state() const { return *state_; }

 private:
  friend class detail::WindowRegistry;
  Window(App& app, WindowId id, std::unique_ptr<PlatformWindow> platform);
  void draw();
  // The glyphs of a run from a colour font, as images on the baseline at the pen.
  void paint_color_glyphs(const ShapedRun& run, float font_size, Point pen);
  void paint_line(const ShapedLine& line, Point origin, float line_height, PaintedGlyphs* kept);

  void push_text_style(const TextStyleRefinement& refinement);
  void pop_text_style();
  void push_content_mask(const ContentMask& mask);
  void pop_content_mask();
  void push_element_offset(Point offset);
  void pop_element_offset();
  void push_element_opacity(float factor);
  void pop_element_opacity();
  void push_id(const ElementId& id);
  void pop_id();
  const AnyEntity* find_keyed_state(const GlobalElementId& path, const std::type_info& type);
  void store_keyed_state(GlobalElementId path, AnyEntity entity);
  std::unique_ptr<detail::StateBox> take_element_state(const GlobalElementId& path,
                                                       const std::type_info& type);
  void put_element_state(GlobalElementId path, std::unique_ptr<detail::StateBox> box);
  void push_input_hidden();
  void pop_input_hidden();
  void add_mouse_listener(std::size_t kind,
                          Fn<void(const PlatformInput&, DispatchPhase, Window&, App&)> f);

  std::unique_ptr<State> state_;
};

namespace detail {
// The window with this id, or null when it is gone or closing.
Window* live_window(App& app, WindowId id);
[[nodiscard]] Result<Window*> open_window(App& app, WindowOptions options,
                                          Fn<AnyView(Window&, App&)> build);
// Marks entities made meanwhile as made by this window (App::observe_new reports it).
class CreatingWindow {
 public:
  CreatingWindow(App& app, const Window& window);
  ~CreatingWindow();
  CreatingWindow(const CreatingWindow&) = delete;
  CreatingWindow& operator=(const CreatingWindow&) = delete;

 private:
  Runtime& runtime_;
  std::uint64_t previous_;
};
} // namespace detail

class AnyWindowHandle {
 public:
  explicit AnyWindowHandle(WindowId id) : id_(id) {}
  WindowId id() const { return id_; }

  // f(Window&, App&) -> R; WindowNotFound when the window is gone or closing.
  template <class F>
  [[nodiscard]] auto update(App& app, F&& f) const
      -> Result<std::invoke_result_t<F&, Window&, App&>> {
    using R = std::invoke_result_t<F&, Window&, App&>;
    Window* window = detail::live_window(app, id_);
    if (!window) return tl::unexpected(Error::window_not_found());
    detail::UpdateScope scope(detail::AppAccess::runtime(app));
    detail::CreatingWindow creating(app, *window);
    if constexpr (std::is_void_v<R>) {
      f(*window, app);
      return {};
    } else {
      return f(*window, app);
    }
  }

  friend bool operator==(const AnyWindowHandle&, const AnyWindowHandle&) = default;

 private:
  WindowId id_;
};

// A window's handle, typed by its root view.
template <class V> class WindowHandle {
 public:
  explicit WindowHandle(WindowId id) : id_(id) {}
  WindowId id() const { return id_; }
  AnyWindowHandle any() const { return AnyWindowHandle(id_); }

  // f(V&, Window&, Context<V>&) -> R; WindowNotFound when the window is gone or closing.
  template <class F>
  [[nodiscard]] auto update(App& app, F&& f) const
      -> Result<std::invoke_result_t<F&, V&, Window&, Context<V>&>> {
    using R = std::invoke_result_t<F&, V&, Window&, Context<V>&>;
    Window* window = detail::live_window(app, id_);
    if (!window) return tl::unexpected(Error::window_not_found());
    std::optional<Entity<V>> root = root_of(*window);
    if (!root) return tl::unexpected(Error::window_not_found());
    detail::UpdateScope scope(detail::AppAccess::runtime(app));
    detail::CreatingWindow creating(app, *window);
    if constexpr (std::is_void_v<R>) {
      root->update(app, [&](V& view, Context<V>& cx) { f(view, *window, cx); });
      return {};
    } else {
      return root->update(app, [&](V& view, Context<V>& cx) { return f(view, *window, cx); });
    }
  }

  friend bool operator==(const WindowHandle&, const WindowHandle&) = default;

 private:
  static std::optional<Entity<V>> root_of(const Window& window);
  WindowId id_;
};

namespace detail {
std::optional<AnyView> root_view(const Window& window);
} // namespace detail

template <class V> std::optional<Entity<V>> WindowHandle<V>::root_of(const Window& window) {
  std::optional<AnyView> root = detail::root_view(window);
  if (!root) return std::nullopt;
  return root->downcast<V>();
}

template <class V, class F>
Result<WindowHandle<V>> App::open_window(WindowOptions options, F build) {
  Result<Window*> window =
      detail::open_window(*this, std::move(options),
                          [build = std::move(build)](Window& w, App& app) mutable -> AnyView {
                            Entity<V> root = build(w, app);
                            return AnyView(root);
                          });
  if (!window) return tl::unexpected(std::move(window.error()));
  return WindowHandle<V>((*window)->id());
}

} // namespace ui
