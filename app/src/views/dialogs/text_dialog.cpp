// The lyrics and timeline dialog: opening, the player's song changes, closing, saving and
// the render.
#include <tembro/views/dialogs/text_dialog.hpp>

#include <utility>

#include <kelvane/button/button.hpp>
#include <tembro/player/player.hpp>
#include <tembro/player/player_event.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <tembro_core/logging/log.hpp>
#include <ui/ui.hpp>

namespace tembro::views::dialogs::text_dialog {

namespace i18n = tembro_core::i18n;
namespace metadata_ops = tembro_library::metadata_ops;
using kelvane::field::textarea::TextArea;

namespace {

// Untranslated name, used only in the log messages.
const char* kind_name(TextDialogKind kind) {
  return kind == TextDialogKind::Lyrics ? "Lyrics" : "Timeline";
}

// Takes both translation keys and returns the translated text of the one that fits the kind, not
// the key itself.
std::string_view key_of(TextDialogKind kind, std::string_view lyrics, std::string_view timeline) {
  return i18n::t(kind == TextDialogKind::Lyrics ? lyrics : timeline);
}

// Empty when no PlayerHandle global is installed; callers then skip their player step and the
// dialog works without it.
std::optional<ui::Entity<player::Player>> find_player(const ui::App& app) {
  if (const auto* handle = app.try_global<player::PlayerHandle>()) return handle->player;
  return std::nullopt;
}

// The pointer refers to the player's own queue state, so compare it at once and don't keep it
// across anything that may change the queue. Null means either no player or no current song.
const tembro_core::queue::SongRef* current_track(const ui::App& app) {
  if (auto p = find_player(app)) {
    const auto& current = p->read(app).queue().current;
    return current ? &*current : nullptr;
  }
  return nullptr;
}

void show_toast(ui::AnyWindowHandle window, ui::App& app, kelvane::toast::Toast toast) {
  (void)window.update(app, [&](ui::Window& w, ui::App& cx) {
    kelvane::toast::push_toast(w, cx, std::move(toast));
  });
}

// Run after a successful save, whichever song was saved, so the player does not go on with the old
// text of its current song.
void refresh_player(ui::App& app) {
  if (auto p = find_player(app)) {
    p->update(app, [](player::Player& pl, player::Player::Cx& pcx) { pl.refresh_current(pcx); });
  }
}

} // namespace

// The caller's title says what failed and the error's kind picks the message. Only the kind
// reaches the user; the detailed error text goes to the log at the call sites.
kelvane::toast::Toast song_edit_error_toast(std::string title,
                                            const metadata_ops::MetadataError& error) {
  // Stays in force for a kind that no case handles. The switch has no default, so a compiler that
  // checks enum switches can point out a newly added kind.
  std::string_view key = "song_dialogs.error.generic";
  switch (error.kind()) {
  case metadata_ops::MetadataErrorKind::FileName:
  case metadata_ops::MetadataErrorKind::AlreadyExists:
  case metadata_ops::MetadataErrorKind::Tag:
    key = "song_dialogs.error.write_failed";
    break;
  case metadata_ops::MetadataErrorKind::SongMissing:
    key = "song_dialogs.error.not_found";
    break;
  case metadata_ops::MetadataErrorKind::RenameFailed:
    key = "song_dialogs.error.rename_failed";
    break;
  case metadata_ops::MetadataErrorKind::LibraryNotUpdated:
    key = "song_dialogs.error.database_after_write";
    break;
  case metadata_ops::MetadataErrorKind::Library:
    key = "song_dialogs.error.generic";
    break;
  }
  kelvane::toast::Toast toast;
  toast.title = ui::SharedString(std::move(title));
  toast.message = ui::SharedString(i18n::t(key));
  toast.kind = kelvane::toast::ToastKind::Error;
  toast.duration = std::chrono::seconds(5);
  toast.title_weight = 400;
  return toast;
}

// A song with an external path is keyed by that path, even if it also has a library id. A song
// with neither gets id 0.
tembro_library::store::SongKey song_key(const tembro_core::queue::SongRef& song) {
  if (const std::filesystem::path* path = song.external_path()) {
    return tembro_library::store::SongKey::path(*path);
  }
  return tembro_library::store::SongKey::id(song.library_id().value_or(0));
}

ui::Entity<TextDialog> TextDialog::create(metadata_ops::MetadataOps ops, TextDialogKind kind,
                                          ui::Window& window, ui::App& app) {
  return app.new_entity<TextDialog>([&](Cx& cx) {
    TextDialog dialog;
    dialog.ops_.emplace(std::move(ops));
    dialog.kind_ = kind;
    dialog.dialog_ = kelvane::overlay::dialog::DialogState::create(app);
    dialog.text_area_.emplace(app.new_entity<TextArea>([&](ui::Context<TextArea>& acx) {
      TextArea area = TextArea::create("text-dialog-area", window, acx)
                          .rows(14)
                          .placeholder(key_of(kind, "song_dialogs.lyrics.placeholder",
                                              "song_dialogs.timeline.placeholder"));
      if (kind == TextDialogKind::Timeline) {
        return std::move(area).hint(i18n::t("song_dialogs.timeline.hint"));
      }
      return area;
    }));
    // The player is looked up once, here. If there is none yet, the dialog gets no subscription
    // and will not react to song changes later.
    if (auto p = find_player(app)) {
      dialog.subscriptions_.push_back(cx.template subscribe<player::PlayerEvent>(
          *p,
          [](TextDialog& d, ui::Entity<player::Player>, const player::PlayerEvent& event, Cx& dcx) {
            (void)d.window_.update(
                dcx.app(), [&](ui::Window& w, ui::App&) { d.on_player_event(event, w, dcx); });
          }));
    }
    // Player events and async replies carry no window, so they reach it through this handle.
    // open_for_song replaces it with the window of the latest opening.
    dialog.window_ = window.handle();
    return dialog;
  });
}

void TextDialog::focus_area(ui::Window& window, ui::App& app) const {
  text_area_->read(app).input().read(app).focus_handle().focus(window);
}

// Without a text only the lock changes and what was typed stays, which save and close rely on. An
// empty string is different: it clears the area.
void TextDialog::set_area(std::optional<std::string> text, bool locked, ui::Window& window,
                          ui::App& app) {
  text_area_->update(app, [&](TextArea& area, ui::Context<TextArea>& acx) {
    if (text) area.set_value(*text, window, acx);
    area.set_disabled(locked, acx);
  });
}

// Fills the area at once when the player already holds this song's text; otherwise shows it empty
// and locked until the library answers. It may be called while the dialog is open for another
// song: the new generation makes the earlier reply void.
void TextDialog::open_for_song(tembro_core::queue::SongRef song, ui::Window& window, Cx& cx) {
  window_ = window.handle();
  const std::uint64_t generation = ++generation_;
  song_ = song;
  std::optional<std::string> known;
  if (auto p = find_player(cx.app())) {
    const player::Player& pl = p->read(cx.app());
    const tembro_core::queue::SongRef* track = pl.queue().current ? &*pl.queue().current : nullptr;
    // extras_loaded tells "this song has no text" from "not read yet". Without it, an unread song
    // would open as an empty, editable area, and saving that could replace existing text.
    if (track && *track == song && pl.extras_loaded()) {
      known = (kind_ == TextDialogKind::Lyrics ? pl.lyrics_text() : pl.timeline_text())
                  .value_or(std::string());
    }
  }
  // An empty string still counts as known: a current song without lyrics opens editable at once,
  // with no read.
  busy_ = !known;
  // The baseline for on_player_event, which takes any difference between it and the area as the
  // user's typing. It must change together with the area's text.
  loaded_text_ = known.value_or(std::string());
  set_area(loaded_text_, busy_, window, cx.app());
  if (!dialog_->is_open()) dialog_->on_open(window, cx.app());
  // The dialog exists to take text: typing goes into the area at once.
  if (!busy_) focus_area(window, cx.app());
  if (busy_) {
    auto reply = ops_->read_for_dialog(song_key(song));
    cx.spawn([reply = std::move(reply), generation, kind = kind_](
                 ui::WeakEntity<TextDialog> self, ui::AsyncApp cx) mutable -> ui::Task<void> {
        auto answer = co_await ui::recv(std::move(reply));
        (void)cx.update(self, [&](TextDialog& d, Cx& dcx) {
          // Drops a reply meant for an earlier opening. For example, a read started at generation
          // 1 is ignored once a second song has raised the counter to 2. The is_open check also
          // covers a dialog shut without going through close, which would have raised the counter.
          if (d.generation_ != generation || !d.dialog_->is_open()) return;
          metadata_ops::MetadataResult<metadata_ops::DialogTexts> result =
              !answer ? metadata_ops::MetadataResult<metadata_ops::DialogTexts>(
                            tl::unexpected(metadata_ops::MetadataError::library(
                                tembro_library::LibraryError::closed())))
              : !*answer ? metadata_ops::MetadataResult<metadata_ops::DialogTexts>(tl::unexpected(
                               metadata_ops::MetadataError::library((*answer).error())))
                         : std::move(**answer);
          (void)d.window_.update(dcx.app(), [&](ui::Window& w, ui::App& app) {
            if (!result) {
              TEMBRO_LOG_WARN(kLogTarget, "cannot read {} for the dialog: {}", kind_name(kind),
                              result.error().message());
              show_toast(
                  d.window_, app,
                  song_edit_error_toast(std::string(key_of(kind, "song_dialogs.lyrics.load_failed",
                                                           "song_dialogs.timeline.load_failed")),
                                        result.error()));
              // Left open, the dialog would offer an empty area, and saving it could overwrite the
              // text that failed to load.
              d.close(w, dcx);
              return;
            }
            d.busy_ = false;
            d.loaded_text_ =
                (kind == TextDialogKind::Lyrics ? result->lyrics : result->timeline).value_or("");
            d.set_area(d.loaded_text_, false, w, app);
            // Unless the person has moved on from the dialog meanwhile.
            if (d.dialog_->focus_handle().contains_focused(w, app)) d.focus_area(w, app);
            dcx.notify();
          });
        });
      }).detach();
  }
  cx.notify();
}

// Also the Cancel handler. It doesn't cancel a running read or save; raising the generation only
// keeps their replies from touching the dialog. The area is unlocked with its text in place, since
// open_for_song sets it anew.
void TextDialog::close(ui::Window& window, Cx& cx) {
  if (dialog_->is_open()) dialog_->on_close(window, cx.app());
  song_.reset();
  busy_ = false;
  ++generation_;
  set_area(std::nullopt, false, window, cx.app());
  cx.notify();
}

void TextDialog::on_player_event(const player::PlayerEvent& event, ui::Window& window, Cx& cx) {
  // CoverChanged serves as the sign of a song change; other player events are ignored.
  if (!std::holds_alternative<player::PlayerEvent::CoverChanged>(event.value)) return;
  if (!song_) return;
  const tembro_core::queue::SongRef* track = current_track(cx.app());
  // Still the same song, so the dialog stays. With no current song at all, the check falls through
  // and an unedited dialog closes.
  if (track && *track == *song_) return;
  // Typed text is the user's work: a song change never throws it away.
  if (text_area_->read(cx.app()).text(cx.app()).view() != loaded_text_) return;
  close(window, cx);
}

// Locks the area, sends its text and closes on success. On failure the area is unlocked with the
// text kept, so the user can try again.
void TextDialog::save(ui::Window& window, Cx& cx) {
  // busy_ covers a pending read as well as a pending save, so this stops both a second click and a
  // save before the text has arrived.
  if (!song_ || busy_) return;
  busy_ = true;
  set_area(std::nullopt, true, window, cx.app());
  std::string text = text_area_->read(cx.app()).text(cx.app()).str();
  auto reply = kind_ == TextDialogKind::Timeline
                   ? ops_->save_timeline(song_key(*song_), std::move(text))
                   : ops_->save_lyrics(song_key(*song_), std::move(text));
  cx.spawn([reply = std::move(reply), generation = generation_, kind = kind_](
               ui::WeakEntity<TextDialog> self, ui::AsyncApp cx) mutable -> ui::Task<void> {
      auto answer = co_await ui::recv(std::move(reply));
      // Folds three outcomes into one result: no answer becomes a closed-library error, a library
      // error is wrapped as a metadata error, and otherwise the operation's own result is passed
      // on.
      metadata_ops::MetadataResult<metadata_ops::SaveOutcome> result =
          !answer
              ? metadata_ops::MetadataResult<metadata_ops::SaveOutcome>(tl::unexpected(
                    metadata_ops::MetadataError::library(tembro_library::LibraryError::closed())))
          : !*answer ? metadata_ops::MetadataResult<metadata_ops::SaveOutcome>(
                           tl::unexpected(metadata_ops::MetadataError::library((*answer).error())))
                     : std::move(**answer);
      if (!result) {
        TEMBRO_LOG_WARN(kLogTarget, "cannot save {}: {}", kind_name(kind),
                        result.error().message());
      }
      (void)cx.update([&](ui::App& app) {
        // Goes through the app rather than the dialog, so the player is refreshed even if the
        // dialog entity is gone by now.
        if (result) refresh_player(app);
      });
      (void)cx.update(self, [&](TextDialog& d, Cx& dcx) {
        // Comes before the generation check on purpose: a failed save is reported even after the
        // dialog was cancelled or opened for another song.
        if (!result) {
          show_toast(
              d.window_, dcx.app(),
              song_edit_error_toast(std::string(key_of(kind, "song_dialogs.lyrics.save_failed",
                                                       "song_dialogs.timeline.save_failed")),
                                    result.error()));
        }
        // Saved at generation 3, cancelled (4) and reopened (5): the late answer must not close or
        // unlock the new session.
        if (d.generation_ != generation) return;
        (void)d.window_.update(dcx.app(), [&](ui::Window& w, ui::App& app) {
          d.busy_ = false;
          if (result) {
            d.close(w, dcx);
          } else {
            d.set_area(std::nullopt, false, w, app);
            dcx.notify();
          }
        });
      });
    }).detach();
  cx.notify();
}

ui::AnyElement TextDialog::render(ui::Window& window, Cx& cx) {
  // Part of the element ids, so the lyrics and timeline dialogs don't share any.
  const auto k = static_cast<std::int64_t>(kind_);
  ui::WeakEntity<TextDialog> self = cx.weak_entity();
  // Turns a member function into a click handler. It holds the dialog weakly, so a button doesn't
  // keep it alive.
  auto on = [self](void (TextDialog::*handler)(ui::Window&, Cx&)) {
    return [self, handler](const ui::ClickEvent&, ui::Window& w, ui::App& app) {
      (void)self.update(app, [&](TextDialog& d, Cx& dcx) { (d.*handler)(w, dcx); });
    };
  };
  // True during the first read as well as during a save, so the Save button shows loading and is
  // disabled in both.
  const bool saving = song_.has_value() && busy_;
  return std::move(
             kelvane::overlay::dialog::Dialog(ui::ElementId("text-dialog", k), dialog_)
                 .title(key_of(kind_, "song_dialogs.lyrics.title", "song_dialogs.timeline.title"))
                 .title_weight(400)
                 .width(667)
                 .child(ui::div().w_full().child(*text_area_))
                 .action(kelvane::button::Button(ui::ElementId("text-dialog-cancel", k),
                                                 i18n::t("common.cancel"))
                             .kind(kelvane::button::ButtonKind::Text)
                             .on_click(on(&TextDialog::close)))
                 .action(kelvane::button::Button(ui::ElementId("text-dialog-save", k),
                                                 i18n::t("common.save"))
                             .kind(kelvane::button::ButtonKind::Filled)
                             .loading(saving)
                             .disabled(saving)
                             .on_click(on(&TextDialog::save))))
      .render(window, cx.app());
}

} // namespace tembro::views::dialogs::text_dialog
