/*
 * Draws a scrolling list whose rows are built on demand, either at one fixed height or measured
 * one by one. Each render packs its settings into a single Shared object, which the row builders
 * and key handlers hold by shared pointer, so they work with the same selection, count and
 * callbacks. The scroll handle, focus handle and hover flag outlive a frame in the keyed state,
 * though a handle or focus given by the caller takes precedence. A render updates the handle's
 * layout first, then applies what is pending on it, then builds the rows, and last puts the frame,
 * scrollbar and focus ring around them.
 */
#include <kelvane/list/virtual_list.hpp>

#include <algorithm>
#include <bit>
#include <utility>
#include <vector>

#include <kelvane/actions.hpp>
#include <kelvane/color.hpp>
#include <kelvane/effect/ripple.hpp>
#include <kelvane/focus.hpp>
#include <kelvane/keyed_state.hpp>
#include <kelvane/keymap.hpp>
#include <kelvane/scroll/scroll_area.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/app.hpp>
#include <ui/elements/list.hpp>
#include <ui/elements/uniform_list.hpp>
#include <ui/reuse_guard.hpp>
#include <ui/view.hpp>
#include <ui/widgets/scrollbar.hpp>

#include "key_mix.hpp"

namespace kelvane::list {

namespace a = actions::virtual_list;

ui::Hsla selected_background(ui::App& app) {
  const theme::ThemeColors& t = theme::Theme::global(app).colors;
  return color::mix_oklab(t.primary, ui::transparent_black(), 0.14f);
}

ui::Hsla hover_background(ui::App& app) {
  return theme::Theme::global(app).colors.neutral_alpha_100;
}

namespace detail {

// Takes the frame by mutable reference because it moves set_hovered out of it. The frame can still
// go to finish_frame afterwards, which reads only mode and hovered.
ui::Div frame_container(Frame& frame) {
  ui::Div div = ui::div();
  div.id(frame.id);
  div.style().refine(frame.style);
  // Set after the caller's style has been merged in, so that style cannot undo the relative
  // positioning that the absolutely placed focus ring depends on.
  div.relative().rounded(ui::px(8)).key_context(frame.key_context).track_focus(frame.focus);
  div.on_mouse_down(ui::MouseButton::Left,
                    [focus = frame.focus](const ui::MouseDownEvent&, ui::Window& window, ui::App&) {
                      focus.focus(window);
                    });
  if (frame.mode == ScrollbarMode::Hover && frame.set_hovered) {
    div.on_hover(std::move(frame.set_hovered));
  }
  return div;
}

// Call this once the rows are in the container: children paint in order, so the scrollbar and the
// ring have to be added after them to lie on top.
void finish_frame(ui::Div& container, const Frame& frame, ui::ScrollHandle scroll, bool ring,
                  ui::App& app) {
  // Hover mode without the pointer over the list falls back to the Scrolling visibility, just as
  // the remaining modes do.
  const bool shown = frame.mode == ScrollbarMode::Always ||
                     (frame.mode == ScrollbarMode::Hover && frame.hovered);
  container.child(ui::widgets::scrollbar(scroll, ui::widgets::Axis::Vertical)
                      .id(ui::ElementId("scrollbar"))
                      .visibility(shown ? ui::widgets::ScrollbarVisibility::Always
                                        : ui::widgets::ScrollbarVisibility::Scrolling)
                      .style(scroll::scrollbar_style(app)));
  if (ring) {
    // The inset of -3 and the border of 3 place the ring just outside the frame's edge. Its radius
    // is the frame's 8 plus those 3, so both curves stay concentric; change the three numbers
    // together.
    container.child(ui::div()
                        .absolute()
                        .inset(ui::px(-3))
                        .rounded(ui::px(11))
                        .border(3)
                        .border_color(theme::half_alpha(app)));
  }
}

ui::Div item_box(std::size_t index, bool selected, float radius, ui::FocusHandle focus,
                 const ItemCallback& on_select, const ItemCallback& on_activate, ui::App& app) {
  ui::Div box = ui::div();
  box.id(ui::ElementId(index)).relative().rounded(ui::px(radius)).cursor_pointer();
  // Only unselected rows get a hover colour, so pointing at the selected row does not replace its
  // selection tint.
  if (selected) {
    box.bg(selected_background(app));
  } else {
    box.hover(ui::style().bg(hover_background(app)));
  }
  effect::ripple::attach_ripple(box, {}, effect::ripple::RippleTrigger());
  box.on_click(radio::group_item_click(std::move(focus), index, on_select, on_activate));
  return box;
}

} // namespace detail

namespace {

// What every row of one frame and the key handlers share.
struct Shared {
  RenderItem render_item;
  std::optional<std::size_t> selected;
  std::size_t count = 0;
  ItemCallback on_select, on_activate;
  ItemKey item_key;
  VirtualListHandle handle;
  ui::FocusHandle focus;
  float row_height = 0;
  // Applied to a wrapper around each row when rows are measured, and to the list itself when they
  // are uniform.
  float padding_x = 0;
  // When true, row_height is a minimum that content may exceed; otherwise it is the exact height.
  bool measured = false;
};

ui::AnyElement build_row(const Shared& s, std::size_t i, ui::Window& window, ui::App& app) {
  // Comparing the optional with an index is false when nothing is selected, so an absent selection
  // does not mark row 0.
  ui::Div row = detail::item_box(i, s.selected == i, 6, s.focus, s.on_select, s.on_activate, app);
  row.flex_row().w_full().items_center();
  if (s.measured) row.min_h(ui::px(s.row_height));
  else row.h(ui::px(s.row_height));
  // Both the pointer and the function it points to may be empty; the row then keeps its height and
  // click handling but has no content.
  if (s.render_item && *s.render_item) row.child((*s.render_item)(i, window, app));
  return ui::into_any_element(std::move(row));
}

// A row kept as a cached view (see item_key): `key` names what it was built from, other
// than the entities it read.
struct RowView {
  std::shared_ptr<const Shared> shared; // the newest, for a build of the same key after a notify
  std::size_t index = 0;
  std::uint64_t key = 0;
  ui::AnyElement render(ui::Window& window, ui::Context<RowView>& cx) {
    return build_row(*shared, index, window, cx.app());
  }
};

using list_detail::mix;

// The row of item `i`: kept under the item while its name stays, else built now.
ui::AnyElement kept_row(const std::shared_ptr<const Shared>& s, std::size_t i, ui::Window& window,
                        ui::App& app) {
  // An item without a key cannot be recognised in a later frame, so its row is built afresh each
  // time.
  const std::optional<std::uint64_t> item = (*s->item_key)(i);
  if (!item) return build_row(*s, i, window, app);
  // The key mixes in what build_row takes from the frame besides the callbacks: index, selection,
  // height and focus. Moving the selection from 3 to 5 changes the keys of rows 3 and 5, and the
  // others can be reused. A new visual input to build_row belongs in this key too, or kept rows
  // will go on showing the old look.
  std::uint64_t key = mix(*item, i);
  key = mix(key, s->selected == i);
  // Hashes the exact bits of the float, so heights 32.0 and 32.5 give different inputs where a
  // conversion to an integer would make both 32.
  key = mix(key, std::bit_cast<std::uint32_t>(s->row_height));
  key = mix(key, s->focus.id().value);
  ui::Entity<RowView> view = window.use_keyed_state<RowView>(
      ui::ElementId("row", static_cast<std::int64_t>(i)), app,
      [](ui::Context<RowView>&) { return RowView{}; });
  // The newest Shared is stored even when the key is unchanged, so that a rebuild triggered by a
  // notify does not use an old frame's data. The exchange stores the new key and compares the old
  // one with it in one step.
  const bool stale = view.update(app, [&](RowView& v, ui::Context<RowView>&) {
    v.shared = s;
    v.index = i;
    return std::exchange(v.key, key) != key;
  });
  if (stale) ui::invalidate_view(window, view.id());
  // The cached view gets its size here instead of from its content, so this height has to agree
  // with the one build_row sets.
  return ui::into_any_element(
      ui::AnyView(view).cached(ui::style().w_full().h(ui::px(s->row_height)).flex_none()));
}

void call(const ItemCallback& f, std::size_t index, ui::Window& window, ui::App& app) {
  if (f && *f) (*f)(index, window, app);
}

template <class A>
void on_move(ui::Div& div, const std::shared_ptr<Shared>& s, ListMove move) {
  div.on_action<A>([s, move](const A&, ui::Window& window, ui::App& app) {
    // Done before the target is known, so the key press counts as keyboard use even when there is
    // no row to move to.
    focus::mark_focus_visible(window, app);
    const std::optional<std::size_t> next = s->handle.navigate(move, s->selected, s->count);
    if (!next) return;
    // Refreshes even if the selection stays where it is, because the next render is what applies
    // work pending on the handle. The callback runs only for a real change: from 4 to 4 is silent,
    // while from no selection to 0 is reported.
    window.refresh();
    if (!s->selected || *s->selected != *next) call(s->on_select, *next, window, app);
  });
}

// Brings the measured rows to `count`, keeping what was measured of the rows that stay.
void fit_rows(const VirtualListHandle& handle, std::size_t count) {
  // Changes in length are taken at the tail. Going from 10 to 13 rows splices three unmeasured
  // ones in at 10, and going from 10 to 7 removes the range 7 to 10. With an equal count, every
  // measurement is kept.
  ui::ListState rows = handle.variable();
  const std::size_t had = rows.item_count();
  if (count > had) rows.splice({had, had}, count - had);
  else if (count < had) rows.splice({count, had}, 0);
}

} // namespace

ui::Div VirtualList::render(ui::Window& window, ui::App& app) && {
  const ui::Entity<KeyedState> keyed = use_state(id_, window, app);
  const KeyedState& kept = keyed.read(app);
  const VirtualListHandle handle = handle_.value_or(kept.handle);
  const ui::FocusHandle focus = focus_.value_or(kept.focus);
  const bool hovered = kept.hovered;
  const auto count = static_cast<std::size_t>(item_count_);

  // The layout and the row count must be current before apply_pending below, so that pending work
  // is resolved against this frame's rows and not the last one's.
  handle.layout() = {item_count_, row_height_, variable_height_};
  if (variable_height_) {
    fit_rows(handle, count);
    // The framework list re-measures its rows itself when its width changes; the cell
    // only records the width they were last laid out at.
    handle.last_width() = handle.variable().viewport_bounds().size.width;
  }
  if (handle.apply_pending()) window.refresh();

  const bool ring = focus_ring_ && focus::is_focus_visible(focus, window, app);

  // The initialisers are positional and must follow the field order of Shared. Several neighbours
  // have the same type, such as the two callbacks and the two floats, so a swap would still
  // compile.
  auto shared = std::make_shared<Shared>(Shared{render_item_, selected_, count, on_select_,
                                                on_activate_, item_key_, handle, focus,
                                                row_height_, padding_x_, variable_height_});
  ui::AnyElement rows;
  ui::ScrollHandle scroll;
  if (variable_height_) {
    ui::List list = ui::list(handle.variable(), [shared](std::size_t i, ui::Window& w, ui::App& cx) {
      return ui::into_any_element(ui::div()
                                      .w_full()
                                      .p_l(ui::px(shared->padding_x))
                                      .p_r(ui::px(shared->padding_x))
                                      .child(build_row(*shared, i, w, cx)));
    });
    list.w_full();
    if (fill_height_) list.h_full();
    rows = ui::into_any_element(std::move(list).id(ui::ElementId("rows")));
    scroll = handle.variable().scroll_handle();
  } else {
    ui::UniformList list = ui::uniform_list(
        ui::ElementId("rows"), count,
        [shared](ui::Range range, ui::Window& w, ui::App& cx) {
          std::vector<ui::AnyElement> built;
          built.reserve(range.size());
          for (std::size_t i = range.start; i < range.end; ++i) {
            // Keeping rows needs a usable item_key; without one, each visible row is built anew
            // whenever the list asks for its range.
            built.push_back(shared->item_key && *shared->item_key ? kept_row(shared, i, w, cx)
                                                                  : build_row(*shared, i, w, cx));
          }
          return built;
        });
    list.track_scroll(handle.uniform());
    // The rows are row_height tall (build_row): the list need not render row 0 to measure it.
    list.item_height(row_height_);
    list.size_full().p_l(ui::px(padding_x_)).p_r(ui::px(padding_x_));
    rows = ui::into_any_element(std::move(list));
    scroll = handle.uniform().scroll_handle();
  }

  init(app);
  detail::Frame frame{id_, std::move(style_), "VirtualList", focus, scrollbar_, hovered, {}};
  if (scrollbar_ == ScrollbarMode::Hover) {
    // The hover listener gets a weak reference, so it does not keep the list's state alive.
    frame.set_hovered = detail::hover_setter(keyed.downgrade());
  }
  ui::Div container = detail::frame_container(frame);
  on_move<a::SelectPrev>(container, shared, ListMove::Prev);
  on_move<a::SelectNext>(container, shared, ListMove::Next);
  on_move<a::SelectPageUp>(container, shared, ListMove::PageUp);
  on_move<a::SelectPageDown>(container, shared, ListMove::PageDown);
  on_move<a::SelectFirst>(container, shared, ListMove::First);
  on_move<a::SelectLast>(container, shared, ListMove::Last);
  detail::activate_selected<a::Activate>(container, shared->selected, shared->count,
                                           shared->on_activate);
  container.child(std::move(rows));
  detail::finish_frame(container, frame, scroll, ring, app);
  return container;
}

ui::AnyElement VirtualList::into_any_element() && {
  return ui::into_any_element(std::move(*this));
}

} // namespace kelvane::list
