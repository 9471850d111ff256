// ui/element.hpp: elements, the owner handle AnyElement, and what turns into one.
//
// An element is one node of a frame's element tree. A frame runs three passes over the
// tree, each through AnyElement so that the framework can keep the element's id on the
// window's id stack and remember where the element went:
//   request_layout  adds the element's layout node (children first) and returns its id;
//                   views and components inside render now, lazily
//   prepaint        with the element's laid-out bounds: hitboxes, offsets, callbacks
//   paint           with the same bounds: primitives into the scene
//
// Elements live in the window's frame arena. They are destroyed when the next frame of
// that window begins, so the closures they hold (listeners, canvas painters) may keep
// entity handles and shared state, but never references to the locals of a render.
// An element made outside any frame lives on the heap and belongs to its AnyElement.
//
// What converts into an element (IntoElement): AnyElement, any type derived from
// Element (div, text, canvas, custom elements), a component (a value with
// `render(Window&, App&) &&`), a view's Entity<V> or an AnyView (ui/view.hpp), and
// strings, which become text elements.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <ui/detail/frame_arena.hpp>
#include <ui/element_id.hpp>
#include <ui/geometry.hpp>
#include <ui/layout.hpp>
#include <ui/shared_string.hpp>

namespace ui {

class App;
class Window;
class AnyElement;

class Element {
 public:
  Element() = default;
  Element(Element&&) = default;
  Element& operator=(Element&&) = default;
  virtual ~Element() = default;

  // The id this element adds to the window's id stack while it is processed.
  virtual std::optional<ElementId> id() const { return std::nullopt; }
  virtual LayoutId request_layout(Window& window, App& app) = 0;
  virtual void prepaint(const Bounds& bounds, Window& window, App& app);
  virtual void paint(const Bounds& bounds, Window& window, App& app);

 private:
  friend class AnyElement;
  LayoutId layout_id_{};
  Bounds bounds_{}; // laid out, then moved by the element offset at prepaint
  bool laid_out_ = false;
};

namespace detail {
// The arena of the frame being built, or null outside a frame.
FrameArena* current_frame_arena();
} // namespace detail

// The owner handle of an element. Move-only. Elements in the frame arena are destroyed
// by the arena; others are deleted with their handle.
class AnyElement {
 public:
  AnyElement() = default;
  AnyElement(AnyElement&& other) noexcept
      : element_(std::exchange(other.element_, nullptr)), heap_(other.heap_) {}
  AnyElement& operator=(AnyElement&& other) noexcept {
    if (this != &other) {
      release();
      element_ = std::exchange(other.element_, nullptr);
      heap_ = other.heap_;
    }
    return *this;
  }
  AnyElement(const AnyElement&) = delete;
  AnyElement& operator=(const AnyElement&) = delete;
  ~AnyElement() { release(); }

  // Moves the element into the current frame's arena (or onto the heap outside one).
  template <class E>
  requires std::derived_from<std::remove_cvref_t<E>, Element> &&
      (!std::is_lvalue_reference_v<E>)static AnyElement make(E&& element) {
    using T = std::remove_cvref_t<E>;
    if (detail::FrameArena* arena = detail::current_frame_arena()) {
      return AnyElement(arena->make<T>(std::move(element)), false);
    }
    return AnyElement(new T(std::move(element)), true);
  }

  explicit operator bool() const { return element_ != nullptr; }
  Element* get() const { return element_; }
  template <class T> T* downcast() const { return dynamic_cast<T*>(element_); }

  // The three passes; each keeps the element's id on the window's id stack.
  LayoutId request_layout(Window& window, App& app);
  void prepaint(Window& window, App& app);
  void paint(Window& window, App& app);

  LayoutId layout_id() const { return element_->layout_id_; }
  // Where the element went in this frame, from prepaint on.
  Bounds bounds() const { return element_->bounds_; }

 private:
  AnyElement(Element* element, bool heap) : element_(element), heap_(heap) {}
  void release() {
    if (heap_) delete element_;
    element_ = nullptr;
  }

  Element* element_ = nullptr;
  bool heap_ = false;
};

// How a type turns into an element; specialised for views in ui/view.hpp.
template <class T, class = void> struct IntoElementTraits { static constexpr bool value = false; };

template <class T>
concept Component = requires(T&& c, Window& w, App& a) {
  std::move(c).render(w, a);
}
&&!std::derived_from<T, Element>;

template <class T>
concept IntoElement = IntoElementTraits<std::remove_cvref_t<T>>::value;

template <IntoElement T> AnyElement into_any_element(T&& value) {
  return IntoElementTraits<std::remove_cvref_t<T>>::convert(std::forward<T>(value));
}

template <> struct IntoElementTraits<AnyElement> {
  static constexpr bool value = true;
  static AnyElement convert(AnyElement&& e) { return std::move(e); }
};

template <class E> struct IntoElementTraits<E, std::enable_if_t<std::is_base_of_v<Element, E>>> {
  static constexpr bool value = true;
  template <class U> static AnyElement convert(U&& e) {
    if constexpr (std::is_lvalue_reference_v<U>) {
      static_assert(std::is_copy_constructible_v<E>, "pass elements by value: std::move(e)");
      E copy(e);
      return AnyElement::make(std::move(copy));
    } else {
      return AnyElement::make(std::move(e));
    }
  }
};

// A component: rendered once, during its parent's layout, into the element it returns.
template <class C> class ComponentElement final : public Element {
 public:
  explicit ComponentElement(C component) : component_(std::move(component)) {}

  LayoutId request_layout(Window& window, App& app) override {
    child_ = into_any_element(std::move(*component_).render(window, app));
    component_.reset();
    return child_.request_layout(window, app);
  }
  void prepaint(const Bounds&, Window& window, App& app) override { child_.prepaint(window, app); }
  void paint(const Bounds&, Window& window, App& app) override { child_.paint(window, app); }

 private:
  std::optional<C> component_;
  AnyElement child_;
};

template <class C> struct IntoElementTraits<C, std::enable_if_t<Component<C>>> {
  static constexpr bool value = true;
  template <class U> static AnyElement convert(U&& c) {
    return AnyElement::make(ComponentElement<C>(C(std::forward<U>(c))));
  }
};

// Strings become text elements (ui/elements/text.hpp).
AnyElement text_element(SharedString text);

template <> struct IntoElementTraits<SharedString> {
  static constexpr bool value = true;
  static AnyElement convert(SharedString text) { return text_element(std::move(text)); }
};
template <> struct IntoElementTraits<std::string> {
  static constexpr bool value = true;
  static AnyElement convert(std::string text) {
    return text_element(SharedString(std::move(text)));
  }
};
template <> struct IntoElementTraits<std::string_view> {
  static constexpr bool value = true;
  static AnyElement convert(std::string_view text) { return text_element(SharedString(text)); }
};
template <> struct IntoElementTraits<const char*> {
  static constexpr bool value = true;
  static AnyElement convert(const char* text) { return text_element(SharedString(text)); }
};
template <std::size_t N> struct IntoElementTraits<char[N]> {
  static constexpr bool value = true;
  static AnyElement convert(const char* text) { return text_element(SharedString(text)); }
};

} // namespace ui
