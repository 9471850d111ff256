// The gallery's lists: a virtual list of 100 000 rows with a selected row and its
// scrollbar, a grid of 10 000 cells, and a scroll area. Their choices live in keyed state
// of the window, so the page needs no field of the gallery view.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <kelvane/list/virtual_grid.hpp>
#include <kelvane/list/virtual_list.hpp>
#include <kelvane/scroll/scroll_area.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace kit_gallery {

// Shows a long virtual list beside a scroll area, with a virtual grid below them. Selection,
// scroll handles and focus handle live in one state entity that the window keeps under a key. Each
// render reads a snapshot of it, passes the parts to the list and the grid, and gives them
// callbacks that write a new selection back and notify. Rows and cells are described by functions
// of their index, so no data is stored for them. The pose then gives the list keyboard focus by a
// click and a key press.
struct ListsChoices {
  // Zero-based, while captions and labels count from one: 3 is "row 4" and the 6 below is "cell
  // 7".
  std::optional<std::size_t> row = 3;
  std::optional<std::size_t> cell = 6;
  // Both handles are kept here so that the list and the grid get the same ones on each render; a
  // new handle each time would lose what they track through it.
  kelvane::list::VirtualListHandle rows;
  kelvane::virtual_grid::GridHandle cells;
  ui::FocusHandle list_focus;
};

inline ui::Div lists_caption(const char* text, const kelvane::theme::ThemeColors& t) {
  return std::move(ui::div().text_size(ui::px(13)).text_color(t.on_surface_variant).child(ui::text(text)));
}

