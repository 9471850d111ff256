// How the song list draws: the banner over the body, and the rows with their playing mark.
#include <tembro/views/song_list/song_list.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include <kelvane/button/button.hpp>
#include <kelvane/icon.hpp>
#include <kelvane/list/virtual_list.hpp>
#include <kelvane/menu/context_menu.hpp>
#include <kelvane/progress/progress.hpp>
#include <kelvane/theme/theme.hpp>
#include <tembro/views/category_card/category_card.hpp>
#include <tembro/views/common/text.hpp>
#include <tembro/views/common/view_helpers.hpp>
#include <tembro/views/playing_bars/playing_bars.hpp>
#include <tembro/views/song_row/song_row.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <ui/elements/text.hpp>

namespace tembro::views::banner {

// Draws a song list under a banner that shrinks as the list scrolls. The banner entity holds only
// the animation: it turns time into a value from 0 (expanded) to 1 (collapsed) and asks the list
// to draw that form. The list measures the banner at both ends and uses the two heights to place
// its body. The rows sit in a separate cached view whose build function calls back into the list.
// Scroll changes reach the banner through the host's listeners and a deferred check after the rows
// render.
ui::Entity<Banner> Banner::create(ui::WeakEntity<song_list::SongList> list, ui::App& app) {
  return app.new_entity<Banner>([&](Cx&) { return Banner(std::move(list)); });
}

// Blends from the starting value to the target along an eased curve. From 0 to 1, half the
// duration gives t = 0.5 and a result of ease(0.5). Outside a running transition the answer is
// exactly the target, which measure_banner relies on when it compares with 0 and 1.
float Banner::value_at(ui::Instant now) const {
  // This check also guarantees that start_ holds a value when it is dereferenced below.
  if (!running(now)) return target_;
  const float t = std::chrono::duration<float>(now - *start_).count() /
                  std::chrono::duration<float>(kDuration).count();
  return from_ + (target_ - from_) * ui::ease::ease(std::clamp(t, 0.0f, 1.0f));
}

// False without a start, from the moment the full duration has passed, and also for a time before
// the start, so a clock reading from an earlier moment cannot yield a negative progress.
bool Banner::running(ui::Instant now) const {
  return start_ && now - *start_ < kDuration && now >= *start_;
}

void Banner::start(bool collapsed, ui::Instant now, Cx& cx) {
  const float target = collapsed ? 1.0f : 0.0f;
  // Calls that repeat the current target are ignored. The scroll checks can ask for the same form
  // many times, and restarting each time would keep the transition from finishing.
  if (target == target_) return;
  // A reversal midway goes on from where the banner is.
  from_ = value_at(now);
  // The target and start time may change only after value_at has been sampled, since it reads
  // both. Reversed at 0.6 on the way to 1, the banner then runs from 0.6 back to 0.
  target_ = target;
  start_ = now;
  cx.notify();
}

// Jumps to the expanded form without a transition, dropping one that may be under way.
void Banner::reset(Cx& cx) {
  target_ = 0;
  from_ = 0;
  start_.reset();
  cx.notify();
}

ui::AnyElement Banner::render(ui::Window& window, Cx& cx) {
  const ui::Instant now = cx.app().now();
  float value = target_;
  // With reduced motion the start is dropped in the other branch and the target form is drawn at
  // once.
  if (start_ && !cx.app().reduced_motion() && running(now)) {
    value = value_at(now);
    // Each running frame asks for the next one, so the requests end by themselves when the
    // duration is over.
    window.request_animation_frame();
  } else {
    start_.reset();
  }
  std::optional<ui::Entity<song_list::SongList>> list = list_.upgrade();
  // The banner holds the list weakly, so the list may be gone by now; an empty element stands in
  // for it.
  if (!list) return ui::into_any_element(ui::div());
  return list->update(cx.app(), [&](song_list::SongList& l, song_list::SongList::Cx& lcx) {
    return l.render_banner(value, window, lcx);
  });
}

} // namespace tembro::views::banner

