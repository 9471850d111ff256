// What the library views start on the controller: the page's events and the dialogs of
// the card and song menus.
#include <tembro/library_ctl/library_ctl.hpp>

#include <type_traits>
#include <utility>
#include <variant>

#include <tembro/views/dialogs/openers.hpp>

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
          views::dialogs::open_playlist_dialog(*this, std::nullopt, cx);
        }
        // Open and CategoryGone are the Shell's navigation.
      },
      event.value);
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
