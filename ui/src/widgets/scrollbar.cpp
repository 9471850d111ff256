#include <ui/widgets/scrollbar.hpp>

#include <algorithm>
#include <memory>

#include <base/hash.hpp>
#include <ui/app.hpp>
#include <ui/widgets/theme.hpp>
#include <ui/window.hpp>

#include "window/window_state.hpp"


namespace ui::widgets {

namespace detail {

// What a scrollbar keeps between frames, under its id.
struct ScrollbarDrag {
  std::optional<float> grab; // the pointer's distance into the thumb while dragging
  Point last_offset;
  Instant moved_at{};
  bool ever_moved = false;
  std::uint64_t hides = 0; // waits after the last move that ended
};

} // namespace detail

namespace {

struct Geometry {
  float track_start = 0, track_length = 0; // along the axis, in window coordinates
  float thumb_start = 0, thumb_length = 0;
  float viewport = 0, max_offset = 0, offset = 0; // offset: how far scrolled, >= 0
};

Geometry geometry(const ScrollHandle& handle, Axis axis, const Bounds& track,
                  const ScrollbarStyle& style) {
  const bool vertical = axis == Axis::Vertical;
  Geometry g;
  g.track_start = (vertical ? track.top() : track.left()) + style.inset;
  g.track_length = std::max(0.0f, (vertical ? track.size.height : track.size.width) - 2 * style.inset);
  g.viewport = vertical ? handle.bounds().size.height : handle.bounds().size.width;
  g.max_offset = vertical ? handle.max_offset().y : handle.max_offset().x;
  g.offset = -(vertical ? handle.offset().y : handle.offset().x);
  const float content = g.viewport + g.max_offset;
  g.thumb_length = content > 0 ? g.track_length * g.viewport / content : g.track_length;
  g.thumb_length = std::min(g.track_length, std::max(style.min_thumb_length, g.thumb_length));
  const float room = g.track_length - g.thumb_length;
  g.thumb_start = g.track_start + (g.max_offset > 0 ? room * g.offset / g.max_offset : 0);
  return g;
}

// The handle is shared: a copy moves the same position.
void set_scrolled(ScrollHandle handle, Axis axis, float scrolled, float max_offset) {
  Point offset = handle.offset();
  const float clamped = -std::clamp(scrolled, 0.0f, max_offset);
  if (axis == Axis::Vertical) {
    offset.y = clamped;
  } else {
    offset.x = clamped;
  }
  handle.set_offset(offset);
}

} // namespace

LayoutId Scrollbar::request_layout(Window& window, App&) {
  const float thickness = style_.hover_width + 2 * style_.inset;
  LayoutStyle s;
  s.position = Position::Absolute;
  if (axis_ == Axis::Vertical) {
    s.inset = {px(0), px(0), px(0), auto_length};
    s.width = px(thickness);
  } else {
    s.inset = {auto_length, px(0), px(0), px(0)};
    s.height = px(thickness);
  }
  return window.request_layout(s, {});
}

void Scrollbar::prepaint(const Bounds& bounds, Window& window, App& app) {
  drag_ = window.with_element_state<std::shared_ptr<detail::ScrollbarDrag>>(
      ElementId("drag"), [](std::optional<std::shared_ptr<detail::ScrollbarDrag>> kept, Window&) {
        auto drag = kept ? *kept : std::make_shared<detail::ScrollbarDrag>();
        return std::pair{drag, drag};
      });
  const Theme& theme = Theme::get(app);
  const Instant now = window.frame_time();
  const Geometry g = geometry(handle_, axis_, bounds, style_);
  const bool moved = handle_.offset() != drag_->last_offset;
  if (moved) {
    drag_->last_offset = handle_.offset();
    drag_->moved_at = now;
    drag_->ever_moved = true;
  }
  // Hide again once the delay has passed since the last move, if nothing else draws
  // before. Only the view that holds the scrollbar walks for it (the guard below): a
  // frame of the whole window for each wheel notch would walk every view. A thumb that
  // no move shows (no delay, or not shown for scrolling) has nothing to hide.
  const Duration delay = theme.scrollbar_hide_delay;
  if (moved && delay > Duration::zero() && !theme.scrollbar_always_visible &&
      visibility_ == ScrollbarVisibility::Scrolling) {
    app.spawn([id = window.id(), delay, drag = std::weak_ptr(drag_), moved = now](AsyncApp cx)
                  -> Task<void> {
         co_await cx.timer(delay);
         (void)cx.update([&](App& a) {
           std::shared_ptr<detail::ScrollbarDrag> kept = drag.lock();
           if (!kept || kept->moved_at != moved) return; // a later move has its own wait
           ++kept->hides;
           if (Window* w = ui::detail::live_window(a, id)) w->state().mark_dirty();
         });
       })
        .detach();
  }
  // The thumb follows a position that a wheel moves in the container's view, which need
  // not be this one, and hides when its wait ends: the views walking now are taken over
  // only while both stay.
  window.state().guard_reuse(this, [](const void* object) {
    const auto& bar = *static_cast<const Scrollbar*>(object);
    const ui::detail::ScrollState& scroll = bar.handle_.state();
    const float sizes[] = {scroll.offset.x, scroll.offset.y, scroll.max_offset.x,
                           scroll.max_offset.y, scroll.bounds.size.height};
    return base::Fnv1a64()
        .bytes(sizes, sizeof sizes)
        .bytes(&bar.drag_->hides, sizeof bar.drag_->hides)
        .value();
  });
  hitbox_.reset();
  if (g.max_offset <= 0) {
    shown_ = false;
    return;
  }
  hitbox_ = window.insert_hitbox(bounds, HitboxBehavior::Normal);
  const bool engaged = drag_->grab || hitbox_->is_hovered(window);
  ScrollbarVisibility visibility =
      theme.scrollbar_always_visible ? ScrollbarVisibility::Always : visibility_;
  switch (visibility) {
  case ScrollbarVisibility::Always:
    shown_ = true;
    break;
  case ScrollbarVisibility::Hover:
    shown_ = engaged;
    break;
  case ScrollbarVisibility::Scrolling:
    shown_ = engaged || (drag_->ever_moved && now - drag_->moved_at < theme.scrollbar_hide_delay);
    break;
  }

  interactivity_ = Interactivity{};
  const bool vertical = axis_ == Axis::Vertical;
  auto along = [vertical](Point p) { return vertical ? p.y : p.x; };
  std::shared_ptr<detail::ScrollbarDrag> drag = drag_;
  ScrollHandle handle = handle_;
  const Axis axis = axis_;
  const ScrollbarStyle style = style_;
  interactivity_.mouse_down.push_back(
      {MouseButton::Left, [=](const MouseDownEvent& e, Window& w, App& a) {
         // The press is the scrollbar's: what lies under it (a row, a text) gets none.
         a.stop_propagation();
         const Geometry now_g = geometry(handle, axis, bounds, style);
         const float at = along(e.position);
         if (at >= now_g.thumb_start && at < now_g.thumb_start + now_g.thumb_length) {
           drag->grab = at - now_g.thumb_start;
           w.capture_pointer(w.current_global_id());
         } else {
           // A page toward the press.
           const float page = at < now_g.thumb_start ? -now_g.viewport : now_g.viewport;
           set_scrolled(handle, axis, now_g.offset + page, now_g.max_offset);
         }
         w.refresh();
       }});
  interactivity_.mouse_move.push_back([=](const MouseMoveEvent& e, Window& w, App&) {
    if (!drag->grab) return;
    const Geometry now_g = geometry(handle, axis, bounds, style);
    const float room = now_g.track_length - now_g.thumb_length;
    if (room <= 0) return;
    const float start = along(e.position) - *drag->grab - now_g.track_start;
    set_scrolled(handle, axis, start / room * now_g.max_offset, now_g.max_offset);
    w.refresh();
  });
  interactivity_.mouse_up.push_back({MouseButton::Left, [=](const MouseUpEvent&, Window& w, App&) {
                                       if (!drag->grab) return;
                                       drag->grab.reset();
                                       w.release_pointer();
                                     }});
  window.begin_interactive(interactivity_, bounds, hitbox_);
  window.end_interactive();
}

void Scrollbar::paint(const Bounds& bounds, Window& window, App& app) {
  if (!hitbox_) return;
  window.paint_interactive(interactivity_, *hitbox_);
  if (!shown_) return;
  const Theme& theme = Theme::get(app);
  const Geometry g = geometry(handle_, axis_, bounds, style_);
  const bool hovered = hitbox_->is_hovered(window);
  const bool dragging = drag_ && drag_->grab;
  const float thickness = (hovered || dragging) ? style_.hover_width : style_.width;
  Hsla color = style_.thumb.value_or(theme.muted_foreground.opacity(0.5f));
  if (hovered) color = style_.thumb_hover.value_or(theme.muted_foreground);
  if (dragging) color = style_.thumb_dragging.value_or(theme.foreground.opacity(0.5f));
  Bounds thumb;
  if (axis_ == Axis::Vertical) {
    thumb = Bounds{{bounds.right() - style_.inset - thickness, g.thumb_start},
                   {thickness, g.thumb_length}};
  } else {
    thumb = Bounds{{g.thumb_start, bounds.bottom() - style_.inset - thickness},
                   {g.thumb_length, thickness}};
  }
  window.paint_quad(PaintQuad{
      .bounds = thumb,
      .corner_radii = Corners<float>::all(thickness / 2),
      .background = color,
  });
}

} // namespace ui::widgets