namespace tembro::views::song_list {

namespace i18n = tembro_core::i18n;
using kelvane::theme::ThemeColors;
using tembro_library::store::LibraryCategoryKind;

namespace {

const char* kind_key(LibraryCategoryKind kind) {
  switch (kind) {
  case LibraryCategoryKind::Album:
    return "song_list.kind.album";
  case LibraryCategoryKind::Folder:
    return "song_list.kind.folder";
  case LibraryCategoryKind::Playlist:
    return "song_list.kind.playlist";
  }
  // Reached only for a value outside the enumerators, which then reads as an album.
  return "song_list.kind.album";
}

} // namespace

// Records the banner's natural height in its expanded or collapsed form, which render uses to
// place the body. It is called from the bounds callback that render_banner installs.
void SongList::measure_banner(float height, float p, Cx& cx) {
  // Only at rest: mid-transition heights are neither form's.
  if (p != 0.0f && p != 1.0f) return;
  float& stored = p == 0.0f ? banner_heights_.expanded : banner_heights_.collapsed;
  // Differences of up to half a pixel are ignored. Without this tolerance, rounding in layout
  // could make measuring and rendering trigger each other again and again.
  if (std::abs(height - stored) <= 0.5f) return;
  stored = height;
  // The bounds arrive while a frame is being laid out, so the request for a new render is put off
  // instead of being made in the middle of it.
  cx.defer([](SongList&, Cx& dcx) { dcx.notify(); });
}

// Draws every stage between the two forms from the single number p, so sizes, spacing and opacity
// move together. The Banner passes in the animated value; at rest that is 0 or 1.
ui::AnyElement SongList::render_banner(float p, ui::Window&, Cx& cx) {
  if (state_ == SongListState::Gone) return ui::into_any_element(ui::div());
  const ThemeColors& t = kelvane::theme::Theme::global(cx.app()).colors;
  p = std::clamp(p, 0.0f, 1.0f);
  std::optional<ui::Hsla> accent;
  if (category_) {
    // Playlists keep their colour in a different field from albums and folders. If the field is
    // empty or gives no colour, the theme's primary is used below.
    const std::optional<std::string>& text =
        key_.kind == LibraryCategoryKind::Playlist ? category_->color : category_->accent_color;
    if (text) accent = category_card::parse_hex_color(*text);
  }
  const ui::Hsla colour = accent.value_or(t.primary);
  const std::string count =
      i18n::t_with("song_list.header.items", {{"count", std::to_string(rows_->size())}});
  std::string meta = count;
  // Below the midpoint, albums and folders show their subtitle before the count, while a playlist
  // shows the count alone. From 0.5 on, the kind's name takes the subtitle's place, as the
  // separate kind line above the title is fading out.
  if (category_ && p < 0.5f && key_.kind != LibraryCategoryKind::Playlist) {
    const std::string subtitle = category_card::category_subtitle(*category_);
    if (!subtitle.empty()) meta = subtitle + " \u2022 " + count;
  } else if (p >= 0.5f) {
    meta = std::string(i18n::t(kind_key(key_.kind))) + " \u2022 " + count;
  }

  ui::Div text =
      std::move(ui::div().flex_1().min_w(ui::px(0)).flex_col().justify_end().gap(ui::px(4)));
  // The kind line loses height and opacity together: at p = 0.25 it is 12 px high with an opacity
  // of 0.75. At 1 it is left out, so it adds no gap either.
  if (p < 1) {
    text.child(ui::div()
                   .h(ui::px((1 - p) * 16))
                   .opacity(1 - p)
                   .overflow_hidden()
                   .text_size(ui::px(12))
                   .text_color(t.primary_on_surface)
                   .child(ui::text(tr(kind_key(key_.kind)))));
  }
  // The title shrinks from 36 px to 20 px. Without a category it is an empty string, so the line
  // keeps its place in the column.
  text.child(ui::div()
                 .truncate()
                 .text_size(ui::px(36 - 16 * p))
                 .font_weight(ui::FontWeight{400})
                 .text_color(t.on_surface)
                 .child(ui::text(ui::SharedString(category_ ? category_->name : std::string()))));
  text.child(ui::div()
                 .flex_row()
                 .items_center()
                 .gap(ui::px(8))
                 .truncate()
                 .text_size(ui::px(14 - 2 * p))
                 .text_color(t.on_surface_variant)
                 .child(ui::text(ui::SharedString(std::move(meta)))));
  // The play button is not built in the collapsed form, so it cannot be clicked or focused there.
  if (p < 1) {
    const ui::WeakEntity<SongList> self = cx.weak_entity();
    ui::Div actions = ui::div();
    actions.p_t(ui::px(12)).opacity(1 - p);
    // The height cap applies only once the collapse has begun. At rest the button keeps its
    // natural height, which is what gets measured; at p = 0.5 the row is held to 24 px.
    if (p > 0) actions.max_h(ui::px((1 - p) * 48)).overflow_hidden();
    text.child(std::move(actions)
                   .child(kelvane::button::Button(ui::ElementId("song-list-play-all"),
                                                  tr("song_list.header.play_all"))
                              .icon(kelvane::icon::AssetPath{"tembro/play.svg"})
                              .disabled(rows_->empty())
                              .on_click([self](const ui::ClickEvent&, ui::Window& w, ui::App& app) {
                                // The handler holds the list weakly, so a click that arrives after
                                // the list is gone does nothing.
                                if (auto s = self.upgrade())
                                  s->update(
                                      app, [&](SongList& list, Cx& scx) { list.play_all(w, scx); });
                              })));
  }

  std::optional<std::filesystem::path> cover;
  if (category_) cover = category_card::cover_file(*category_, covers_dir_);
  const float side = 160 - 80 * p;
  // The minimum height goes from 200 px to 104 px. Collapsed, that is just the 80 px cover plus 12
  // px of padding above and below, so a change to one of these numbers calls for a look at the
  // others.
  ui::Div content = std::move(
      ui::div()
          .flex_row()
          .w_full()
          .min_h(ui::px(200 - 96 * p))
          .p_t(ui::px(12))
          .p_b(ui::px(12))
          .p_x(ui::px(24))
          .items_end()
          .gap(ui::px(24 - 8 * p))
          .child(ui::div()
                     .flex_none()
                     .size(ui::px(side))
                     .child(image_cache_
                                ? category_card::cover_image(std::move(cover), key_.kind, accent, 8,
                                                             *image_cache_, cx.app())
                                : ui::into_any_element(ui::div())))
          .child(std::move(text)));
  const ui::WeakEntity<SongList> measured = cx.weak_entity();
  ui::Div banner = ui::div();
  // The callback captures the p this element was drawn with, so a height is filed under the form
  // it belongs to even if the animation has since moved on.
  banner.id(ui::ElementId("song-list-banner"))
      .relative()
      .flex_col()
      .w_full()
      .overflow_hidden()
      .bg(t.surface)
      .on_bounds([measured, p](ui::Bounds bounds, ui::Window&, ui::App& app) {
        (void)measured.update(app, [&](SongList& l, Cx& lcx) {
          l.measure_banner(bounds.size.height, p, lcx);
        });
      });
  // The gradient is absolutely placed and so adds nothing to the measured height. It is 380 px
  // tall in each form, and the banner's clipping cuts off the rest, so its slope does not change
  // during the collapse. It is added before the content in order to lie behind it.
  banner.child(ui::div()
                   .absolute()
                   .top(ui::px(0))
                   .left(ui::px(0))
                   .right(ui::px(0))
                   .h(ui::px(380))
                   .bg(ui::linear_gradient(180, {colour.opacity(0.4f), 0},
                                           {colour.opacity(0), 1})));
  banner.child(std::move(content));
  // In the grid look a line closes the banner.
  if (views::layout_is_grid(cx.app()))
    banner.child(views::page_background(cx.app()).w_full().h(ui::px(1)));
  return ui::into_any_element(std::move(banner));
}

namespace {

// The rows' own cached view: a wheel over them renders and walks the rows alone, and the
// list around them (the banner, the header) is taken over. It builds what the list gives
// it, reading the list as it builds, so that whatever renders the list renders the rows
// too. The playing row's anchor is recorded under this view.
struct RowsIsland {
  // Set by render_rows each time the list renders. Until then it is empty, and the view draws an
  // empty element.
  ui::Fn<ui::AnyElement(ui::Window&, ui::App&)> build;
  ui::AnyElement render(ui::Window& window, ui::Context<RowsIsland>& cx) {
    // A playing row puts the entry back while it is painted.
    playing_bars::Anchors::remove(cx.app(), cx.entity_id());
    return build ? build(window, cx.app()) : ui::into_any_element(ui::div());
  }
};

} // namespace

// Chooses the body by load state. Every state but Loaded returns from the switch with its own
// message or spinner, so the code after it can count on loaded rows and has only the empty list
// left to tell apart.
ui::AnyElement SongList::render_body(ui::Window& window, Cx& cx) {
  // The rows' view forgets its anchor at each of its renders; without rows shown, no
  // anchor of theirs stays.
  if (rows_island_ && (state_ != SongListState::Loaded || rows_->empty()))
    playing_bars::Anchors::remove(cx.app(), rows_island_->entity_id());
  const ThemeColors& t = kelvane::theme::Theme::global(cx.app()).colors;
  ui::Div body = std::move(ui::div().size_full().flex_col().text_color(t.on_surface));
  switch (state_) {
  case SongListState::Loading:
    return ui::into_any_element(std::move(body).child(
        ui::div()
            .flex_1()
            .flex_col()
            .center()
            .gap(ui::rems(0.75f))
            .child(kelvane::progress::ProgressCircular(ui::ElementId("song-list-loading"))
                       .mode(kelvane::progress::Mode::Indeterminate)
                       .size(0.8f))
            .child(ui::div()
                       .text_size(ui::px(12))
                       .text_color(t.on_surface_variant)
                       .child(ui::text(tr("song_list.loading.title"))))));
  case SongListState::Failed:
    return ui::into_any_element(
        std::move(body).child(message_state("tembro/album.svg", i18n::t("song_list.error.title"),
                                            i18n::t("song_list.error.hint"), {}, cx.app())));
  case SongListState::Gone:
    return ui::into_any_element(
        std::move(body).child(message_state("tembro/album.svg", i18n::t("song_list.gone.title"),
                                            i18n::t("song_list.gone.hint"), {}, cx.app())));
  case SongListState::Loaded:
    break;
  }
  if (rows_->empty()) {
    return ui::into_any_element(
        std::move(body).child(message_state("tembro/song.svg", i18n::t("song_list.empty.title"),
                                            i18n::t("song_list.empty.hint"), {}, cx.app())));
  }
  return ui::into_any_element(std::move(body).child(render_rows(window, cx)));
}

// Gives one flag per row telling whether its file is among the missing ones, or null when nothing
// is missing, so callers test the pointer before indexing. For three rows with only the second
// missing, the flags are false, true, false.
const std::shared_ptr<const std::vector<bool>>& SongList::missing_marks() {
  MissingRows& m = missing_rows_;
  // The cache is checked by comparing the held objects, not their contents. New rows or a new
  // missing set must therefore come as a new object; a change made in place would leave old marks
  // standing.
  if (m.rows != rows_ || m.missing != missing_) {
    m.rows = rows_;
    m.missing = missing_;
    m.marks.reset();
    if (!missing_->empty()) {
      std::vector<bool> marks(rows_->size());
      // Looking paths up once per change spares each drawn row a search in the set.
      for (std::size_t i = 0; i < marks.size(); ++i)
        marks[i] = missing_->contains((*rows_)[i].file_path);
      m.marks = std::make_shared<const std::vector<bool>>(std::move(marks));
    }
  }
  return m.marks;
}

// Assembles what surrounds the rows: the column header, the scroll, mouse and key listeners, and
// the context menu. The rows themselves are drawn later by the cached view, through the build
// function set here.
ui::AnyElement SongList::render_rows(ui::Window& window, Cx& cx) {
  const ThemeColors& t = kelvane::theme::Theme::global(cx.app()).colors;
  // render_list uses the same limit of 768 to decide on the artist column. The two must agree, or
  // the header would not match the rows under it.
  const bool wide = window.viewport_size().width >= 768;
  const ui::Hsla header_colour = t.on_surface_variant.opacity(0.8f);
  ui::Div header = std::move(ui::div()
                                 .flex_none()
                                 .w_full()
                                 .h(ui::px(36))
                                 .p_x(ui::px(24))
                                 .flex_row()
                                 .items_center()
                                 .text_size(ui::px(12))
                                 .text_color(header_colour)
                                 .child(ui::div()
                                            .w(ui::px(32))
                                            .flex_row()
                                            .justify_center()
                                            .child(ui::text(tr("song_list.column.index"))))
                                 .child(ui::div()
                                            .flex_1()
                                            .min_w(ui::px(0))
                                            .p_x(ui::px(16))
                                            .child(ui::text(tr("song_list.column.title"))))
                                 .child(ui::div()
                                            .w(ui::px(96))
                                            .flex_none()
                                            .p_x(ui::px(16))
                                            .child(ui::text(tr("song_list.column.duration")))));
  if (wide) {
    header.child(ui::div()
                     .flex_1()
                     .min_w(ui::px(0))
                     .p_x(ui::px(16))
                     .child(ui::text(tr("song_list.column.artist"))));
  }
  const ui::WeakEntity<SongList> self = cx.weak_entity();
  const kelvane::list::VirtualListHandle handle = list_;
  // Reads the scroll offset when it is called, not when it is made, and passes it to the list to
  // decide whether the banner should collapse.
  auto recheck_banner = [self, handle](ui::App& a) {
    if (auto s = self.upgrade())
      s->update(a, [&](SongList& l, Cx& scx) {
        l.update_banner_collapse(kelvane::list::scroll_offset(handle), scx);
      });
  };
  const kelvane::menu::MenuBuilder builder =
      kelvane::menu::make_menu_builder([self](kelvane::menu::Menu menu, ui::Window& w, ui::App& a) {
        return song_menu(self, std::move(menu), w, a);
      });
  ui::Div host =
      std::move(ui::div()
                    .id(ui::ElementId("song-list-rows-host"))
                    .relative()
                    .flex_1()
                    .min_h(ui::px(0))
                    .flex_col()
                    .on_scroll_wheel([recheck_banner](const ui::ScrollWheelEvent&, ui::Window&,
                                                      ui::App& a) { recheck_banner(a); })
                    .on_mouse_move([recheck_banner](const ui::MouseMoveEvent&, ui::Window&,
                                                    ui::App& a) { recheck_banner(a); }));
  // Enter is the rows' own key; Space on the focused rows plays the selected one too, as a
  // click on it does.
  host.on_key_down([self, focus = focus_](const ui::KeyDownEvent& e, ui::Window& w, ui::App& a) {
    // Focus must be on the rows themselves; with focus elsewhere inside the host, Space is left to
    // the element that has it.
    if (!is_plain_space(e) || !focus.is_focused(w)) return;
    auto s = self.upgrade();
    if (!s) return;
    const std::optional<std::size_t> selected = s->read(a).selected();
    // The index is checked against the current rows, because the rows may have been replaced by a
    // shorter list since the selection was made.
    if (!selected || *selected >= s->read(a).rows()->size()) return;
    // The event is stopped only once there is a row to play. In the cases above it travels on to
    // other handlers.
    a.stop_propagation();
    s->update(a, [&](SongList& l, Cx& scx) { l.on_activate(*selected, scx); });
  });
  // The menu key uses the same slot and builder as the pointer's menu host below, so both ways
  // open the same menu.
  host.on_action<kelvane::actions::kelvane_menu::OpenContextMenu>(
      kelvane::menu::menu_key_handler(menu_slot_, builder));
  // Under the rows, so that a row's right press selects it before the host opens the menu.
  host.child(kelvane::menu::ContextMenuHost(menu_slot_, builder).render(window, cx.app()));
  // The view is created once and kept, because the playing anchor is recorded under its entity id
  // and its cached output belongs to it.
  if (!rows_island_)
    rows_island_ = ui::AnyView(cx.app().new_entity<RowsIsland>([](ui::Context<RowsIsland>&) {
      return RowsIsland{};
    }));
  rows_island_->downcast<RowsIsland>()->update(
      cx.app(), [&](RowsIsland& r, ui::Context<RowsIsland>&) {
        // The list owns this view and the view owns the function, so a strong handle here would
        // form a cycle and keep the list alive for good.
        r.build = [self](ui::Window& w, ui::App& app) -> ui::AnyElement {
          std::optional<ui::Entity<SongList>> owner = self.upgrade();
          if (!owner) return ui::into_any_element(ui::div());
          return owner->update(app, [&](SongList& l, Cx& lcx) { return l.render_list(w, lcx); });
        };
      });
  host.child(std::move(header))
      .child(ui::AnyView(*rows_island_)
                 .cached(ui::style().flex_1().min_h(ui::px(0)).m_x(ui::px(3))));
  return ui::into_any_element(std::move(host));
}

// Builds the virtual list when the rows' view asks for it. The row builder and the row key capture
// the same snapshot of rows, marks and playing state, so a row and its key describe the same data.
ui::AnyElement SongList::render_list(ui::Window& window, Cx& cx) {
  const bool wide = window.viewport_size().width >= 768;
  const ui::WeakEntity<SongList> self = cx.weak_entity();
  auto render_item = [rows = rows_, missing = missing_marks(), current = current_song_,
                      playing = playing_, wide,
                      self](std::size_t index, ui::Window& w, ui::App& app) -> ui::AnyElement {
    const tembro_core::Song& song = (*rows)[index];
    const bool is_current = current && *current == song.id;
    song_row::SongRow row;
    row.index = index;
    row.title = ui::SharedString(song_row::display_title(song));
    row.duration = ui::SharedString(song_row::duration_text(song.duration));
    if (wide) row.artist = ui::SharedString(song_row::artist_text(song));
    // Only the current song carries a mark; whether it is the playing or the paused one depends on
    // the player's state.
    row.mark = !is_current ? song_row::PlayMark::None
               : playing   ? song_row::PlayMark::Playing
                           : song_row::PlayMark::Paused;
    row.wide = wide;
    row.missing = missing && (*missing)[index];
    // The press selects the row before the host under the rows opens the menu for it.
    row.on_secondary_press = std::make_shared<ui::Fn<void(ui::Window&, ui::App&)>>(
        [self, index](ui::Window&, ui::App& a) {
          // The index refers to the captured rows and is handed to the list, which does the
          // selecting.
          if (auto s = self.upgrade())
            s->update(a, [&](SongList& l, Cx& scx) { l.select_row(index, scx); });
        });
    return std::move(row).render(w, app);
  };
  // A row is kept while its song, its marks and the columns stay. The rows are a new list
  // whenever they change, made while the kept rows still hold the one they were built
  // from: its address names it. The playing row is built every frame: its bars' anchor is
  // recorded under the view that draws it, and this view forgets it at each render.
  auto item_key = [rows = rows_, missing = missing_marks(), current = current_song_,
                   playing = playing_, wide](std::size_t index) -> std::optional<std::uint64_t> {
    const bool is_current = current && *current == (*rows)[index].id;
    // An empty key means the row is not kept. A current song that is paused has no such need and
    // gets a normal key.
    if (is_current && playing) return std::nullopt;
    const bool is_missing = missing && (*missing)[index];
    // Multiplying by 8 frees the three lowest bits for the flags, so the sums cannot collide:
    // paused current song in a wide window is 4 + 1 = 5, a missing one that is not current is 2 +
    // 1 = 3. Anything new that changes how a row looks must enter the key as well, or kept rows
    // would show the old state.
    return reinterpret_cast<std::uintptr_t>(rows.get()) * 8 + (is_current ? 4 : 0) +
           (is_missing ? 2 : 0) + (wide ? 1 : 0);
  };
  ui::AnyElement rows = ui::into_any_element(
      kelvane::list::VirtualList(ui::ElementId("song-list-rows"), rows_->size(),
                                 std::move(render_item))
          .item_key(std::move(item_key))
          .handle(list_)
          .track_focus(focus_)
          .selected(selected_)
          .row_height(44)
          // The rows stand 24 px in from the page's edges; 3 px of it lie outside the
          // list (its view's box has them as margins), so that its focus ring is not cut
          // by the page's edge.
          .padding_x(21)
          .on_select([self](std::size_t i, ui::Window& w, ui::App& a) {
            // How the selection came about is read at the time of the event and passed along, so
            // that the list can treat keys and pointer differently.
            const bool keyboard = w.last_input_was_keyboard();
            if (auto s = self.upgrade())
              s->update(a, [&](SongList& l, Cx& scx) { l.on_select(i, keyboard, scx); });
          })
          .on_activate([self](std::size_t i, ui::Window& w, ui::App& a) {
            if (!w.last_input_was_keyboard()) return; // the pointer's click has played it already
            if (auto s = self.upgrade())
              s->update(a, [&](SongList& l, Cx& scx) { l.on_activate(i, scx); });
          })
          .size_full());
  // The rows take the wheel themselves and stop it there, so the host's wheel listener
  // does not hear a scroll of the rows: the render that follows it re-checks the banner.
  if (const float offset = kelvane::list::scroll_offset(list_); offset != seen_offset_) {
    seen_offset_ = offset;
    // The check can start the banner's transition, which changes state, so it waits until this
    // render is done. It reads the offset afresh at that point.
    cx.defer([](SongList& l, Cx& lcx) {
      l.update_banner_collapse(kelvane::list::scroll_offset(l.list_), lcx);
    });
  }
  return rows;
}

// Stacks two absolutely placed layers: the body, which starts where the collapsed banner ends, and
// the banner over it. The measured heights link the two, so a new measurement leads to another
// render with corrected positions.
ui::AnyElement SongList::render(ui::Window& window, Cx& cx) {
  window_ = window.handle();
  // The height the banner gives up when it collapses, for example 200 - 104 = 96 px. It is held at
  // zero so that a collapsed height larger than the expanded one cannot produce a negative
  // padding.
  const float d = std::max(banner_heights_.expanded - banner_heights_.collapsed, 0.0f);
  // The grid look's closing line sits under the banner, a pixel below its height.
  const float line = views::layout_is_grid(cx.app()) ? 1.0f : 0.0f;
  ui::Div root =
      std::move(ui::div()
                    .id(ui::ElementId("song-list"))
                    .relative()
                    .size_full()
                    .overflow_hidden()
                    .text_color(kelvane::theme::Theme::global(cx.app()).colors.on_surface));
  // A list that is gone has no banner, so the body starts at the very top and needs no padding.
  const bool gone = state_ == SongListState::Gone;
  // The body sits under the collapsed banner; while expanded, a top padding of d keeps
  // the first row below it, and the collapse trades that padding for scroll distance.
  root.child(ui::div()
                 .absolute()
                 .top(ui::px(gone ? 0 : banner_heights_.collapsed + line))
                 .left(ui::px(0))
                 .right(ui::px(0))
                 .bottom(ui::px(0))
                 .p_t(ui::px(gone || banner_collapsed_ ? 0 : d))
                 .flex_col()
                 .child(render_body(window, cx)));
  // Added after the body so that it is painted over it while the banner is between its two
  // heights.
  if (!gone) {
    root.child(ui::div()
                   .absolute()
                   .top(ui::px(0))
                   .left(ui::px(0))
                   .right(ui::px(0))
                   .child(ui::AnyView(*banner_)));
  }
  return ui::into_any_element(std::move(root));
}

} // namespace tembro::views::song_list
