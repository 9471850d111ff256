// What the library views start on the controller: the page's events and the dialogs of
// the card and song menus.
#include <tembro/library_ctl/library_ctl.hpp>

#include <type_traits>
#include <utility>
#include <variant>

#include <tembro_core/logging/log.hpp>

namespace tembro::library_ctl {

using views::library_page::LibraryPageEvent;

void LibraryCtl::dispatch_view_event(const LibraryPageEvent& event, Cx& cx) {
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, LibraryPageEvent::Play>) {
          play_category(e.key, cx);
        } else if constexpr (std::is_same_v<E, LibraryPageEvent::Delete>) {
          confirm_remove(e.key, cx);
        } else if constexpr (std::is_same_v<E, LibraryPageEvent::Import>) {
          pick_folder_to_import(cx);
        } else if constexpr (std::is_same_v<E, LibraryPageEvent::Rescan>) {
          rescan(cx);
        } else if constexpr (std::is_same_v<E, LibraryPageEvent::CreatePlaylist>) {
          open_playlist_dialog(std::nullopt, cx);
        }
        // Open and CategoryGone are the Shell's navigation.
      },
      event.value);
}

namespace {

// An opener that was never handed over: the entry has nothing to open yet.
void no_opener(const char* which) {
  TEMBRO_LOG_DEBUG(kLogTarget, "library ctl: no {} dialog to open", which);
}

} // namespace

void LibraryCtl::open_playlist_dialog(std::optional<std::int64_t> song_id, Cx& cx) {
  if (!openers_.playlist) return no_opener("playlist");
  openers_.playlist(song_id, cx.app());
}

void LibraryCtl::open_save_as(tembro_core::queue::SongRef song, Cx& cx) {
  if (!openers_.save_as) return no_opener("save as");
  openers_.save_as(std::move(song), cx.app());
}

void LibraryCtl::open_text_dialog(tembro_core::queue::SongRef song, TextDialogKind kind, Cx& cx) {
  if (!openers_.text) return no_opener("text");
  openers_.text(std::move(song), kind, cx.app());
}

void LibraryCtl::edit_song_metadata(tembro_core::queue::SongRef song,
                                    std::optional<SongListKey> list, Cx& cx) {
  if (!openers_.song_metadata) return no_opener("metadata");
  openers_.song_metadata(std::move(song), list, cx.app());
}

void LibraryCtl::edit_card_metadata(SongListKey key, Cx& cx) {
  if (!openers_.category_metadata) return no_opener("metadata");
  openers_.category_metadata(key, cx.app());
}

void LibraryCtlHandle::install(ui::App& app, ui::WeakEntity<LibraryCtl> ctl) {
  app.set_global(LibraryCtlHandle{std::move(ctl)});
}

std::optional<ui::Entity<LibraryCtl>> LibraryCtlHandle::get(const ui::App& app) {
  const LibraryCtlHandle* handle = app.try_global<LibraryCtlHandle>();
  if (!handle) return std::nullopt;
  return handle->ctl.upgrade();
}

} // namespace tembro::library_ctl
