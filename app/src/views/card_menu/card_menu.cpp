/*
 * Builds the menu for a library card and the dialog that asks before a removal. Menu entries act
 * on LibraryCtl through weak handles; the delete entry calls confirm_remove, while remove_category
 * is called from the dialog's confirm. The dialog keeps one pending target: open stores it, cancel
 * only closes, and confirm takes it out and passes its key to the controller. All three notify, so
 * that render runs again with the new state.
 */
#include <tembro/views/card_menu/card_menu.hpp>

#include <utility>

#include <kelvane/button/button.hpp>
#include <tembro/library_ctl/library_ctl.hpp>
#include <tembro/views/dialogs/openers.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <ui/elements/text.hpp>

namespace tembro::views::card_menu {

namespace i18n = tembro_core::i18n;
using library_ctl::LibraryCtl;
using tembro_library::store::LibraryCategoryKind;

namespace {

// An entry that runs `op` on the controller. The entry holds a weak handle: an open menu
// must not keep the controller (and with it the library) alive.
template <class Op>
kelvane::menu::MenuItem entry(const char* id, std::string_view label,
                              ui::WeakEntity<LibraryCtl> ctl, Op op) {
  // The label is copied into an owned string, since a string_view does not keep its text alive
  // while the menu is open. If the controller is gone by the time of the click, nothing happens.
  return kelvane::menu::MenuItem::item(ui::ElementId(id), ui::SharedString(std::string(label)))
      .on_select([ctl = std::move(ctl), op](ui::Window&, ui::App& app) {
        if (auto c = ctl.upgrade()) c->update(app, op);
      });
}

} // namespace

kelvane::menu::Menu menu_items(SongListKey key, kelvane::menu::Menu menu, ui::Window&,
                               ui::App& app) {
  std::optional<ui::Entity<LibraryCtl>> ctl = library_ctl::LibraryCtlHandle::get(app);
  // Without a controller no entry could act, so the menu is returned as it came.
  if (!ctl) return menu;
  const ui::WeakEntity<LibraryCtl> weak = ctl->downgrade();
  // The key is captured by value, because the action runs long after this function has returned.
  menu.add(entry("card-menu-play", i18n::t("actions.card.play_all"), weak,
                 [key](LibraryCtl& c, LibraryCtl::Cx& cx) { c.play_category(key, cx); }));
  // Playlists offer neither cover nor metadata editing: they get two entries, play and delete,
  // where the other kinds get four.
  if (key.kind != LibraryCategoryKind::Playlist) {
    menu.add(entry("card-menu-cover", i18n::t("actions.card.set_cover"), weak,
                   [key](LibraryCtl& c, LibraryCtl::Cx& cx) { c.pick_cover(key, cx); }));
    menu.add(entry("card-menu-metadata", i18n::t("actions.card.edit_metadata"), weak,
                   [key](LibraryCtl& c, LibraryCtl::Cx& cx) {
                     views::dialogs::edit_card_metadata(c, key, cx);
                   }));
  }
  menu.add(kelvane::menu::MenuItem::separator());
  const std::string_view remove = key.kind == LibraryCategoryKind::Playlist
                                      ? i18n::t("actions.card.delete_playlist")
                                      : i18n::t("actions.card.remove_from_library");
  menu.add(entry("card-menu-delete", remove, weak, [key](LibraryCtl& c, LibraryCtl::Cx& cx) {
             c.confirm_remove(key, cx);
           }).danger());
  return menu;
}

ui::Entity<ConfirmDelete> ConfirmDelete::create(ui::WeakEntity<LibraryCtl> ctl, ui::App& app) {
  auto dialog = kelvane::overlay::dialog::DialogState::create(app);
  return app.new_entity<ConfirmDelete>([&](ui::Context<ConfirmDelete>&) {
    return ConfirmDelete(std::move(dialog), std::move(ctl));
  });
}

void ConfirmDelete::open(DeleteTarget target, ui::Window& window, ui::Context<ConfirmDelete>& cx) {
  // Stored before the dialog opens, so the next render already has the name and kind to show. A
  // target left over from a cancelled dialog is replaced here.
  pending_ = std::move(target);
  dialog_->on_open(window, cx.app());
  cx.notify();
}

void ConfirmDelete::cancel(ui::Window& window, ui::Context<ConfirmDelete>& cx) {
  dialog_->on_close(window, cx.app());
  cx.notify();
}

void ConfirmDelete::confirm(ui::Window& window, ui::Context<ConfirmDelete>& cx) {
  dialog_->on_close(window, cx.app());
  cx.notify();
  // Emptying pending_ while taking the target makes a second confirm return at the next test, so
  // one open leads to at most one removal.
  std::optional<DeleteTarget> target = std::exchange(pending_, std::nullopt);
  if (!target) return;
  std::optional<ui::Entity<LibraryCtl>> ctl = library_ctl_.upgrade();
  if (!ctl) return;
  ctl->update(cx.app(), [key = target->key](LibraryCtl& c, LibraryCtl::Cx& ccx) {
    c.remove_category(key, ccx);
  });
}

ui::AnyElement ConfirmDelete::render(ui::Window& window, ui::Context<ConfirmDelete>& cx) {
  std::string body;
  std::string ok;
  // With no target the body and the confirming label stay empty, but the dialog element is still
  // built.
  if (pending_) {
    const char* key = pending_->key.kind == LibraryCategoryKind::Album ? "actions.confirm.album"
                      : pending_->key.kind == LibraryCategoryKind::Folder
                          ? "actions.confirm.folder"
                          : "actions.confirm.playlist";
    body = i18n::t_with(key, {{"name", pending_->name}});
    ok = std::string(pending_->key.kind == LibraryCategoryKind::Playlist
                         ? i18n::t("actions.card.delete_playlist")
                         : i18n::t("actions.card.remove_from_library"));
  }
  // The click handlers hold the view weakly, so the buttons it renders do not keep it alive.
  ui::WeakEntity<ConfirmDelete> self = cx.weak_entity();
  return kelvane::overlay::dialog::Dialog(ui::ElementId("confirm-delete"), dialog_)
      .title(ui::SharedString(std::string(i18n::t("actions.confirm.title"))))
      .width(400)
      .child(ui::text(ui::SharedString(std::move(body))))
      .action(
          kelvane::button::Button(ui::ElementId("confirm-delete-cancel"),
                                  ui::SharedString(std::string(i18n::t("actions.confirm.cancel"))))
              .kind(kelvane::button::ButtonKind::Text)
              .on_click([self](const ui::ClickEvent&, ui::Window& w, ui::App& app) {
                if (auto e = self.upgrade())
                  e->update(app, [&](ConfirmDelete& d, ui::Context<ConfirmDelete>& c) {
                    d.cancel(w, c);
                  });
              }))
      .action(kelvane::button::Button(ui::ElementId("confirm-delete-ok"),
                                      ui::SharedString(std::move(ok)))
                  .kind(kelvane::button::ButtonKind::Filled)
                  .on_click([self](const ui::ClickEvent&, ui::Window& w, ui::App& app) {
                    if (auto e = self.upgrade())
                      e->update(app, [&](ConfirmDelete& d, ui::Context<ConfirmDelete>& c) {
                        d.confirm(w, c);
                      });
                  }))
      .render(window, cx.app());
}

} // namespace tembro::views::card_menu
