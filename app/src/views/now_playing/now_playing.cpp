/*
 * Builds and draws the page of the playing song: cover, title and artist above the timeline, the
 * lyrics and queue beside them, and the dialogs opened for a song. The panels and the reusable
 * dialogs are made before the page entity, which then subscribes to the player and to the lyrics
 * and queue panels. A cover change refreshes the cover, the window title and, when the cover's
 * hash is a new one, the accent colour, which is read from the library and lands later. Row and
 * lyrics actions meet in one method that opens the dialog asked for. The page's width picks a wide
 * or a compact layout, and the lyrics panel moves between a column and a dialog with it.
 */
#include <tembro/views/now_playing/now_playing.hpp>

#include <cctype>

#include <fmt/format.h>
#include <kelvane/theme/theme.hpp>
#include <tembro/views/common/view_helpers.hpp>
#include <tembro/views/cover_image/cover_image.hpp>
#include <tembro/views/dialogs/openers.hpp>
#include <tembro/views/marquee/marquee.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <tembro_core/text/unicode.hpp>
#include <tembro_library/db/sqlite.hpp>
#include <tembro_library/library_error.hpp>
#include <ui/elements/text.hpp>
#include <ui/scene.hpp>

#include "views/now_playing/pieces.hpp"

namespace tembro::views::now_playing {

namespace {

using tembro_core::i18n::t;

// No song and a song without a cover both give nullopt, so on_song_changed sees no change between
// the two.
std::optional<std::string> current_cover_hash(const player::Player& player) {
  if (!player.current_song() || !player.current_song()->cover_hash) return std::nullopt;
  return player.current_song()->cover_hash;
}

} // namespace

// The dialogs used when no factory is installed as a global. The controller is held weakly, so
// keeping the factory does not keep it alive.
SongDialogFactory song_dialogs(ui::WeakEntity<library_ctl::LibraryCtl> ctl) {
  SongDialogFactory f;
  // Pairs a dialog's view with the call that opens it for a song. The opener holds its own handle
  // to the view, so one dialog, made once, serves song after song.
  auto kept = [](ui::AnyView view) {
    return SongDialog{view, [view](tembro_core::queue::SongRef song, ui::Window& w, ui::App& app) {
                        dialogs::open_for_song(view, std::move(song), w, app);
                      }};
  };
  f.text_dialog = [kept](bool lyrics, tembro_library::metadata_ops::MetadataOps ops, ui::Window& w,
                         ui::App& app) {
    return kept(dialogs::new_text_dialog(
        std::move(ops),
        lyrics ? dialogs::TextDialogKind::Lyrics : dialogs::TextDialogKind::Timeline, w, app));
  };
  f.save_as = [kept, ctl](std::optional<tembro_library::actor::Library> library, ui::Window& w,
                          ui::App& app) {
    return kept(dialogs::new_save_as_dialog(std::move(library), ctl, w, app));
  };
  // Unlike the other two, this makes an editor for one given song, so it is called again for each
  // opening. The event subscription is returned inside the MetadataEditor: on_closed is reached
  // through it, so it has to live as long as the editor does.
  f.metadata = [](tembro_library::metadata_ops::MetadataOps ops, tembro_core::queue::SongRef song,
                  std::function<void(ui::App&)> on_closed, ui::Window& w, ui::App& app) {
    ui::AnyView view =
        dialogs::new_metadata_dialog(std::move(ops), std::move(song), std::nullopt, w, app);
    ui::Subscription events = dialogs::subscribe_dialog_events(
        view,
        [on_closed = std::move(on_closed)](dialogs::DialogEvent event, ui::App& a) {
          if (event == dialogs::DialogEvent::Closed) on_closed(a);
        },
        app);
    return MetadataEditor{
        view, [view](ui::Window&, ui::App& a) { dialogs::close_on_song_change(view, a); },
        std::move(events)};
  };
  return f;
}

// Looks the colour up by the cover's hash. The hash moves into the closure, so the read does not
// lean on the caller's string. A missing row and a NULL colour both succeed with nullopt; only
// database errors come back as errors.
tembro_library::actor::Reply<std::optional<std::string>>
read_accent_color(const tembro_library::actor::Library& library, std::string hash) {
  return library.read([hash = std::move(hash)](tembro_library::db::Connection& connection)
                          -> tembro_library::LibraryResult<std::optional<std::string>> {
    auto statement = connection.prepare("SELECT accent_color FROM covers WHERE hash = ?1");
    if (!statement) return tl::unexpected(tembro_library::LibraryError(statement.error()));
    if (auto bound = statement->bind(1, hash); !bound)
      return tl::unexpected(tembro_library::LibraryError(bound.error()));
    auto more = statement->step();
    if (!more) return tl::unexpected(tembro_library::LibraryError(more.error()));
    if (!*more) return std::nullopt;
    auto colour = statement->get<std::optional<std::string>>(0);
    if (!colour) return tl::unexpected(tembro_library::LibraryError(colour.error()));
    return *colour;
  });
}

// Gives "Title - Artist | App", or "Title | App" when the artist is missing or blank, and nullopt
// without a song. Trimming only decides whether there is an artist: the name is printed as stored,
// outer spaces included.
std::optional<std::string> song_window_title(const player::Player& player) {
  const std::optional<tembro_core::Song>& song = player.current_song();
  if (!song) return std::nullopt;
  const std::string_view app = t("common.app_name");
  const std::string_view title = song->display_title();
  if (song->artist && !tembro_core::text::trim(*song->artist).empty())
    return fmt::format("{} - {} | {}", title, *song->artist, app);
  return fmt::format("{} | {}", title, app);
}

NowPlaying::NowPlaying(NowPlayingSetup setup, ui::Entity<player::Player> player,
                       ui::Entity<timeline_box::TimelineBox> timeline,
                       ui::Entity<lyrics_panel::LyricsPanel> lyrics,
                       ui::Entity<queue_panel::QueuePanel> queue,
                       ui::Entity<kelvane::virtual_grid::LruImageCache> image_cache,
                       std::shared_ptr<kelvane::overlay::dialog::DialogState> lyrics_dialog_state)
    : library_(std::move(setup.library)), metadata_ops_(std::move(setup.metadata_ops)),
      on_now_playing_route_(setup.on_now_playing_route), covers_dir_(std::move(setup.covers_dir)),
      player_(std::move(player)), image_cache_(std::move(image_cache)),
      set_title_(std::move(setup.set_title)), timeline_(std::move(timeline)),
      lyrics_panel_(std::move(lyrics)), queue_panel_(std::move(queue)),
      lyrics_dialog_state_(std::move(lyrics_dialog_state)) {}

// The panels and dialogs are made first because they read from the setup, which is moved into the
// page inside new_entity. Reading the setup after that move would find emptied fields.
ui::Entity<NowPlaying> NowPlaying::create(ui::Window& window, ui::App& app, NowPlayingSetup setup) {
  ui::Entity<player::Player> player = player::PlayerHandle::get(app);
  ui::Entity<timeline_box::TimelineBox> timeline =
      timeline_box::TimelineBox::create(app, window, player);
  ui::Entity<lyrics_panel::LyricsPanel> lyrics = lyrics_panel::LyricsPanel::create(app, player);
  ui::Entity<queue_panel::QueuePanel> queue =
      queue_panel::QueuePanel::create(app, setup.library, player);
  // An installed global factory wins over the built-in one. It is copied, because the page keeps
  // the factory for metadata editors it makes later.
  const SongDialogFactory* installed = app.try_global<SongDialogFactory>();
  SongDialogFactory factory = installed ? *installed : song_dialogs(setup.library_ctl);
  std::optional<SongDialog> lyrics_dialog, timeline_dialog, save_as;
  // Without metadata operations, or with an empty factory entry, these dialogs stay unset and
  // open_song_dialog ignores requests for them.
  if (setup.metadata_ops && factory.text_dialog) {
    lyrics_dialog = factory.text_dialog(true, *setup.metadata_ops, window, app);
    timeline_dialog = factory.text_dialog(false, *setup.metadata_ops, window, app);
  }
  if (factory.save_as) save_as = factory.save_as(setup.library, window, app);
  // The subscription callbacks outlive this call and are given no window, so they keep the handle
  // and reach the window through it.
  const ui::AnyWindowHandle handle = window.handle();
  return app.new_entity<NowPlaying>([&](Cx& cx) {
    NowPlaying page(std::move(setup), player, timeline, lyrics, queue,
                    kelvane::virtual_grid::LruImageCache::create(4, cx),
                    kelvane::overlay::dialog::DialogState::create(cx));
    page.lyrics_dialog_ = std::move(lyrics_dialog);
    page.timeline_dialog_ = std::move(timeline_dialog);
    page.save_as_ = std::move(save_as);
    page.dialogs_ = std::move(factory);
    page.subscriptions_.push_back(cx.template subscribe<player::PlayerEvent>(
        player,
        [handle](NowPlaying& p, ui::Entity<player::Player>, const player::PlayerEvent& e, Cx& pcx) {
          if (!std::holds_alternative<player::PlayerEvent::CoverChanged>(e.value)) return;
          (void)handle.update(pcx, [&](ui::Window& w, ui::App&) { p.on_cover_changed(w, pcx); });
        }));
    page.subscriptions_.push_back(cx.template subscribe<lyrics_panel::LyricsAction>(
        lyrics, [handle](NowPlaying& p, ui::Entity<lyrics_panel::LyricsPanel>,
                         const lyrics_panel::LyricsAction& a, Cx& pcx) {
          (void)handle.update(
              pcx, [&](ui::Window& w, ui::App&) { p.open_song_dialog_for_current(a, w, pcx); });
        }));
    // A row names its own song, which need not be the current one. Its code is cast straight to a
    // kind, so the codes have to follow the order of SongDialogKind, unlike the lyrics actions,
    // which count backwards.
    page.subscriptions_.push_back(cx.template subscribe<queue_panel::QueueRowAction>(
        queue, [handle](NowPlaying& p, ui::Entity<queue_panel::QueuePanel>,
                        const queue_panel::QueueRowAction& a, Cx& pcx) {
          (void)handle.update(pcx, [&](ui::Window& w, ui::App&) {
            p.open_song_dialog(static_cast<SongDialogKind>(a.code), a.song, w, pcx);
          });
        }));
    // A song may already be loaded, and no event will announce it, so its cover and accent are
    // picked up here. The window title is not written by this call; set_route and refresh_title do
    // that.
    page.on_song_changed(cx);
    return page;
  });
}

void NowPlaying::on_song_changed(Cx& cx) {
  const player::Player& player = player_.read(cx);
  // Taken before the early return below, since the image can change while the hash stays the same.
  cover_image_ = player.cover_image();
  std::optional<std::string> hash = current_cover_hash(player);
  // Two songs with the same cover keep the accent already shown, or the read already under way, so
  // the glow does not vanish and come back between them.
  if (hash == cover_hash_) return;
  cover_hash_ = hash;
  // The old colour goes at once: until the new one lands the page has no accent, rather than that
  // of another cover. With no hash or no library it stays that way.
  accent_.reset();
  accent_task_.reset();
  if (!hash || !library_) return;
  // The read is issued here, as the capture is built, and the coroutine waits for its reply. The
  // requested hash travels along so that land_accent_color can tell whether the answer still fits.
  accent_task_ =
      cx.spawn([reply = read_accent_color(*library_, *hash), requested = *hash](
                   ui::WeakEntity<NowPlaying> self, ui::AsyncApp acx) mutable -> ui::Task<void> {
        auto answer = co_await ui::recv(std::move(reply));
        // A closed library or a failed read gives no colour, silently.
        std::optional<std::string> text;
        // Three layers are opened: that a reply came, that the read succeeded, and the colour,
        // which may itself be absent.
        if (answer && *answer) text = std::move(**answer);
        UI_CO_TRY(acx.update(self, [&](NowPlaying& p, Cx& pcx) {
          p.land_accent_color(requested, std::move(text), pcx);
        }));
      });
}

// Accepts a colour only for the hash now shown. If "a" was requested and the page has moved on to
// "b", or to no cover, the answer for "a" is dropped and the accent stays untouched.
void NowPlaying::land_accent_color(const std::string& requested, std::optional<std::string> reply,
                                   Cx& cx) {
  // A newer song took over while this one was read.
  if (!cover_hash_ || *cover_hash_ != requested) return;
  accent_ = reply ? views::parse_hex_color(*reply) : std::nullopt;
  cx.notify();
}

void NowPlaying::on_cover_changed(ui::Window& window, Cx& cx) {
  // Only an editor opened for the song that was then current follows the player. One opened for
  // another queue row stays open through song changes, and a new cover for the same song closes
  // nothing.
  if (metadata_dialog_ && metadata_for_current_) {
    const std::optional<tembro_core::queue::SongRef>& current = player_.read(cx).queue().current;
    if (!current || !metadata_song_ || !(*current == *metadata_song_))
      metadata_dialog_->close_on_song_change(window, cx);
  }
  // This asks for no redraw itself, so the notify below is what brings the new cover, title and
  // artist to the screen.
  on_song_changed(cx);
  write_title(cx);
  cx.notify();
}

void NowPlaying::set_compact(bool compact, ui::Window& window, Cx& cx) {
  if (compact == compact_) return;
  compact_ = compact;
  // The lyrics dialog is drawn only in the compact layout. Left open here, its state would stay
  // open with nothing on screen, and the dialog would reappear on the next switch to compact.
  if (!compact && lyrics_dialog_state_->is_open()) lyrics_dialog_state_->on_close(window, cx);
  // The same panel entity serves as the wide column and as the dialog's content, so its flat look
  // has to switch with the layout.
  lyrics_panel_.update(cx,
                       [compact](lyrics_panel::LyricsPanel& l, lyrics_panel::LyricsPanel::Cx& lcx) {
                         l.set_flat(compact, lcx);
                       });
  cx.notify();
}

void NowPlaying::set_route(bool now_playing, Cx& cx) {
  // Compared with the old value before it is overwritten: the queue scrolls to the current song
  // only on arriving at the page, not when the route is set again.
  if (now_playing && !on_now_playing_route_) {
    queue_panel_.update(cx, [](queue_panel::QueuePanel& q, queue_panel::QueuePanel::Cx& qcx) {
      q.reveal_current(qcx);
    });
  }
  // Set before write_title, which reads it to decide whether the page may write at all.
  on_now_playing_route_ = now_playing;
  write_title(cx);
}

void NowPlaying::refresh_title(Cx& cx) {
  write_title(cx);
}

// While another route is shown the window title is left alone. With no song the callback receives
// nullopt and decides itself what to show.
void NowPlaying::write_title(Cx& cx) {
  if (!on_now_playing_route_ || !set_title_) return;
  set_title_(song_window_title(player_.read(cx)), cx);
}

// Opens the dialog of the given kind, or does nothing when it is unavailable. Lyrics, timeline and
// save-as reuse the dialogs made in create; the metadata editor is made anew for each opening and
// dropped once closed.
void NowPlaying::open_song_dialog(SongDialogKind kind, tembro_core::queue::SongRef song,
                                  ui::Window& window, Cx& cx) {
  switch (kind) {
  case SongDialogKind::Lyrics:
    if (lyrics_dialog_) lyrics_dialog_->open_for_song(std::move(song), window, cx);
    return;
  case SongDialogKind::Timeline:
    if (timeline_dialog_) timeline_dialog_->open_for_song(std::move(song), window, cx);
    return;
  case SongDialogKind::Metadata: {
    // One editor at a time: a request made while one is open is ignored, so it cannot replace an
    // edit in progress.
    if (!metadata_ops_ || metadata_dialog_ || !dialogs_.metadata) return;
    const std::optional<tembro_core::queue::SongRef>& current = player_.read(cx).queue().current;
    // Settled at opening and not revised later. An editor opened for B while A plays is not tied
    // to the player, even once B starts. This and the copy below must come before the song is
    // moved into the factory call.
    metadata_for_current_ = current && *current == song;
    metadata_song_ = song;
    metadata_dialog_ = dialogs_.metadata(
        *metadata_ops_, std::move(song),
        [weak = cx.weak_entity()](ui::App& app) {
          // Dropped after the editor's own callback has returned: the editor's
          // subscription is what called.
          (void)weak.update(app, [](NowPlaying&, Cx& pcx) {
            pcx.defer([](NowPlaying& p, Cx& dcx) {
              // Clearing this allows the next editor to open. metadata_for_current_ keeps its old
              // value, which does no harm, as it is read only while an editor exists.
              p.metadata_dialog_.reset();
              p.metadata_song_.reset();
              dcx.notify();
            });
          });
        },
        window, cx);
    cx.notify();
    return;
  }
  case SongDialogKind::SaveAs:
    if (save_as_) save_as_->open_for_song(std::move(song), window, cx);
    return;
  }
}

// Does nothing without a current song. The action must lie between 0 and 2: 0 becomes kind 2, 1
// stays 1 and 2 becomes 0.
void NowPlaying::open_song_dialog_for_current(lyrics_panel::LyricsAction action, ui::Window& window,
                                              Cx& cx) {
  const std::optional<tembro_core::queue::SongRef> current = player_.read(cx).queue().current;
  if (!current) return;
  // The pill's byte counts the other way round: 0 metadata, 1 timeline, 2 lyrics.
  const auto kind = static_cast<SongDialogKind>(2 - static_cast<std::uint8_t>(action));
  open_song_dialog(kind, *current, window, cx);
}

ui::Div NowPlaying::render(ui::Window& window, Cx& cx) {
  const kelvane::theme::ThemeColors& c = kelvane::theme::Theme::global(cx).colors;
  const player::Player& player = player_.read(cx);
  const bool grid = views::layout_is_grid(cx);
  const std::optional<tembro_core::Song>& song = player.current_song();
  const std::string title =
      song ? std::string(song->display_title()) : std::string(t("now_playing.song.no_song"));
  const std::string artist = song && song->artist && !tembro_core::text::trim(*song->artist).empty()
                                 ? *song->artist
                                 : std::string(t("now_playing.song.unknown_artist"));

  ui::Div root = ui::div();
  root.id("now-playing").relative().size_full().overflow_hidden().text_color(c.on_surface);
  // The page's size decides between the wide and the compact layout; a change is applied
  // after this frame and draws another.
  const bool compact_now = compact_;
  root.on_bounds(
      [weak = cx.weak_entity(), compact_now](ui::Bounds bounds, ui::Window& w, ui::App& app) {
        // A width of exactly kCompactBelow still counts as wide.
        const bool compact = bounds.size.width < kCompactBelow;
        // Compared with the layout this frame was drawn in. Once the change is applied the next
        // frame agrees with it, and the redrawing stops.
        if (compact == compact_now) return;
        const ui::AnyWindowHandle handle = w.handle();
        // The callback's window reference is not kept for the deferred call; the handle finds the
        // window again, and the weak handle lets the page be gone by then.
        app.defer([weak, compact, handle](ui::App& a) {
          (void)handle.update(a, [&](ui::Window& win, ui::App&) {
            (void)weak.update(a, [&](NowPlaying& p, Cx& pcx) { p.set_compact(compact, win, pcx); });
          });
        });
      });

  if (accent_) {
    ui::Hsla from = *accent_;
    // An opaque accent starts at 0.3 alpha and fades to 0 over the 450 pixels. Both stops share
    // one colour, so only the opacity changes. As the root's first child, the glow lies beneath
    // the content.
    from.a *= 0.3f;
    ui::Hsla to = *accent_;
    to.a = 0;
    root.child(ui::div()
                   .id("now-playing-glow")
                   .absolute()
                   .top(ui::px(0))
                   .left(ui::px(0))
                   .right(ui::px(0))
                   .h(ui::px(450))
                   .bg(ui::linear_gradient(180, ui::stop(from, 0), ui::stop(to, 1))));
  }

  ui::Div content = ui::div();
  content.size_full().flex_row();
  // The grid layout separates its columns with one-pixel dividers instead, so it takes no gap or
  // outer padding.
  if (!grid) content.gap(ui::px(16)).p(ui::px(16));

  ui::Div main = ui::div();
  // A quarter of the row within limits: 1000 pixels give 250, 1600 would give 400 but is held at
  // 300, and below 600 the 150 floor applies.
  main.w(ui::pct(25))
      .min_w(ui::px(150))
      .max_w(ui::px(300))
      .flex_none()
      .h_full()
      .min_h(ui::px(0))
      .flex_col();
  if (grid) main.p(ui::px(16));
  const tembro_core::Song* record = song ? &*song : nullptr;
  cover_image::Source source;
  // The player's own image comes first, then a cover file found for the song. With neither, the
  // source stays empty and the image has only its placeholder to show.
  if (cover_image_) {
    source = cover_image_;
  } else if (std::optional<std::filesystem::path> file =
                 pieces::cover_file(covers_dir_, record, true)) {
    source = *file;
  }
  main.child(ui::div()
                 .id("now-playing-cover")
                 .w_full()
                 .aspect_ratio(1)
                 .flex_none()
                 .rounded(ui::px(16))
                 .child(cover_image::CoverImage{.source = std::move(source),
                                                .image_cache = image_cache_,
                                                .placeholder = cover_image::Placeholder::Large,
                                                .accent = accent_,
                                                .corner_radius = 16}
                            .render(window, cx)));
  // The fixed id lets the marquee find its scroll state again on each render. The player's silence
  // is passed as its paused flag, which freezes a moving title where it stands.
  main.child(
      ui::div()
          .id("now-playing-title-box")
          .m_t(ui::rems(1))
          .flex_none()
          .text_size(ui::rems(1.25f))
          .font_weight(ui::kNormal)
          .child(marquee::Marquee{"now-playing-title", ui::SharedString(title), player.silence()}
                     .render(window, cx)));
  main.child(ui::div()
                 .id("now-playing-artist")
                 .flex_none()
                 .text_color(c.on_surface_variant)
                 .truncate()
                 .child(ui::text(ui::SharedString(artist))));
  // The compact layout has no lyrics column; this button opens the same panel in the dialog added
  // at the end.
  if (compact_) {
    main.child(ui::div()
                   .flex_none()
                   .m_t(ui::rems(0.75f))
                   .child(views::pill_button("np-open-lyrics",
                                             ui::SharedString(t("now_playing.lyrics.title")),
                                             ui::SharedString("tembro/lyrics-bubble.svg"), cx)
                              .on_click([state = lyrics_dialog_state_](
                                            const ui::ClickEvent&, ui::Window& w, ui::App& app) {
                                state->on_open(w, app);
                              })
                              .into_any_element()));
  }
  // The three panels keep their trees between frames: a line change of the timeline, a
  // tick of the playing bars or a scroll redraws its own panel, not the long lyrics and
  // queue beside it.
  const auto kept = [](auto view) { return ui::AnyView(view).cached(ui::style().size_full()); };
  main.child(ui::div().w_full().flex_1().min_h(ui::px(0)).m_t(ui::rems(1)).child(kept(timeline_)));
  content.child(std::move(main));

  // Called once per divider, because each element is moved into the tree and cannot be placed
  // twice.
  auto divider = [&]() { return std::move(views::page_background(cx).w(ui::px(1)).h_full()); };
  if (grid) content.child(divider());
  if (!compact_) {
    content.child(ui::div().flex_1().min_w(ui::px(0)).h_full().child(kept(lyrics_panel_)));
    if (grid) content.child(divider());
  }
  ui::Div queue = ui::div();
  // Without the lyrics column the queue takes the remaining width. Beside it, the queue gets 32
  // percent within limits: 1000 pixels give 320, while 1200 would give 384 and is held at 340.
  if (compact_) {
    queue.flex_1().min_w(ui::px(0)).h_full();
  } else {
    queue.w(ui::pct(32))
        .min_w(ui::px(190))
        .max_w(ui::px(340))
        .flex_none()
        .h_full()
        .min_h(ui::px(0));
  }
  content.child(std::move(queue.child(kept(queue_panel_))));
  root.child(std::move(content));

  // The dialogs are added after the content so that they are drawn over it.
  if (lyrics_dialog_) root.child(lyrics_dialog_->view);
  if (timeline_dialog_) root.child(timeline_dialog_->view);
  // The opposite of the condition for the lyrics column, so the one panel entity never sits in the
  // tree twice.
  if (compact_) {
    root.child(kelvane::overlay::dialog::Dialog("now-playing-lyrics", lyrics_dialog_state_)
                   .width(480)
                   .child(ui::div().flex_1().min_h(ui::px(0)).h(ui::px(420)).child(lyrics_panel_))
                   .render(window, cx));
  }
  if (metadata_dialog_) root.child(metadata_dialog_->view);
  if (save_as_) root.child(save_as_->view);
  return root;
}

} // namespace tembro::views::now_playing
