// The song menu of a song list's row: every entry acts on the library controller, found
// each time the menu is built.
#include <tembro/views/song_list/song_list.hpp>

#include <utility>

#include <tembro/library_ctl/library_ctl.hpp>
#include <tembro/views/common/text.hpp>
#include <tembro/views/dialogs/openers.hpp>
#include <tembro_core/i18n/translate.hpp>

namespace tembro::views::song_list {

namespace i18n = tembro_core::i18n;
using kelvane::menu::Menu;
using kelvane::menu::MenuItem;
using library_ctl::LibraryCtl;
using tembro_core::queue::SongRef;
using tembro_library::store::LibraryCategoryKind;

namespace {

// Makes a menu item that runs op on the library controller. The item holds the controller weakly,
// so an open menu does not keep it alive, and a choice made after it is gone does nothing. op runs
// long after song_menu() has returned, so it must own whatever it captures.
template <class Op>
MenuItem entry(ui::ElementId id, ui::SharedString label, ui::WeakEntity<LibraryCtl> ctl, Op op) {
  return MenuItem::item(std::move(id), std::move(label))
      .on_select([ctl = std::move(ctl), op](ui::Window&, ui::App& app) {
        if (auto c = ctl.upgrade()) c->update(app, op);
      });
}

} // namespace

// The row the menu speaks of: the selected one if it still exists, otherwise the first. With 5
// rows and a selection of 7 the answer is 0. Empty rows give no row, so a returned index can be
// used on rows() directly.
std::optional<std::size_t> SongList::menu_row() const {
  if (rows_->empty()) return std::nullopt;
  if (selected_ && *selected_ < rows_->size()) return selected_;
  return 0;
}

// Shared by the entries that open the text dialog; they differ only in kind, id and label.
MenuItem song_menu_item(ui::WeakEntity<LibraryCtl> ctl, SongRef song, ui::ElementId id,
                        ui::SharedString label, views::dialogs::TextDialogKind kind) {
  return entry(std::move(id), std::move(label), std::move(ctl),
               [song = std::move(song), kind](LibraryCtl& c, LibraryCtl::Cx& cx) {
                 dialogs::open_text_dialog(c, song, kind, cx);
               });
}

// Every early return comes before the first add, so the caller gets its menu back either untouched
// or with the full set of entries.
Menu song_menu(const ui::WeakEntity<SongList>& list, Menu menu, ui::Window&, ui::App& app) {
  const std::optional<ui::Entity<SongList>> strong = list.upgrade();
  if (!strong) return menu;
  const SongList& s = strong->read(app);
  const std::optional<std::size_t> row = s.menu_row();
  if (!row) return menu;
  const std::optional<ui::Entity<LibraryCtl>> ctl = library_ctl::LibraryCtlHandle::get(app);
  if (!ctl) return menu;
  // Song, ids and key are taken by value, because the entries outlive this reading of the list and
  // its rows may be replaced while the menu is open.
  const SongRef song = (*s.rows())[*row].id;
  const std::optional<std::int64_t> song_id = song.library_id();
  // A file outside the library has no playlist, tags or texts of the library's.
  if (!song_id) return menu;
  const SongListKey key = s.key();
  const ui::WeakEntity<LibraryCtl> weak = ctl->downgrade();

  // Built in full first, then moved into the "add to playlist" entry as its submenu.
  std::shared_ptr<Menu> playlists = Menu::make(ui::ElementId("song-menu-playlists"));
  // The controller may have no playlists to give; the submenu then still offers the new playlist
  // entry.
  if (const LibraryCtl::Playlists& rows = ctl->read(app).playlists()) {
    for (const tembro_library::store::CategoryRow& playlist : *rows) {
      // The rows can hold categories of other kinds, and a song can be added by hand only to a
      // playlist.
      if (playlist.kind != LibraryCategoryKind::Playlist) continue;
      // The name as stored: a playlist's name is the user's, never translated.
      playlists->add(entry(ui::ElementId("song-menu-playlist", playlist.id),
                           ui::SharedString(playlist.name), weak,
                           [pid = playlist.id, sid = *song_id](LibraryCtl& c, LibraryCtl::Cx& cx) {
                             c.add_to_playlist(pid, sid, cx);
                           }));
    }
  }
  playlists->add(MenuItem::separator());
  playlists->add(entry(ui::ElementId("song-menu-new-playlist"), tr("actions.song.new_playlist"),
                       weak, [sid = *song_id](LibraryCtl& c, LibraryCtl::Cx& cx) {
                         dialogs::open_playlist_dialog(c, sid, cx);
                       }));

  menu.add(MenuItem::item(ui::ElementId("song-menu-add"), tr("actions.song.add_to_playlist"))
               .submenu(std::move(playlists)));
  menu.add(MenuItem::separator());
  menu.add(song_menu_item(weak, song, ui::ElementId("song-menu-timeline"),
                          tr("actions.song.edit_timeline"),
                          views::dialogs::TextDialogKind::Timeline));
  menu.add(song_menu_item(weak, song, ui::ElementId("song-menu-lyrics"),
                          tr("actions.song.edit_lyrics"), views::dialogs::TextDialogKind::Lyrics));
  // This entry passes the list's key along with the song, so the dialog also knows which category
  // the edit was started from.
  menu.add(entry(ui::ElementId("song-menu-metadata"), tr("actions.song.edit_metadata"), weak,
                 [song, key](LibraryCtl& c, LibraryCtl::Cx& cx) {
                   dialogs::edit_song_metadata(c, song, key, cx);
                 }));
  menu.add(
      entry(ui::ElementId("song-menu-save-as"), tr("save_as.menu"), weak,
            [song](LibraryCtl& c, LibraryCtl::Cx& cx) { dialogs::open_save_as(c, song, cx); }));
  // Only here is key.id a playlist's id. In any other category, pid would name something that
  // remove_from_playlist() does not act on.
  if (key.kind == LibraryCategoryKind::Playlist) {
    menu.add(MenuItem::separator());
    menu.add(entry(ui::ElementId("song-menu-remove"), tr("actions.song.remove_from_playlist"), weak,
                   [pid = key.id, sid = *song_id](LibraryCtl& c, LibraryCtl::Cx& cx) {
                     c.remove_from_playlist(pid, sid, cx);
                   })
                 .danger());
  }
  return menu;
}

} // namespace tembro::views::song_list
