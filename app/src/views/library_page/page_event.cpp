// The library page's events that the controller acts on.
#include <tembro/views/library_page/page_event.hpp>

#include <type_traits>
#include <variant>

#include <tembro/views/dialogs/openers.hpp>

namespace tembro::views::library_page {

// The visitor is instantiated for each type the event's variant can hold, and the type alone picks
// the branch. An alternative without a branch compiles and does nothing, so a newly added event is
// ignored here without any compile error.
void dispatch_to_controller(const LibraryPageEvent& event, library_ctl::LibraryCtl& ctl,
                            library_ctl::LibraryCtl::Cx& cx) {
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        // if constexpr discards the branches that do not match, so e.key is compiled only for Play
        // and Delete.
        if constexpr (std::is_same_v<E, LibraryPageEvent::Play>) {
          ctl.play_category(e.key, cx);
        } else if constexpr (std::is_same_v<E, LibraryPageEvent::Delete>) {
          ctl.confirm_remove(e.key, cx);
        } else if constexpr (std::is_same_v<E, LibraryPageEvent::Import>) {
          ctl.pick_folder_to_import(cx);
        } else if constexpr (std::is_same_v<E, LibraryPageEvent::Rescan>) {
          ctl.rescan(cx);
        } else if constexpr (std::is_same_v<E, LibraryPageEvent::CreatePlaylist>) {
          dialogs::open_playlist_dialog(ctl, std::nullopt, cx);
        }
        // Open and CategoryGone are the Shell's navigation.
      },
      event.value);
}

} // namespace tembro::views::library_page
