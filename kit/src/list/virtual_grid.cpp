/*
 * Lays out items in equal cells, as many columns as the width allows, and draws only the rows that
 * the uniform list asks for. Each render takes the area of the previous layout, derives the
 * metrics, moves the scroll offset if the layout changed, stores the new layout in the handle and
 * then replays a waiting scroll request. Rows are built from a copied CellStep, either directly or
 * as cached cell views when the caller gives an items key. Key actions go through the handle's
 * navigate and report a changed index to on_select.
 */
#include <kelvane/list/virtual_grid.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include <kelvane/actions.hpp>
#include <kelvane/focus.hpp>
#include <kelvane/keymap.hpp>
#include <ui/app.hpp>
#include <ui/elements/uniform_list.hpp>
#include <ui/reuse_guard.hpp>
#include <ui/view.hpp>

#include "key_mix.hpp"

namespace kelvane::virtual_grid {

namespace a = actions::virtual_grid;

// Fits the columns first and derives cell width, row pitch and cell height from them. A width of
// 640 with padding 20, minimum 140 and gap 10 leaves 600, which gives 4 columns of 142.5.
Metrics compute_metrics(float width, const Sizing& sizing, float scale) {
  Metrics m;
  const float avail = std::max(0.0f, width - 2 * sizing.padding_x);
  const float step = sizing.min_item_width + sizing.gap;
  if (std::isfinite(step) && step > 0 && std::isfinite(avail)) {
    // The added gap makes up for the last column, which has none after it: (600 + 10) / 150 is
    // 4.07, so 4. A view narrower than one item still gets a column.
    m.columns = std::max<std::size_t>(1, static_cast<std::size_t>(std::floor((avail + sizing.gap) / step)));
  }
  const auto columns = static_cast<float>(m.columns);
  m.cell_width = std::max(0.0f, (avail - (columns - 1) * sizing.gap) / columns);
  const float s = std::isfinite(scale) && scale > 0 ? scale : 1.0f;
  const float pitch = sizing.aspect_ratio * m.cell_width + sizing.extra_height + sizing.gap;
  // Rounds the pitch to whole device pixels. 152.5 becomes 153 at scale 1 and stays 152.5 at scale
  // 2.
  m.row_pitch = std::isfinite(pitch) ? std::round(pitch * s) / s : 0.0f;
  // Taken back from the rounded pitch, so that a cell and its gap add up to exactly one row.
  m.cell_height = std::max(0.0f, m.row_pitch - sizing.gap);
  return m;
}

namespace {

std::size_t rows_of(std::uint64_t count, std::uint64_t columns) {
  return columns == 0 ? 0 : static_cast<std::size_t>((count + columns - 1) / columns);
}

} // namespace

// Finds the distance in the new layout that keeps the same items at the top of the view. At 250
// with 4 columns and a pitch of 100, the top row is 2, half scrolled away, and starts with item 8.
// With 2 columns and a pitch of 200 that item is in row 4, so the result is 4.5 * 200 = 900, if
// the content is long enough.
float anchored_distance(float distance, const GridLayout& old, const GridLayout& now,
                        std::optional<std::size_t> selected) {
  const auto n = static_cast<std::size_t>(now.item_count);
  const float L = old.row_pitch;
  if (n == 0 || !(L > 0) || now.columns == 0) return 0;
  const float P = std::isfinite(distance) ? distance : 0.0f;
  const auto K = static_cast<std::size_t>(old.columns);
  const auto c = static_cast<std::size_t>(now.columns);
  const float w = now.row_pitch;
  const float R = std::max(0.0f, std::floor(P / L));
  const std::size_t first = K * static_cast<std::size_t>(R);
  // The scrolled part of the row is carried over as a fraction, not in pixels, because the pitch
  // may have changed.
  const float S = ((P - L * R) / L + static_cast<float>(std::min(n - 1, first) / c)) * w;
  if (selected && *selected < n && K > 0) {
    const float reveal = list::fixed_scroll_target(*selected / K, rows_of(old.item_count, K), L,
                                                   old.viewport_height, P, list::ScrollAlign::Nearest);
    // If revealing the selected item in the old layout would not have moved the view, it was
    // visible, and it is kept visible in the new one. The tolerance is needed because
    // fixed_scroll_target rounds its result.
    if (std::abs(reveal - P) < 1) {
      return list::fixed_scroll_target(*selected / c, rows_of(n, c), w, now.viewport_height, S,
                                       list::ScrollAlign::Nearest);
    }
  }
  const float max = std::max(0.0f, static_cast<float>(rows_of(n, c)) * w - now.viewport_height);
  return std::floor(std::clamp(S, 0.0f, max) + 0.5f);
}

std::vector<ui::AnyElement> build_cells(const CellStep& step, ui::Window& window, ui::App& app) {
  std::vector<ui::AnyElement> cells;
  // An empty or reversed range yields no cells; without the check the unsigned difference could
  // wrap to a huge reservation.
  if (step.end > step.start) cells.reserve(step.end - step.start);
  for (std::size_t i = step.start; i < step.end; ++i) {
    ui::Div cell = list::detail::item_box(i, step.selected == i, step.radius, step.focus,
                                          step.on_select, step.on_activate, app);
    cell.w(ui::px(step.width)).h(ui::px(step.height)).flex_none().flex_col().p(ui::px(step.padding));
    if (step.clip) cell.overflow_hidden();
    // Both the pointer and the function it points to may be empty; the box then stays without
    // content.
    if (step.render_item && *step.render_item) cell.child((*step.render_item)(i, window, app));
    cells.push_back(ui::into_any_element(std::move(cell)));
  }
  return cells;
}

namespace {

// The row is one pitch tall and its cells are a gap shorter, which leaves the space between rows.
ui::AnyElement row_of_cells(std::vector<ui::AnyElement> cells, float pitch, float gap) {
  return ui::into_any_element(
      ui::div().flex_row().w_full().h(ui::px(pitch)).gap(ui::px(gap)).children(std::move(cells)));
}

// A cell kept as a cached view (see items_key): `key` names what it was built from,
// other than the entities it read.
struct CellView {
  CellStep step;
  std::uint64_t key = 0;
  ui::AnyElement render(ui::Window& window, ui::Context<CellView>& cx) {
    std::vector<ui::AnyElement> cell = build_cells(step, window, cx.app());
    // A step without items gives an empty div, as front() needs at least one cell.
    return cell.empty() ? ui::into_any_element(ui::div()) : std::move(cell.front());
  }
};

using list_detail::mix;

// The callbacks are not part of the key, so a change in what an item shows has to arrive through
// `items_key`.
std::uint64_t cell_key(const CellStep& step, std::uint64_t items_key) {
  std::uint64_t h = mix(items_key, step.start);
  // Mixes in whether this very cell is selected, not which one is: moving the selection from 3 to
  // 7 rebuilds those two cells and leaves the rest.
  h = mix(h, step.selected == step.start);
  for (float f : {step.width, step.height, step.padding, step.radius})
    h = mix(h, std::bit_cast<std::uint32_t>(f));
  h = mix(h, step.clip);
  return mix(h, step.focus.id().value);
}

// The cells of items [start, end) as cached views of their own, kept under their items.
std::vector<ui::AnyElement> kept_cells(const CellStep& step, std::uint64_t items_key,
                                       ui::Window& window, ui::App& app) {
  std::vector<ui::AnyElement> cells;
  for (std::size_t i = step.start; i < step.end; ++i) {
    CellStep one = step;
    one.start = i;
    one.end = i + 1;
    // Must be computed before `one` is moved into the view below.
    const std::uint64_t key = cell_key(one, items_key);
    ui::Entity<CellView> view = window.use_keyed_state<CellView>(
        ui::ElementId("cell", static_cast<std::int64_t>(i)), app,
        [](ui::Context<CellView>&) { return CellView{}; });
    const bool stale = view.update(app, [&](CellView& v, ui::Context<CellView>&) {
      // The newest callbacks, for a build of the same key after a notify.
      v.step = std::move(one);
      // Stores the new key and reports whether it differs from the previous one; an unchanged key
      // leaves the cached cell as it is.
      return std::exchange(v.key, key) != key;
    });
    if (stale) ui::invalidate_view(window, view.id());
    cells.push_back(ui::into_any_element(ui::AnyView(view).cached(
        ui::style().w(ui::px(step.width)).h(ui::px(step.height)).flex_none())));
  }
  return cells;
}

// What the action handlers need from one render, held together so that they share a single copy.
struct Shared {
  GridHandle handle;
  std::optional<std::size_t> selected;
  std::size_t count = 0;
  ItemCallback on_select, on_activate;
};

template <class A>
void on_move(ui::Div& div, const std::shared_ptr<Shared>& s, GridMove move) {
  div.on_action<A>([s, move](const A&, ui::Window& window, ui::App& app) {
    focus::mark_focus_visible(window, app);
    // navigate has already scrolled when it returns, hence the refresh even if the index stays the
    // same. on_select hears only of a change: Last on the last item reveals it again but reports
    // nothing.
    const std::optional<std::size_t> next = s->handle.navigate(move, s->selected, s->count);
    if (!next) return;
    window.refresh();
    if ((!s->selected || *s->selected != *next) && s->on_select && *s->on_select)
      (*s->on_select)(*next, window, app);
  });
}

} // namespace

// Consumes the grid and builds its frame. Before the first layout there are no rows; the bounds
// callback further down then asks for another layout pass, in which the area is known.
ui::Div VirtualGrid::render(ui::Window& window, ui::App& app) && {
  const ui::Entity<GridState> keyed = use_state(id_, window, app);
  const GridState& kept = keyed.read(app);
  const GridHandle handle = handle_.value_or(kept.grid);
  const ui::FocusHandle focus = focus_.value_or(kept.focus);
  const bool hovered = kept.hovered;
  const auto count = static_cast<std::size_t>(item_count_);
  const bool ring = focus::is_focus_visible(focus, window, app);
  init(app);

  // The size the rows' list had in the last layout; none before the first one.
  const ui::Size area = handle.scroll().viewport().size;
  const bool known = area.width > 0 || area.height > 0;
  Metrics metrics;
  std::size_t rows = 0;
  if (known) {
    metrics = compute_metrics(area.width, sizing_, window.scale_factor());
    const GridLayout old = handle.layout();
    const GridLayout now{item_count_, metrics.columns, metrics.row_pitch, area.height};
    // Zero columns mean that no layout was stored yet, so there is no position to carry over.
    if (old.columns != 0 && (old.columns != now.columns || old.row_pitch != now.row_pitch ||
                             old.viewport_height != now.viewport_height)) {
      ui::UniformListScrollHandle scroll = handle.scroll();
      const float distance = std::max(0.0f, -scroll.offset().y);
      scroll.set_offset({scroll.offset().x, -anchored_distance(distance, old, now, selected_)});
    }
    // Stored after the old layout was used for anchoring and before the replay, since
    // scroll_to_item reads it. An explicit request comes last and so wins over the anchored
    // position.
    handle.layout() = now;
    handle.apply_pending();
    rows = rows_of(item_count_, metrics.columns);
  } else {
    // The columns are left alone, so in a new handle scroll requests keep waiting.
    handle.layout().item_count = item_count_;
  }

  auto step = std::make_shared<CellStep>(CellStep{0, 0, selected_, metrics.cell_width,
                                                  metrics.cell_height, cell_padding_,
                                                  corner_radius_, clip_, focus, on_select_,
                                                  on_activate_, render_item_});
  const std::size_t columns = metrics.columns;
  const float pitch = metrics.row_pitch;
  const float gap = sizing_.gap;
  ui::UniformList list = ui::uniform_list(
      ui::ElementId("rows"), rows,
      [step, columns, pitch, gap, count, items_key = items_key_](ui::Range range, ui::Window& w,
                                                                 ui::App& cx) {
        std::vector<ui::AnyElement> built;
        built.reserve(range.size());
        for (std::size_t r = range.start; r < range.end; ++r) {
          CellStep row_step = *step;
          row_step.start = r * columns;
          // The last row may be short: with 10 items in 4 columns, row 2 covers items 8 and 9.
          row_step.end = std::min(count, (r + 1) * columns);
          built.push_back(row_of_cells(items_key ? kept_cells(row_step, *items_key, w, cx)
                                                 : build_cells(row_step, w, cx),
                                       pitch, gap));
        }
        return built;
      });
  list.track_scroll(handle.scroll());
  // Each row is a fixed `pitch` tall: the list need not render row 0 to measure it.
  list.item_height(pitch);
  list.size_full().p_l(ui::px(sizing_.padding_x)).p_r(ui::px(sizing_.padding_x));
  // A size other than the one these rows were built for is laid out again before the
  // frame paints: the grid's first frame shows its cards.
  ui::Div cells = ui::div();
  cells.size_full().child(std::move(list)).on_bounds([area](ui::Bounds bounds, ui::Window& w, ui::App&) {
    if (bounds.size.width != area.width || bounds.size.height != area.height) w.relayout();
  });

  list::detail::Frame frame{id_, std::move(style_), "VirtualGrid", focus, scrollbar_, hovered, {}};
  if (scrollbar_ == list::ScrollbarMode::Hover) {
    // Hover is tracked for this scrollbar mode alone, and the setter gets a weak reference to the
    // state.
    frame.set_hovered = list::detail::hover_setter(keyed.downgrade());
  }
  ui::Div container = list::detail::frame_container(frame);
  auto shared = std::make_shared<Shared>(Shared{handle, selected_, count, on_select_, on_activate_});
  on_move<a::SelectLeft>(container, shared, GridMove::Left);
  on_move<a::SelectRight>(container, shared, GridMove::Right);
  on_move<a::SelectUp>(container, shared, GridMove::Up);
  on_move<a::SelectDown>(container, shared, GridMove::Down);
  on_move<a::SelectPageUp>(container, shared, GridMove::PageUp);
  on_move<a::SelectPageDown>(container, shared, GridMove::PageDown);
  on_move<a::SelectFirst>(container, shared, GridMove::First);
  on_move<a::SelectLast>(container, shared, GridMove::Last);
  list::detail::activate_selected<a::Activate>(container, shared->selected, shared->count,
                                                 shared->on_activate);
  container.child(std::move(cells));
  list::detail::finish_frame(container, frame, handle.scroll().scroll_handle(), ring, app);
  return container;
}

ui::AnyElement VirtualGrid::into_any_element() && {
  return ui::into_any_element(std::move(*this));
}

} // namespace kelvane::virtual_grid
