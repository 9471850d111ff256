// The deferred elements of the frame being drawn: registered while the main tree lays
// out (or prepaints, where a list builds its rows), laid out on their own, then
// prepainted and painted in their order after it.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include <ui/element.hpp>
#include <ui/entity_id.hpp>
#include <ui/geometry.hpp>
#include <ui/text.hpp>

namespace ui {
class Window;
class App;
} // namespace ui

namespace ui::detail {

struct DeferredDraw {
  AnyElement child;
  int priority = 0; // effective: the greater of its own and its enclosing one's
  int depth = 0;
  std::size_t order = 0;
  // What the element stood under where it was registered.
  std::vector<ElementId> ids;
  TextStyle text_style;
  std::vector<EntityId> views;
  LayoutId root{};
  Point origin{}; // where it stood, in window coordinates, once prepainted
  bool placed = false;
  bool prepainted = false;
};

class DeferredDraws {
 public:
  // The next frame begins; the elements of the last one are about to go.
  void clear();
  // Registers a child; returns its index.
  std::size_t add(Window& window, AnyElement child, int priority);
  void set_origin(std::size_t index, Point origin);
  std::size_t size() const { return draws_.size(); }

  // The frame's passes, after the main tree's.
  void layout(Window& window, App& app, Size viewport, float rem);
  void prepaint(Window& window, App& app);
  void paint(Window& window, App& app);

 private:
  template <class F> void in_context(Window& window, DeferredDraw& draw, F&& f);
  // Lays out the draws registered since the last call, then orders them all.
  void layout_new(Window& window, App& app);

  std::deque<DeferredDraw> draws_; // a deque: nested ones are added while others lay out
  std::vector<std::size_t> sorted_;
  const DeferredDraw* current_ = nullptr; // the one being laid out
  std::size_t laid_out_ = 0;
  Size viewport_{};
  float rem_ = 16;
};

} // namespace ui::detail
