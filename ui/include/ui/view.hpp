// ui/view.hpp: views, the entities that render.
//
// A view is an entity with `render(Window&, Context<V>&)` returning anything that turns
// into an element. Passing an Entity<V> or an AnyView as a child places the view in the
// tree; the framework renders it lazily, during its parent's layout pass and not while
// the parent's render runs, so a nested view may update its owner while it renders.
// While a view renders, and while its elements are prepainted and painted,
// Window::current_view() names it, and the entities it reads or updates are recorded:
// when one of them notifies, the windows that showed the view draw again.
//
// cached(outer) places the view in a box of its own style, so that its size is known
// without rendering it, and keeps the view's last element tree and layout while it is
// clean: frames skip its render and layout and prepaint and paint the kept tree, so the
// hitboxes and listeners it registers there stay current. It renders again when it or an
// entity it read notifies, when the box's size or the window's rem or scale changes,
// when window state it read (active, appearance, size, modality, focus) changes, when
// an element whose hover or press changes its layout is hovered or pressed anew, when
// it asked for an animation frame, after App::refresh_windows, and every frame while
// its tree holds deferred elements.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include <ui/element.hpp>
#include <ui/entity.hpp>
#include <ui/style.hpp>

namespace ui {

template <class V>
concept View = requires(V& v, Window& w, Context<V>& cx) {
  { v.render(w, cx) } -> IntoElement;
};

class AnyView {
 public:
  template <View V> AnyView(const Entity<V>& entity) : entity_(entity), render_(&render_view<V>) {}

  EntityId entity_id() const { return entity_.id(); }
  std::string_view type_name() const { return entity_.type_name(); }
  const AnyEntity& entity() const { return entity_; }
  template <class V> std::optional<Entity<V>> downcast() const { return entity_.downcast<V>(); }

  // Places the view in a box styled by `outer`.
  AnyView&& cached(StyleRefinement outer) && {
    outer_ = std::move(outer);
    return std::move(*this);
  }
  const std::optional<StyleRefinement>& cached_style() const { return outer_; }

  // Renders the view now; the window's current view is this view meanwhile.
  AnyElement render(Window& window, App& app) const;

  friend bool operator==(const AnyView& a, const AnyView& b) { return a.entity_ == b.entity_; }

 private:
  template <class V>
  static AnyElement render_view(const AnyEntity& entity, Window& window, App& app) {
    Entity<V> view = *entity.downcast<V>(); // the constructor fixed the type
    return view.update(
        app, [&](V& value, Context<V>& cx) { return into_any_element(value.render(window, cx)); });
  }

  AnyEntity entity_;
  AnyElement (*render_)(const AnyEntity&, Window&, App&);
  std::optional<StyleRefinement> outer_;
};

namespace detail {
struct CachedView;
// The size a cached view's kept tree takes in the space its box offers.
struct CachedMeasure {
  CachedView* view = nullptr;
  Window* window = nullptr;
  Size operator()(AvailableSize space) const;
};
} // namespace detail

// The element a view occupies in the tree.
class ViewElement final : public Element {
 public:
  explicit ViewElement(AnyView view) : view_(std::move(view)) {}

  std::optional<ElementId> id() const override { return ElementId::view(view_.entity_id()); }
  LayoutId request_layout(Window& window, App& app) override;
  void prepaint(const Bounds& bounds, Window& window, App& app) override;
  void paint(const Bounds& bounds, Window& window, App& app) override;

 private:
  AnyView view_;
  AnyElement child_;
  detail::CachedMeasure cached_; // for a cached view: where its kept tree is
  Point cached_origin_{};        // and where it goes this frame
};

template <> struct IntoElementTraits<AnyView> {
  static constexpr bool value = true;
  static AnyElement convert(AnyView view) { return AnyElement::make(ViewElement(std::move(view))); }
};

template <class V> struct IntoElementTraits<Entity<V>, std::enable_if_t<View<V>>> {
  static constexpr bool value = true;
  static AnyElement convert(const Entity<V>& entity) {
    return AnyElement::make(ViewElement(AnyView(entity)));
  }
};

} // namespace ui
