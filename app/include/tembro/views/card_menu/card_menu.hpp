// The category card's context menu, and the confirmation asked before a category leaves
// the library.
//
// The menu's entries act on the library controller, found through LibraryCtlHandle each
// time the menu is built; without a controller the menu has no entries. ConfirmDelete is
// one dialog entity per library page: the controller opens it with the category's name,
// OK hands the category to the controller's removal, Cancel only closes it. Main thread
// only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <kelvane/menu/menu.hpp>
#include <kelvane/overlay/dialog/dialog.hpp>
#include <tembro_library/store/keys.hpp>
#include <ui/element.hpp>
#include <ui/entity.hpp>
#include <ui/window.hpp>

namespace tembro::library_ctl {
class LibraryCtl;
}

namespace tembro::views::card_menu {

using tembro_library::store::SongListKey;

// The menu with the card's entries appended: play all; change cover and edit metadata
// (albums and folders); a separator; delete (playlists) or remove from library.
kelvane::menu::Menu menu_items(SongListKey key, kelvane::menu::Menu menu, ui::Window& window,
                               ui::App& app);

struct DeleteTarget {
  SongListKey key;
  std::string name;
};

class ConfirmDelete {
 public:
  static ui::Entity<ConfirmDelete> create(ui::WeakEntity<library_ctl::LibraryCtl> ctl,
                                          ui::App& app);

  // Asks about `target`, replacing an earlier question.
  void open(DeleteTarget target, ui::Window& window, ui::Context<ConfirmDelete>& cx);
  // Closes; the target stays until the next opening replaces it.
  void cancel(ui::Window& window, ui::Context<ConfirmDelete>& cx);
  // Closes first, then takes the target and hands it to the controller's removal, so a
  // second OK finds nothing to remove.
  void confirm(ui::Window& window, ui::Context<ConfirmDelete>& cx);

  bool is_open() const { return dialog_->is_open(); }
  const std::optional<DeleteTarget>& pending() const { return pending_; }

  ui::AnyElement render(ui::Window& window, ui::Context<ConfirmDelete>& cx);

 private:
  ConfirmDelete(std::shared_ptr<kelvane::overlay::dialog::DialogState> dialog,
                ui::WeakEntity<library_ctl::LibraryCtl> ctl)
      : dialog_(std::move(dialog)), library_ctl_(std::move(ctl)) {}

  std::optional<DeleteTarget> pending_;
  std::shared_ptr<kelvane::overlay::dialog::DialogState> dialog_;
  ui::WeakEntity<library_ctl::LibraryCtl> library_ctl_;
};

} // namespace tembro::views::card_menu
