/*
 * Lays out, prepaints and paints the general container element, with its state styles, groups,
 * scrolling and input. The three passes run in that order on the same object: layout computes the
 * style and the id path hash, prepaint inserts the hitbox and settles the scroll offset, and paint
 * reads both. A state style that touches layout is applied in the first pass from the last frame's
 * state, one that does not waits for paint. The detail helpers also serve elements that hold no
 * Div, which pass their own style and interactivity.
 */
#include <ui/elements/div.hpp>

#include <algorithm>
#include <limits>

#include <ui/detail/assert.hpp>

#include "window/window_state.hpp"

namespace ui {

namespace detail {

namespace {

bool any_border(const Edges<float>& widths) {
  return widths.top > 0 || widths.right > 0 || widths.bottom > 0 || widths.left > 0;
}

} // namespace

void paint_box(const Style& style, const Bounds& bounds, Window& window) {
  const Corners<float> radii = style.resolved_radii(bounds.size, window.rem_size());
  // Shadows come first so that the box covers them, and they are painted even when the box itself
  // has nothing to draw.
  if (!style.shadows.empty()) window.paint_shadows(bounds, radii, style.shadows);
  const Edges<float>& borders = style.layout.border;
  // Without a border color of its own, the border takes the current text color.
  const Hsla border_color = style.border_color.value_or(window.text_style().color);
  const bool border = any_border(borders) && border_color.a > 0;
  if (style.background.is_transparent() && !border) return;
  window.paint_quad(PaintQuad{
      .bounds = bounds,
      .corner_radii = radii,
      .background = style.background,
      .border_widths = border ? borders : Edges<float>{},
      .border_color = border ? border_color : transparent_black(),
      .border_style = style.border_style,
  });
}

std::optional<ContentMask> clip_of(const Style& style, const Bounds& bounds, float rem_size) {
  const bool x = style.clips_x();
  const bool y = style.clips_y();
  if (!x && !y) return std::nullopt;
  // An axis that does not clip reaches as far as any content could.
  constexpr float kFar = std::numeric_limits<float>::max() / 4;
  Bounds clip = bounds;
  if (!x) {
    // The open axis runs from -kFar to +kFar; a quarter of the largest float keeps the doubled
    // width finite.
    clip.origin.x = -kFar;
    clip.size.width = 2 * kFar;
  }
  if (!y) {
    clip.origin.y = -kFar;
    clip.size.height = 2 * kFar;
  }
  ContentMask mask{clip, std::nullopt};
  Corners<float> radii = style.resolved_radii(bounds.size, rem_size);
  // With one open axis the mask's corners lie far from the box, so rounding applies only when both
  // axes clip.
  if (x && y && radii.any_positive()) mask.rounded = radii;
  return mask;
}

// The interactive scope is closed as soon as it is opened, so this suits elements without
// children. The caller keeps the hitbox and passes it to paint_input. A null interactivity is
// fine: a cursor alone is enough to get a hitbox.
std::optional<Hitbox> prepaint_input(Interactivity* interactivity, const Style& style,
                                     const Bounds& bounds, Window& window) {
  std::optional<Hitbox> hitbox;
  const bool takes_pointer = (interactivity && interactivity->takes_pointer()) || style.cursor;
  if (takes_pointer && style.visible) {
    hitbox = window.insert_hitbox(bounds, interactivity && interactivity->occlude
                                              ? HitboxBehavior::BlockMouse
                                              : HitboxBehavior::Normal);
    if (interactivity && interactivity->drag_area) window.set_window_drag_area(*hitbox);
  }
  if (interactivity) {
    window.begin_interactive(*interactivity, bounds, hitbox);
    window.end_interactive();
  }
  return hitbox;
}

void paint_input(Interactivity* interactivity, const Style& style,
                 const std::optional<Hitbox>& hitbox, Window& window) {
  if (!hitbox || !style.visible) return;
  if (style.cursor) window.set_cursor_style(*style.cursor, *hitbox);
  if (interactivity) window.paint_interactive(*interactivity, *hitbox);
}

} // namespace detail

namespace {

// Paint-only refinements follow this frame's hit test; layout ones the last one.
// At paint the state is asked only of refinements that change paint alone: asking is
// what makes a view's paint follow the pointer.
template <class On>
void refine_at_paint(Style& style, const StyleRefinement* refinement, On on) {
  // The call to on() must stay last: the short circuit is what avoids asking for the state when
  // the answer would not be used.
  if (!refinement || refinement->touches_layout() || !on()) return;
  style.refine(*refinement);
}
template <class On>
void refine_at_paint(Style& style, const std::optional<StyleRefinement>& refinement, On on) {
  refine_at_paint(style, refinement ? &*refinement : nullptr, on);
}

// At layout the state is asked only of refinements that change layout: asking is what
// makes a cached view depend on it.
template <class On>
void refine_at_layout(Style& style, const std::optional<StyleRefinement>& refinement, On on) {
  if (!refinement || !refinement->touches_layout() || !on()) return;
  style.refine(*refinement);
}

// Whether the element shows this frame, before its children's input is set up: a group's
// hover may show a hidden element (an overlay that appears over its card), and what shows
// must take input. Its own hover and press cannot: a hidden element has no hitbox to be
// hovered, so those change only what paint draws.
bool shown_at_prepaint(const Style& computed, const StateStyles* states, Window& window) {
  bool visible = computed.visible;
  if (!states || !states->group_hover) return visible;
  const StyleRefinement& refinement = states->group_hover->second;
  // A refinement that touches layout was already applied in request_layout, so computed.visible
  // accounts for it.
  if (!refinement.visible || refinement.touches_layout()) return visible;
  const Window::GroupEntry* group = window.find_group(states->group_hover->first);
  if (group && window.element_hovered_within_last(group->path_hash)) visible = *refinement.visible;
  return visible;
}

} // namespace

LayoutId Div::request_layout(Window& window, App& app) {
  // Rebuilt from the base style on every layout, so that a state style of the frame before does
  // not stick.
  computed_ = Style{};
  computed_.refine(style_);
  if (states_ && states_->any_needs_id() && !id_) {
#ifndef NDEBUG
    detail::fatal("a div with hover, active, group_hover or drag_over_paths styles needs an "
                  "id: state styles are kept under the element's id");
#endif
    *states_ = StateStyles{.group = states_->group};
  }
  // Kept for the later passes, which push the group under this same hash.
  path_hash_ = window.current_global_id_hash();
  if (states_) {
    // The order matters where several states hold at once: hover, active, drag over, then group
    // hover, each refining the result of the one before. Paint uses the same order.
    refine_at_layout(computed_, states_->hover,
                     [&] { return window.element_hovered_last(path_hash_); });
    refine_at_layout(computed_, states_->active,
                     [&] { return window.element_active_last(path_hash_); });
    refine_at_layout(computed_, states_->drag_over_paths,
                     [&] { return window.element_drag_over_last(path_hash_); });
    if (states_->group_hover) {
      refine_at_layout(computed_, states_->group_hover->second, [&] {
        // Looked up before this div pushes its own group, so a div that both names a group and
        // reacts to one of that name answers to an enclosing one, not to itself.
        const Window::GroupEntry* group = window.find_group(states_->group_hover->first);
        return group && window.element_hovered_within_last(group->path_hash);
      });
    }
  }
  const bool group = states_ && states_->group;
  // There is no hitbox yet during layout; prepaint and paint push the group again with one.
  if (group) window.push_group(*states_->group, path_hash_, std::nullopt);
  child_layouts_.clear();
  child_layouts_.reserve(children_.size());
  window.with_text_style(computed_.text, [&] {
    for (AnyElement& child : children_)
      child_layouts_.push_back(child.request_layout(window, app));
  });
  if (group) window.pop_group();
  layout_id_ = window.request_layout(computed_, child_layouts_);
  return layout_id_;
}

void Div::prepaint(const Bounds& bounds, Window& window, App& app) {
  for (Fn<void(Bounds, Window&, App&)>& f : on_bounds_)
    f(bounds, window, app);
  const bool scrolls = computed_.layout.overflow_x == Overflow::Scroll ||
                       computed_.layout.overflow_y == Overflow::Scroll;
  if (scrolls) {
    Interactivity& i = interactivity();
    i.scroll_x = computed_.layout.overflow_x == Overflow::Scroll;
    i.scroll_y = computed_.layout.overflow_y == Overflow::Scroll;
    // A div with neither a handle nor an id ends up without one, and the scroll block below is
    // skipped.
    if (!i.scroll && id_) {
      // Without a handle of the caller's, the position lives under the element's id.
      i.scroll = window.with_element_state<ScrollHandle>(
          ElementId("scroll"), [](std::optional<ScrollHandle> kept, Window&) {
            ScrollHandle handle = kept ? *kept : ScrollHandle();
            return std::pair{handle, handle};
          });
    }
  }
  // State styles count too, even without handlers, because paint reads hover, press and drag over
  // from the hitbox.
  const bool takes_pointer = (interactivity_ && interactivity_->takes_pointer()) ||
                             (states_ != nullptr) || computed_.cursor.has_value() ||
                             (interactivity_ && interactivity_->scroll);
  // A div that no longer takes input must not keep the hitbox of an earlier prepaint.
  hitbox_.reset();
  const bool visible = shown_at_prepaint(computed_, states_.get(), window);
  // An invisible element takes no input, and neither does anything inside it.
  if (takes_pointer && visible) {
    hitbox_ = window.insert_hitbox(bounds, interactivity_ && interactivity_->occlude
                                               ? HitboxBehavior::BlockMouse
                                               : HitboxBehavior::Normal);
    if (interactivity_ && interactivity_->drag_area) window.set_window_drag_area(*hitbox_);
  }
  if (interactivity_) window.begin_interactive(*interactivity_, bounds, hitbox_);

  Point scroll_offset;
  if (interactivity_ && interactivity_->scroll) {
    detail::ScrollState& scroll = interactivity_->scroll->state();
    const Size content = window.layout_content_size(layout_id_);
    scroll.bounds = bounds;
    // Offsets run from -max_offset to 0. Content 900 high in a box of 300 gives a maximum of 600,
    // so offset.y stays within [-600, 0].
    scroll.max_offset = {
        interactivity_->scroll_x ? std::max(0.0f, content.width - bounds.size.width) : 0.0f,
        interactivity_->scroll_y ? std::max(0.0f, content.height - bounds.size.height) : 0.0f};
    scroll.children.clear();
    for (AnyElement& child : children_)
      scroll.children.push_back(window.layout_bounds(child.layout_id()));
    // An index past the last child moves nothing, and the request is still dropped below.
    if (scroll.scroll_to && *scroll.scroll_to < scroll.children.size()) {
      // Nearest: move just enough to show the whole item.
      const Bounds item = scroll.children[*scroll.scroll_to];
      const float top = item.top() - bounds.top(), bottom = item.bottom() - bounds.top();
      const float left = item.left() - bounds.left(), right = item.right() - bounds.left();
      // For a box 100 high and an item from 150 to 190 at offset 0, the bottom test sets the
      // offset to -90 and the item shows from 60 to 100. The bottom test comes second, so an item
      // taller than the box ends up aligned to its bottom edge.
      if (top + scroll.offset.y < 0) scroll.offset.y = -top;
      if (bottom + scroll.offset.y > bounds.size.height)
        scroll.offset.y = bounds.size.height - bottom;
      if (left + scroll.offset.x < 0) scroll.offset.x = -left;
      if (right + scroll.offset.x > bounds.size.width) scroll.offset.x = bounds.size.width - right;
    }
    // A request to scroll to a child counts for one prepaint only; otherwise it would pull the
    // position back on each frame.
    scroll.scroll_to.reset();
    // Clamped on every prepaint, since the content may have shrunk or the box grown since the
    // offset was set.
    scroll.offset.x = std::clamp(scroll.offset.x, -scroll.max_offset.x, 0.0f);
    scroll.offset.y = std::clamp(scroll.offset.y, -scroll.max_offset.y, 0.0f);
    scroll_offset = scroll.offset;
    window.state().guard_reuse(&scroll, detail::scroll_fingerprint);
  }
  const bool group = states_ && states_->group;
  if (group) window.push_group(*states_->group, path_hash_, hitbox_);
  // Children of a hidden div are prepainted all the same, only without input: the group's hover at
  // paint may differ from the last frame's and show them after all.
  window.with_input_hidden(!visible, [&] {
    detail::prepaint_styled(computed_, bounds, window, [&] {
      window.with_element_offset(scroll_offset, [&] {
        for (AnyElement& child : children_)
          child.prepaint(window, app);
      });
    });
  });
  if (group) window.pop_group();
  // The scopes close in the reverse order of opening: group, hitbox, then interactivity. Children
  // must be prepainted before the hitbox scope ends.
  if (hitbox_) window.close_hitbox_scope(*hitbox_);
  if (interactivity_) window.end_interactive();
}

void Div::paint(const Bounds& bounds, Window& window, App& app) {
  const Style* style = &computed_;
  Style stated;
  // State styles first: one of them may be what shows or hides the element.
  if (states_) {
    // Refining a copy leaves computed_ as layout made it, so a state seen in this paint does not
    // carry over.
    stated = computed_;
    if (hitbox_) {
      refine_at_paint(stated, states_->hover, [&] { return hitbox_->is_hovered(window); });
      refine_at_paint(stated, states_->active, [&] { return window.hitbox_active(*hitbox_); });
      refine_at_paint(stated, states_->drag_over_paths,
                      [&] { return window.hitbox_drag_over(*hitbox_); });
    }
    if (states_->group_hover) {
      const Window::GroupEntry* group = window.find_group(states_->group_hover->first);
      refine_at_paint(stated, &states_->group_hover->second, [&] {
        // A group that got no hitbox in prepaint, such as a hidden one, counts as not hovered.
        return group && group->hitbox && window.hitbox_hovered_within(*group->hitbox);
      });
    }
    style = &stated;
  }
  // Returning here skips the children as well as the cursor, the handlers and the accessibility
  // node.
  if (!style->visible) return;
  if (hitbox_) {
    // Taken from the refined style, so a hover style can change the cursor too.
    if (style->cursor) window.set_cursor_style(*style->cursor, *hitbox_);
    if (interactivity_) window.paint_interactive(*interactivity_, *hitbox_);
  }
  const bool group = states_ && states_->group;
  // Pushed around the children so that their group_hover styles find this frame's hitbox.
  if (group) window.push_group(*states_->group, path_hash_, hitbox_);
  const bool accessible = accessibility_ && accessibility_->role;
  if (accessible) window.begin_accessible(*accessibility_, bounds);
  detail::paint_styled(*style, bounds, window, [&] {
    for (AnyElement& child : children_)
      child.paint(window, app);
  });
  if (accessible) window.end_accessible();
  if (group) window.pop_group();
}

} // namespace ui
