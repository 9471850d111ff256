// The dialog openers: how the song menus, the category cards, the library page and the
// now-playing page open the save-as dialog, the lyrics and timeline dialogs, the metadata
// editor and the playlist dialog. Main thread only.
//
// Two kinds of owner hold dialogs. The library controller keeps one save-as, one lyrics
// and one timeline dialog, each made at its first opening and shown again for every later
// song, and the one metadata editor that is open; it hands them to the library page,
// which renders them as overlays, through the DialogHost the page registers. The
// now-playing page makes and keeps its own (the last section below).
//
// Dialogs travel as ui::AnyView so that their owners render them without knowing their
// types. A function below that takes a dialog expects one made by this header's factories
// of the kind it names, and aborts on any other view.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <tembro/library_ctl/library_ctl.hpp>
#include <tembro_core/queue/song_ref.hpp>
#include <tembro_library/actor/library.hpp>
#include <tembro_library/metadata_ops/metadata_ops.hpp>
#include <tembro_library/store/keys.hpp>
#include <ui/entity.hpp>
#include <ui/subscription.hpp>
#include <ui/view.hpp>

namespace ui {
class Window;
} // namespace ui

namespace tembro::views::dialogs {

// What the metadata editor tells its owner: a file was written, or the editor closed
// (sent once, by the first render after it closed).
enum class DialogEvent : std::uint8_t { Saved = 0, Closed = 1 };

// Which text of a song a text dialog edits.
enum class TextDialogKind : std::uint8_t { Lyrics = 0, Timeline = 1 };

using library_ctl::LibraryCtl;
using tembro_core::queue::SongRef;
using tembro_library::store::SongListKey;

// The album or folder handed to the metadata editor with one of its songs; the editor
// offers to apply the shared fields to all of them when there are two or more.
struct MetadataGroup {
  SongListKey key;        // kind Album or Folder, never Playlist
  std::int64_t count = 0; // the category's number of songs

  friend bool operator==(const MetadataGroup&, const MetadataGroup&) = default;
};

using library_ctl::DialogHost;

// ---- The library controller's openers. Each runs inside an update of the controller;
// the dialog opens at the end of the update, on the application's first window. With no
// window nothing opens.

// Replaces the host; dialogs made before are handed to the new host at once.
void set_dialog_host(LibraryCtl& ctl, DialogHost host, LibraryCtl::Cx& cx);

// The song menu's "save as": works without a library too.
void open_save_as(LibraryCtl& ctl, SongRef song, LibraryCtl::Cx& cx);
// The song menu's "lyrics" and "timeline". Nothing without a library; the notice
// "actions.unavailable" when the metadata worker cannot start.
void open_text_dialog(LibraryCtl& ctl, SongRef song, TextDialogKind kind, LibraryCtl::Cx& cx);
// The song menu's "edit tags": the list's album or folder becomes the group (a playlist's
// list gives none). Nothing without a library.
void edit_song_metadata(LibraryCtl& ctl, SongRef song, SongListKey list, LibraryCtl::Cx& cx);
// The card menu's "edit tags": the category's first song, the category as the group; the
// notice "actions.play.empty" when it has no song.
void edit_card_metadata(LibraryCtl& ctl, SongListKey key, LibraryCtl::Cx& cx);
// One editor at a time: nothing while one is open.
void open_metadata_editor(LibraryCtl& ctl, SongRef song, std::optional<MetadataGroup> group,
                          LibraryCtl::Cx& cx);

// The playlist dialog. The library page makes it when it is created, renders it among its
// overlays and hands it to the controller; the banner's "new playlist" (no song) and the
// song menu's "new playlist" (the row's song, added to the playlist once it exists) open
// it. Opening does nothing before it was handed over.
[[nodiscard]] ui::AnyView new_playlist_dialog(ui::WeakEntity<LibraryCtl> ctl, ui::Window& window,
                                              ui::App& app);
void set_playlist_dialog(LibraryCtl& ctl, ui::AnyView dialog);
void open_playlist_dialog(LibraryCtl& ctl, std::optional<std::int64_t> song_id, LibraryCtl::Cx& cx);

// ---- Dialogs an owner keeps itself (the now-playing page).

// The save-as dialog; `library` none works on outside files only. `ctl`, when it upgrades,
// adds a saved file to the library.
[[nodiscard]] ui::AnyView new_save_as_dialog(std::optional<tembro_library::actor::Library> library,
                                             ui::WeakEntity<LibraryCtl> ctl, ui::Window& window,
                                             ui::App& app);
[[nodiscard]] ui::AnyView new_text_dialog(tembro_library::metadata_ops::MetadataOps ops,
                                          TextDialogKind kind, ui::Window& window, ui::App& app);
// Opens a save-as or a text dialog for the song; an open one turns to the new song.
void open_for_song(const ui::AnyView& dialog, SongRef song, ui::Window& window, ui::App& app);

// A new metadata editor, open on the window for the song.
[[nodiscard]] ui::AnyView new_metadata_dialog(tembro_library::metadata_ops::MetadataOps ops,
                                              SongRef song, std::optional<MetadataGroup> group,
                                              ui::Window& window, ui::App& app);
// Runs on_event for each event of the editor while the subscription is kept.
[[nodiscard]] ui::Subscription
subscribe_dialog_events(const ui::AnyView& editor,
                        std::function<void(DialogEvent, ui::App&)> on_event, ui::App& app);
// The song it edits stopped being current: the editor closes unless it is saving or holds
// edits not saved yet.
void close_on_song_change(const ui::AnyView& editor, ui::App& app);

} // namespace tembro::views::dialogs
