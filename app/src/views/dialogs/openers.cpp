// The dialog openers of the library controller and of the pages that keep their own.
#include <tembro/views/dialogs/openers.hpp>

#include <utility>

#include <tembro/state/globals.hpp>
#include <tembro/views/dialogs/metadata.hpp>
#include <tembro/views/dialogs/playlist.hpp>
#include <tembro/views/dialogs/save_as.hpp>
#include <tembro/views/dialogs/text_dialog.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <tembro_core/logging/log.hpp>
#include <ui/ui.hpp>

namespace tembro::views::dialogs {

namespace i18n = tembro_core::i18n;
using dialogs::metadata::MetadataDialog;
using dialogs::playlist::PlaylistDialog;
using dialogs::save_as::SaveAsDialog;
using dialogs::text_dialog::TextDialog;
using library_ctl::kFailure;
using library_ctl::kNeutral;
using library_ctl::Notice;

namespace {

// Narrows a type-erased view to the dialog type the caller relies on. A view of another type is
// treated as a programming error: the log names both the wanted and the actual type, then the
// process aborts, so callers use the result without checking it.
template <class V> ui::Entity<V> expect(const ui::AnyView& view, const char* what) {
  std::optional<ui::Entity<V>> entity = view.downcast<V>();
  if (!entity) {
    TEMBRO_LOG_ERROR(library_ctl::kLogTarget, "dialog openers: {} expected, got {}", what,
                     view.type_name());
    std::abort();
  }
  return *entity;
}

// Runs f(window, app) at the end of the current update on the application's first
// window; nothing when there is none.
template <class F> void on_first_window(ui::App& app, F f) {
  // The functor is moved into the deferred lambda, which is mutable so that f can in turn move its
  // own captures out when it runs. Anything f needs must be owned by it, since the opener that
  // queued it has returned by then.
  app.defer([f = std::move(f)](ui::App& app) mutable {
    const std::vector<ui::AnyWindowHandle> windows = app.windows();
    if (windows.empty()) return;
    auto done =
        windows.front().update(app, [&](ui::Window& window, ui::App& cx) { f(window, cx); });
    // A failed window update ends here with a warning. The opener's caller is not told, because it
    // returned before this ran.
    if (!done) {
      TEMBRO_LOG_WARN(library_ctl::kLogTarget, "library ctl: no window: {}",
                      done.error().message());
    }
  });
}

// Re-enters the controller from a deferred callback through a weak handle. The result of the
// update is discarded, so callers must not count on f having run.
void with_controller(ui::WeakEntity<LibraryCtl> ctl, ui::App& app,
                     const std::function<void(LibraryCtl&, LibraryCtl::Cx&)>& f) {
  (void)ctl.update(app, [&](LibraryCtl& c, LibraryCtl::Cx& cx) { f(c, cx); });
}

void open_text_dialog_on(const ui::AnyView& dialog, SongRef song, ui::Window& window,
                         ui::App& app) {
  expect<TextDialog>(dialog, "a text dialog").update(app, [&](TextDialog& d, TextDialog::Cx& dcx) {
    d.open_for_song(std::move(song), window, dcx);
  });
}

} // namespace

// Installs the host and hands it the dialogs that already exist, so the host may be set before or
// after the first dialog is opened. Each hook is optional and is tested before it is called.
void set_dialog_host(LibraryCtl& ctl, DialogHost host, LibraryCtl::Cx& cx) {
  library_ctl::DialogSlots& slots = ctl.dialog_slots();
  slots.host = std::move(host);
  // The loop walks pointers to the optional slots: *view asks whether the slot is filled, **view
  // is the dialog itself.
  for (const auto* view : {&slots.save_as, &slots.lyrics, &slots.timeline}) {
    if (*view && slots.host.add_dialog_view) slots.host.add_dialog_view(**view, cx.app());
  }
  // The editor goes through its own hook, which takes an optional, because it comes and goes: the
  // same hook later receives nullopt when the editor closes.
  if (slots.editor && slots.host.set_controller_dialog) {
    slots.host.set_controller_dialog(slots.editor, cx.app());
  }
}

// Reuses the dialog in the save_as slot or builds one on first use, then opens it for the song.
// The slot is read now, while the building, storing and opening wait for the deferred callback,
// where a window is at hand.
void open_save_as(LibraryCtl& ctl, SongRef song, LibraryCtl::Cx& cx) {
  std::optional<ui::AnyView> existing = ctl.dialog_slots().save_as;
  // The library is fetched only when a dialog has to be built. A missing one does not stop the
  // opener; it is passed on as nullopt.
  std::optional<tembro_library::actor::Library> library = existing ? std::nullopt : ctl.library();
  on_first_window(cx.app(), [song = std::move(song), existing = std::move(existing),
                             library = std::move(library),
                             self = cx.weak_entity()](ui::Window& window, ui::App& app) mutable {
    // self is copied into the factory, not moved, because it is needed again just below to store
    // the new dialog.
    ui::AnyView dialog =
        existing ? *existing : new_save_as_dialog(std::move(library), self, window, app);
    if (!existing) {
      // Only a new dialog is stored and announced to the host; a reused one already went through
      // this step.
      with_controller(self, app, [&](LibraryCtl& c, LibraryCtl::Cx& ccx) {
        c.dialog_slots().save_as = dialog;
        if (c.dialog_slots().host.add_dialog_view)
          c.dialog_slots().host.add_dialog_view(dialog, ccx.app());
      });
    }
    open_for_song(dialog, std::move(song), window, app);
  });
}

// Follows the same reuse-or-build path as open_save_as, with one slot per kind. Without a library
// it returns silently, but missing metadata operations produce a failure notice.
void open_text_dialog(LibraryCtl& ctl, SongRef song, TextDialogKind kind, LibraryCtl::Cx& cx) {
  if (!ctl.library()) return;
  library_ctl::DialogSlots& slots = ctl.dialog_slots();
  // Lyrics selects its own slot and any other kind falls to timeline. The store step in the
  // deferred callback repeats this test, and the two must agree or a dialog would be saved under
  // the wrong kind.
  std::optional<ui::AnyView> existing =
      kind == TextDialogKind::Lyrics ? slots.lyrics : slots.timeline;
  // Checked even when a dialog exists already, so an existing dialog is not reopened while the
  // operations are unavailable.
  std::optional<tembro_library::metadata_ops::MetadataOps> ops = state::metadata_ops(cx.app());
  if (!ops) {
    cx.emit(Notice{std::string(i18n::t("actions.unavailable")), kFailure});
    return;
  }
  on_first_window(cx.app(), [song = std::move(song), kind, existing = std::move(existing),
                             ops = std::move(*ops),
                             self = cx.weak_entity()](ui::Window& window, ui::App& app) mutable {
    ui::AnyView dialog = existing ? *existing : new_text_dialog(std::move(ops), kind, window, app);
    if (!existing) {
      with_controller(self, app, [&](LibraryCtl& c, LibraryCtl::Cx& ccx) {
        (kind == TextDialogKind::Lyrics ? c.dialog_slots().lyrics : c.dialog_slots().timeline) =
            dialog;
        if (c.dialog_slots().host.add_dialog_view)
          c.dialog_slots().host.add_dialog_view(dialog, ccx.app());
      });
    }
    open_text_dialog_on(dialog, std::move(song), window, app);
  });
}

// Opens the editor for one song, together with the group it was listed under. The group needs a
// song count, which has to be read from the library first, so the editor opens only after that
// reply arrives.
void edit_song_metadata(LibraryCtl& ctl, SongRef song, SongListKey list, LibraryCtl::Cx& cx) {
  if (!ctl.library()) return;
  // A playlist never forms a group, so there is nothing to read and the editor opens directly.
  if (list.kind == tembro_library::store::LibraryCategoryKind::Playlist) {
    open_metadata_editor(ctl, std::move(song), std::nullopt, cx);
    return;
  }
  cx.spawn([library = *ctl.library(), song = std::move(song),
            list](ui::WeakEntity<LibraryCtl> self, ui::AsyncApp acx) mutable -> ui::Task<void> {
      auto reply = library.category(list);
      auto answer = co_await ui::recv(std::move(reply));
      std::optional<MetadataGroup> group;
      // A failed read only costs the group; it is neither logged nor shown.
      if (answer && *answer && **answer) {
        // Reached only when the receive, the reply inside it and the category inside that all hold
        // a value. A category with a song_count of 12 gives the group {list, 12}.
        group = MetadataGroup{list, static_cast<std::int64_t>((**answer)->song_count)};
      }
      (void)acx.update(self, [&](LibraryCtl& c, LibraryCtl::Cx& ccx) {
        open_metadata_editor(c, std::move(song), group, ccx);
      });
    }).detach();
}

// Opens the editor for a whole card by reading its songs and starting from the first one.
void edit_card_metadata(LibraryCtl& ctl, SongListKey key, LibraryCtl::Cx& cx) {
  if (!ctl.library()) return;
  cx.spawn([library = *ctl.library(), key](ui::WeakEntity<LibraryCtl> self,
                                           ui::AsyncApp acx) mutable -> ui::Task<void> {
      auto reply = library.songs_in(key);
      auto answer = co_await ui::recv(std::move(reply));
      std::vector<tembro_core::Song> songs;
      // A failed read leaves the vector empty, so it ends in the same neutral notice as a card
      // without songs.
      if (answer && *answer) songs = std::move(**answer);
      (void)acx.update(self, [&](LibraryCtl& c, LibraryCtl::Cx& ccx) {
        if (songs.empty()) {
          ccx.emit(Notice{std::string(i18n::t("actions.play.empty")), kNeutral});
          return;
        }
        // The count comes from the songs just read: three songs under a non-playlist key give
        // {key, 3}, while a playlist with the same three gives no group.
        std::optional<MetadataGroup> group;
        if (key.kind != tembro_library::store::LibraryCategoryKind::Playlist) {
          group = MetadataGroup{key, static_cast<std::int64_t>(songs.size())};
        }
        open_metadata_editor(c, songs.front().id, group, ccx);
      });
    }).detach();
}

// Both metadata paths end here. One editor is held at a time: while the slot is filled a further
// request is dropped without a notice, and the Closed event empties the slot again.
void open_metadata_editor(LibraryCtl& ctl, SongRef song, std::optional<MetadataGroup> group,
                          LibraryCtl::Cx& cx) {
  if (ctl.dialog_slots().editor) return;
  std::optional<tembro_library::metadata_ops::MetadataOps> ops = state::metadata_ops(cx.app());
  if (!ops) {
    cx.emit(Notice{std::string(i18n::t("actions.unavailable")), kFailure});
    return;
  }
  on_first_window(cx.app(), [song = std::move(song), group, ops = std::move(*ops),
                             self = cx.weak_entity()](ui::Window& window, ui::App& app) mutable {
    ui::AnyView editor = new_metadata_dialog(std::move(ops), std::move(song), group, window, app);
    // The handler captures the controller weakly, since the controller will own this subscription
    // and a strong handle would make the two keep each other alive.
    ui::Subscription events = subscribe_dialog_events(
        editor,
        [self](DialogEvent event, ui::App& app) {
          with_controller(self, app, [&](LibraryCtl& c, LibraryCtl::Cx& ccx) {
            library_ctl::DialogSlots& slots = c.dialog_slots();
            if (event == DialogEvent::Closed) {
              // This callback belongs to the subscription: it is dropped after the update.
              slots.editor.reset();
              // Moved to a local so the slot is empty at once while the running callback stays
              // alive.
              ui::Subscription gone = std::move(slots.editor_events);
              if (slots.host.set_controller_dialog)
                slots.host.set_controller_dialog(std::nullopt, ccx.app());
              // The shared pointer makes the lambda copyable without copying the subscription,
              // which is released when the last copy of the lambda goes.
              ccx.app().defer(
                  [gone = std::make_shared<ui::Subscription>(std::move(gone))](ui::App&) {});
              return;
            }
            // Every event other than Closed lands here and asks the host to reload, so a new
            // DialogEvent value would do so too unless it gets its own branch.
            if (slots.host.reload) slots.host.reload(ccx.app());
          });
        },
        app);
    // The editor and its subscription are stored together. If the controller cannot be updated,
    // events is not moved from and ends with this callback.
    with_controller(self, app, [&](LibraryCtl& c, LibraryCtl::Cx& ccx) {
      library_ctl::DialogSlots& slots = c.dialog_slots();
      slots.editor = editor;
      slots.editor_events = std::move(events);
      if (slots.host.set_controller_dialog) slots.host.set_controller_dialog(editor, ccx.app());
    });
  });
}

// Only builds the dialog. It has to be handed to set_playlist_dialog before open_playlist_dialog
// can find it.
ui::AnyView new_playlist_dialog(ui::WeakEntity<LibraryCtl> ctl, ui::Window& window, ui::App& app) {
  return PlaylistDialog::create(std::move(ctl), window, app);
}

// The type is checked on storing, so a wrong view aborts here and not at some later open.
void set_playlist_dialog(LibraryCtl& ctl, ui::AnyView dialog) {
  (void)expect<PlaylistDialog>(dialog, "a playlist dialog");
  ctl.dialog_slots().playlist = std::move(dialog);
}

// Unlike the other openers, this one never builds its dialog: with an empty slot it does nothing.
// An absent song_id is passed on to the dialog as it is.
void open_playlist_dialog(LibraryCtl& ctl, std::optional<std::int64_t> song_id,
                          LibraryCtl::Cx& cx) {
  std::optional<ui::AnyView> dialog = ctl.dialog_slots().playlist;
  if (!dialog) return;
  on_first_window(cx.app(),
                  [dialog = std::move(*dialog), song_id](ui::Window& window, ui::App& app) {
                    expect<PlaylistDialog>(dialog, "a playlist dialog")
                        .update(app, [&](PlaylistDialog& d, PlaylistDialog::Cx& dcx) {
                          d.open(song_id, window, dcx);
                        });
                  });
}

ui::AnyView new_save_as_dialog(std::optional<tembro_library::actor::Library> library,
                               ui::WeakEntity<LibraryCtl> ctl, ui::Window& window, ui::App& app) {
  return SaveAsDialog::create(std::move(library), std::move(ctl), window, app);
}

ui::AnyView new_text_dialog(tembro_library::metadata_ops::MetadataOps ops, TextDialogKind kind,
                            ui::Window& window, ui::App& app) {
  return TextDialog::create(std::move(ops), kind, window, app);
}

// Serves both kinds of song dialog. Save-as is tried first, and whatever is left must be a text
// dialog, or expect aborts.
void open_for_song(const ui::AnyView& dialog, SongRef song, ui::Window& window, ui::App& app) {
  if (auto save_as = dialog.downcast<SaveAsDialog>()) {
    save_as->update(app, [&](SaveAsDialog& d, SaveAsDialog::Cx& dcx) {
      d.open_for_song(std::move(song), window, dcx);
    });
    return;
  }
  open_text_dialog_on(dialog, std::move(song), window, app);
}

ui::AnyView new_metadata_dialog(tembro_library::metadata_ops::MetadataOps ops, SongRef song,
                                std::optional<MetadataGroup> group, ui::Window& window,
                                ui::App& app) {
  return MetadataDialog::create(std::move(ops), std::move(song), group, window, app);
}

// The caller has to keep the returned subscription for as long as it wants events, as
// open_metadata_editor does in the editor_events slot.
ui::Subscription subscribe_dialog_events(const ui::AnyView& editor,
                                         std::function<void(DialogEvent, ui::App&)> on_event,
                                         ui::App& app) {
  return MetadataDialog::subscribe(expect<MetadataDialog>(editor, "a metadata dialog"),
                                   std::move(on_event), app);
}

// Passes the song change to the dialog, which handles it itself. The view must be a metadata
// dialog; any other type aborts.
void close_on_song_change(const ui::AnyView& editor, ui::App& app) {
  expect<MetadataDialog>(editor, "a metadata dialog")
      .update(app,
              [&](MetadataDialog& d, MetadataDialog::Cx& dcx) { d.close_on_song_change(dcx); });
}

} // namespace tembro::views::dialogs