inline ui::Div lists_page(ui::Window& window, ui::App& app) {
  using namespace kelvane;
  const theme::ThemeColors& t = theme::Theme::global(app).colors;
  // The key finds the same entity again on later renders; the lambda supplies the starting choices
  // when there is none yet.
  ui::Entity<ListsChoices> choices = window.use_keyed_state<ListsChoices>(
      ui::ElementId("gallery-lists"), app, [](ui::Context<ListsChoices>&) { return ListsChoices{}; });
  // A copy, so the whole render works from one set of choices.
  const ListsChoices now = choices.read(app);
  // The callbacks hold a weak handle so that they do not keep the state alive. If it is gone when
  // a choice arrives, the upgrade fails and the choice is dropped.
  auto weak = choices.downgrade();
  // Makes a handler for either control: false writes the list's row, true the grid's cell.
  auto choose = [weak](bool cell) {
    return [weak, cell](std::size_t i, ui::Window&, ui::App& cx) {
      if (auto live = weak.upgrade()) {
        // Both members have the same type, so the conditional yields the member itself and the
        // assignment changes the state, not a temporary.
        live->update(cx, [&](ListsChoices& c, ui::Context<ListsChoices>& ccx) {
          (cell ? c.cell : c.row) = i;
          // Announces the change; without it the new index would be stored, but nothing here would
          // ask for the highlight to be redrawn.
          ccx.notify();
        });
      }
    };
  };

  const ui::Hsla muted = t.on_surface_variant;
  // The muted colour is captured by value because rows are built as they come into view, which can
  // be after this function has returned.
  list::VirtualList songs("gallery-song-list", 100'000, [muted](std::size_t i, ui::Window&, ui::App&) {
    const std::string n = std::to_string(i + 1);
    // The time is made up from the index: minutes run from 2 to 5 and seconds from 10 to 59, so
    // they need no zero padding. Index 3 gives "4", "Song number 4" and 5:13.
    return ui::into_any_element(ui::div()
                                    .flex_row()
                                    .w_full()
                                    .gap(ui::px(12))
                                    .child(ui::div().w(ui::px(60)).text_color(muted).child(ui::text(n)))
                                    .child(ui::div().flex_1().child(ui::text("Song number " + n)))
                                    .child(ui::div().w(ui::px(50)).text_color(muted).child(
                                        ui::text(std::to_string(2 + i % 4) + ":" +
                                                 std::to_string(10 + i % 50)))));
  });
  ui::Div list_column = ui::div();
  list_column.flex_col().gap(ui::px(8)).flex_1();
  // The caption is fixed text that describes the starting choice; it does not follow later
  // selections, so change it together with the defaults above.
  list_column.child(lists_caption("Virtual list, 100 000 rows, row 4 selected, keyboard focus", t));
  // At 36 px a row the 300 px frame shows a little over eight rows. The pose computes its click
  // from this row height and the 1 px border, so a change to either must be carried over there.
  list_column.child(std::move(songs)
                        .handle(now.rows)
                        .track_focus(now.list_focus)
                        .row_height(36)
                        .selected(now.row)
                        .on_select(choose(false))
                        .scrollbar(list::ScrollbarMode::Always)
                        .h(ui::px(300))
                        .border(1)
                        .border_color(t.outline));

  ui::Div area_content = ui::div();
  area_content.flex_col().gap(ui::px(6)).p_y(ui::px(6));
  // Enough lines to overflow downwards: the 23 gaps and the padding alone take 23 × 6 + 12 = 150
  // px, so lines higher than 6.25 px exceed the 300 px area.
  for (int i = 1; i <= 24; ++i) {
    area_content.child(ui::text("Scroll area line " + std::to_string(i) +
                                ": a long line that runs past the right edge of the area"));
  }
  ui::Div area_column = ui::div();
  area_column.flex_col().gap(ui::px(8)).w(ui::px(260));
  area_column.child(lists_caption("Scroll area, both axes", t));
  // The content must not wrap: wrapped lines would fit the 260 px column and leave nothing to
  // scroll sideways.
  area_column.child(scroll::ScrollArea("gallery-scroll-area")
                        .vertical(true)
                        .horizontal(true)
                        .padding_x(10)
                        .scrollbar(list::ScrollbarMode::Always)
                        .child(std::move(area_content).whitespace_nowrap())
                        .h(ui::px(300))
                        .w_full()
                        .rounded(ui::px(8))
                        .border(1)
                        .border_color(t.outline));

  // A copy of the colours for the cell builder, which may run after this render, when the
  // reference `t` should no longer be relied on.
  const theme::ThemeColors colors = t;
  ui::Div grid_column = ui::div();
  grid_column.flex_col().gap(ui::px(8)).w_full();
  grid_column.child(lists_caption("Virtual grid, 10 000 cells, cell 7 selected", t));
  grid_column.child(
      virtual_grid::VirtualGrid("gallery-grid", 10'000,
                                [colors](std::size_t i, ui::Window&, ui::App&) {
                                  // Twelve hues that repeat: index 6 gives 0.5 and index 12 is
                                  // back at 0, so the value stays below 1. The division is in
                                  // floats, as whole numbers would give 0 each time.
                                  const float hue = static_cast<float>(i % 12) / 12.0f;
                                  // The coloured block takes the height that the two text lines
                                  // leave. Index 6 reads "Album 7" and 8 + 6 % 9 = 14 songs; the
                                  // count runs from 8 to 16.
                                  return ui::into_any_element(
                                      ui::div()
                                          .flex_col()
                                          .size_full()
                                          .gap(ui::px(6))
                                          .child(ui::div()
                                                     .w_full()
                                                     .flex_1()
                                                     .rounded(ui::px(10))
                                                     .bg(ui::Hsla{hue, 0.45f, 0.6f, 1}))
                                          .child(ui::div().text_size(ui::px(13)).child(
                                              ui::text("Album " + std::to_string(i + 1))))
                                          .child(ui::div()
                                                     .text_size(ui::px(12))
                                                     .text_color(colors.on_surface_variant)
                                                     .child(ui::text(std::to_string(8 + i % 9) + " songs"))));
                                })
          .handle(now.cells)
          .selected(now.cell)
          .on_select(choose(true))
          .min_item_width(150)
          .aspect_ratio(1)
          .extra_height(44)
          .gap(16)
          .padding_x(12)
          .cell_padding(8)
          .corner_radius(12)
          .scrollbar(list::ScrollbarMode::Always)
          .h(ui::px(900))
          .w_full()
          .border(1)
          .border_color(t.outline));

  // The scroll area's column is fixed at 260 px and the list's column grows into the rest of the
  // row.
  ui::Div top = ui::div();
  top.flex_row().gap(ui::px(20)).w_full().child(std::move(list_column)).child(std::move(area_column));
  return std::move(ui::div().flex_col().gap(ui::px(20)).w_full().child(std::move(top)).child(std::move(grid_column)));
}

// The click offset of 91 px is the middle of the third row: 1 px of border, two rows of 36 px and
// half a row of 18 px. This holds while the list is scrolled to its top.
template <class V> void pose_lists(ui::test::TestWindow<V>& window, ui::test::TestApp& app) {
  // Keyboard focus on the list: a click on its third row, then Down, so that the ring
  // shows (a pointer move after it would hide the ring again).
  window.simulate_click(window.bounds_of("gallery-song-list").origin + ui::Point{200, 91});
  // The click lands on index 2, so one Down leads to index 3, the row that the caption names.
  window.simulate_keystrokes("down");
  // Lets the work queued by the click and the key finish before the frame is read.
  app.run_until_parked();
}

} // namespace kit_gallery
