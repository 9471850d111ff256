// ui/animation.hpp: animations of elements, and the easing curves they follow.
//
// el.with_animation(id, Animation, step) wraps a styled element: every frame, before the
// element is laid out, step(element, eased progress) -> element decides what the frame
// shows. The animation starts in the first frame that draws its id, and the start is kept
// under that id, so a new id restarts it. While it runs it asks its window for animation
// frames; a one-shot animation that has finished passes 1.0 from then on and asks for
// nothing more, and a repeating one wraps its progress around.
//
// Reduced motion (App::reduced_motion): one-shot animations pass 1.0 at once. Repeating
// ones run unchanged; whoever shows them chooses a slower duration.
//
// Time inside a frame is the frame's start on the application's clock, so every
// animation of one frame sees the same instant.
//
// paint_progress(window, app, id, Animation) is the same progress for an element that
// applies it while it prepaints or paints (an opacity, a colour: nothing of its layout).
// Such an element is built and laid out once: while the animation runs, the cached view
// it stands in walks again in the next frame without rendering.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include <ui/clock.hpp>
#include <ui/element.hpp>
#include <ui/element_id.hpp>
#include <ui/fn.hpp>
#include <ui/style.hpp>

namespace ui {

class App;
class Window;

namespace ease {
float linear(float t);
float ease(float t);        // cubic-bezier(0.25, 0.1, 0.25, 1)
float ease_in(float t);     // cubic-bezier(0.42, 0, 1, 1)
float ease_out(float t);    // cubic-bezier(0, 0, 0.58, 1)
float ease_in_out(float t); // cubic-bezier(0.42, 0, 0.58, 1)
float ease_out_cubic(float t); // 1 - (1 - t)^3
// The CSS curve through (0, 0), (x1, y1), (x2, y2), (1, 1): x is solved for by bisection
// in 24 steps. x1 and x2 are clamped to [0, 1].
Fn<float(float)> cubic_bezier(float x1, float y1, float x2, float y2);
} // namespace ease

// The pace of a window's animation frames (request_animation_frame).
inline constexpr Duration kFrameInterval = std::chrono::microseconds(16'667);

struct Animation {
  Duration duration{};
  bool repeat = false;
  Fn<float(float)> easing = ease::linear; // none means linear
};

namespace detail {
// The raw progress in [0, 1] of the animation kept under `id` in this frame; asks the
// window for a frame while it runs. Only while an element is laid out, prepainted or
// painted.
float animation_progress(Window& window, App& app, const ElementId& id, Duration duration,
                         bool repeat);
} // namespace detail

// The eased progress in this frame of the animation kept under `id` on the current id
// path, at prepaint or paint. Every call of one frame under one path gives the same value.
float paint_progress(Window& window, App& app, const ElementId& id, Animation animation);

// The element with_animation() makes: it turns `element` into what step gives for this
// frame's progress, and lays that out in its place.
template <class E, class Step> class AnimationElement final : public Element {
  using Shown = std::invoke_result_t<Step&, E, float>;
  static_assert(IntoElement<Shown>, "an animation step returns something that is an element");

 public:
  AnimationElement(E element, ElementId id, Animation animation, Step step)
      : element_(std::move(element)), id_(std::move(id)), animation_(std::move(animation)),
        step_(std::move(step)) {}

  LayoutId request_layout(Window& window, App& app) override {
    float t = detail::animation_progress(window, app, id_, animation_.duration, animation_.repeat);
    const float eased = animation_.easing ? animation_.easing(t) : t;
    child_ = into_any_element(step_(std::move(*element_), eased));
    element_.reset();
    return child_.request_layout(window, app);
  }
  void prepaint(const Bounds&, Window& window, App& app) override { child_.prepaint(window, app); }
  void paint(const Bounds&, Window& window, App& app) override { child_.paint(window, app); }

 private:
  std::optional<E> element_;
  ElementId id_;
  Animation animation_;
  Step step_;
  AnyElement child_;
};

template <class Self>
template <class Step>
auto Styled<Self>::with_animation(ElementId id, Animation animation, Step step) && {
  return AnimationElement<Self, Step>(std::move(self()), std::move(id), std::move(animation),
                                      std::move(step));
}

} // namespace ui
