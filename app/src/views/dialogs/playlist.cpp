// The playlist dialog: opening, submitting, the creation's outcome and the render.
#include <tembro/views/dialogs/playlist.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include <kelvane/button/button.hpp>
#include <kelvane/theme/theme.hpp>
#include <kelvane/toast/queue.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <tembro_core/logging/log.hpp>
#include <tembro_core/text/unicode.hpp>
#include <tembro_library/store/playlists.hpp>
#include <ui/ui.hpp>

namespace tembro::views::dialogs::playlist {

namespace i18n = tembro_core::i18n;
namespace actor = tembro_library::actor;
using kelvane::color_picker::ColorPicker;
using kelvane::color_picker::Rgb;
using kelvane::field::input::TextField;
using tembro_library::LibraryError;
using tembro_library::LibraryResult;

// Converts through the toolkit's colour type with full opacity, then turns each channel into a
// byte.
Rgb hsl_to_rgb(float hue, float saturation, float lightness) {
  const ui::Rgba rgba = ui::hsla(hue, saturation, lightness, 1).to_rgba();
  auto byte = [](float v) {
    // Clamping first keeps rounding noise just outside 0 to 1 from leaving the byte range: 1.0001
    // gives 255, and 0.5 gives 127.5, rounded to 128.
    const float scaled = std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f);
    // NaN passes through both the clamp and the rounding, and converting it to an integer is
    // undefined behaviour, so it becomes 0 before the cast.
    return static_cast<std::uint8_t>(std::isnan(scaled) ? 0.0f : scaled);
  };
  return Rgb{byte(rgba.r), byte(rgba.g), byte(rgba.b)};
}

// The theme's primary colour, with its opacity left out because Rgb has only three channels. It is
// read at each call, so every opening starts from the theme of that moment.
Rgb default_color(const ui::App& app) {
  const ui::Hsla primary = kelvane::theme::Theme::global(app).colors.primary;
  return hsl_to_rgb(primary.h, primary.s, primary.l);
}

// Two upper-case hex digits for each channel, padded with a zero: 255, 128, 0 gives "#FF8000".
std::string color_text(Rgb rgb) {
  return fmt::format("#{:02X}{:02X}{:02X}", rgb.red, rgb.green, rgb.blue);
}

// Sends the creation to the library as a write job and returns at once with the receiver for the
// new playlist's id. The job owns its name and colour, since it may run after this function has
// returned. The event that playlists changed travels with the job.
base::oneshot::Receiver<LibraryResult<std::int64_t>>
create_playlist_request(const actor::Library& library, std::string name, std::string color) {
  actor::WriteJob<std::int64_t> job{
      [name = std::move(name), color = std::move(color)](
          tembro_library::db::Connection& connection) -> LibraryResult<std::int64_t> {
        auto created = tembro_library::store::create_playlist(connection, name, color);
        // The store's error is wrapped, not turned into text, so that on_create_result() can still
        // ask for its kind and choose a message.
        if (!created) return tl::unexpected(LibraryError(created.error()));
        return *created;
      },
      actor::LibraryEvent{actor::LibraryEvent::PlaylistsChanged{}}};
  return library.send(std::move(job));
}

// Builds the dialog together with its name field and colour picker. Their callbacks hold a weak
// handle, because the dialog owns both and a strong one would form a cycle.
ui::Entity<PlaylistDialog> PlaylistDialog::create(ui::WeakEntity<library_ctl::LibraryCtl> ctl,
                                                  ui::Window& window, ui::App& app) {
  return app.new_entity<PlaylistDialog>([&](Cx& cx) {
    ui::WeakEntity<PlaylistDialog> self = cx.weak_entity();
    PlaylistDialog dialog;
    // The library is fetched once, here. If the controller is already gone, library_ keeps its
    // default value and ctl is still stored below.
    if (auto c = ctl.upgrade()) dialog.library_ = c->read(app).library();
    dialog.library_ctl_ = std::move(ctl);
    dialog.dialog_ = kelvane::overlay::dialog::DialogState::create(app);
    dialog.name_field_.emplace(app.new_entity<TextField>([&](ui::Context<TextField>& fcx) {
      return TextField::create("playlist-name", window, fcx)
          .label(i18n::t("actions.playlist.name_label"))
          .placeholder(i18n::t("actions.playlist.name_placeholder"))
          .on_submit(kelvane::field::text_callback(
              [self](const ui::SharedString&, ui::Window& w, ui::App& app) {
                (void)self.update(app, [&](PlaylistDialog& d, Cx& dcx) { d.submit(w, dcx); });
              }));
    }));
    dialog.color_picker_.emplace(app.new_entity<ColorPicker>([&](ui::Context<ColorPicker>& pcx) {
      ColorPicker picker = ColorPicker::create("playlist-color", default_color(app), window, pcx);
      picker.set_labels({ui::SharedString(i18n::t("actions.playlist.color_area")),
                         ui::SharedString(i18n::t("actions.playlist.color_hue")),
                         ui::SharedString(i18n::t("actions.playlist.color_hex"))},
                        pcx);
      return picker;
    }));
    dialog.window_ = window.handle();
    return dialog;
  });
}

// Makes the dialog fresh for a new playlist. The optional song is remembered and is added to the
// playlist once that has been created.
void PlaylistDialog::open(std::optional<std::int64_t> song_id, ui::Window& window, Cx& cx) {
  window_ = window.handle();
  // Separates this opening from earlier ones. A creation sent in opening 3 whose reply arrives in
  // opening 4 no longer matches, so it cannot close the dialog or change its busy state.
  ++generation_;
  pending_song_ = song_id;
  // A creation from an earlier opening may still be running; it must not block the button of this
  // one.
  busy_ = false;
  name_field_->update(cx.app(),
                      [&](TextField& f, ui::Context<TextField>& fcx) { f.clear(window, fcx); });
  const Rgb color = default_color(cx.app());
  color_picker_->update(cx.app(), [&](ColorPicker& p, ui::Context<ColorPicker>& pcx) {
    p.set_rgb(color, window, pcx);
  });
  if (!dialog_->is_open()) dialog_->on_open(window, cx.app());
  // The name is typed at once.
  TextField::focus(*name_field_, window, cx.app());
  cx.notify();
}

// Only closes the dialog. A creation already sent goes on, and its reply still adds the song it
// was sent with.
void PlaylistDialog::cancel(ui::Window& window, Cx& cx) {
  if (dialog_->is_open()) dialog_->on_close(window, cx.app());
  cx.notify();
}

void PlaylistDialog::on_dialog_closed(ui::Window& window, Cx& cx) {
  // The dialog may have closed already by the time this is told, so on_close is called only while
  // it is still open.
  if (dialog_->is_open()) dialog_->on_close(window, cx.app());
  cx.notify();
}

// Serves Enter and the button alike. It checks the name, sends the creation and leaves the rest to
// on_create_result(), so the dialog stays open until the library has answered.
void PlaylistDialog::submit(ui::Window& window, Cx& cx) {
  // A second press while the library is still at work would send a second creation.
  if (busy_) return;
  const std::string typed = name_field_->read(cx.app()).text(cx.app()).str();
  const std::string name(tembro_core::text::trim(typed));
  // A name of spaces alone is empty after the trim. It is refused here with a toast, before
  // anything is sent.
  if (name.empty()) {
    kelvane::toast::Toast toast;
    toast.message = ui::SharedString(i18n::t("actions.playlist.empty_name"));
    toast.kind = kelvane::toast::ToastKind::Warning;
    toast.duration = std::chrono::seconds(5);
    kelvane::toast::push_toast(window, cx.app(), std::move(toast));
    return;
  }
  if (!library_) return;
  const std::string color = color_text(color_picker_->read(cx.app()).rgb());
  // Set before the task starts, so a press that follows directly already finds it. The render also
  // shows the button as loading from it.
  busy_ = true;
  window_ = window.handle();
  // Generation and song are copied at the moment of the press, since a later open() changes both
  // members while the reply is still on its way. The request is sent as the capture is built,
  // before the task's first step.
  cx.spawn([reply = create_playlist_request(*library_, name, color), generation = generation_,
            song = pending_song_](ui::WeakEntity<PlaylistDialog> self,
                                  ui::AsyncApp cx) mutable -> ui::Task<void> {
      // No answer means the channel closed before the job replied. That is turned into an ordinary
      // library error, so one path handles both kinds of failure.
      auto answer = co_await ui::recv(std::move(reply));
      LibraryResult<std::int64_t> result =
          answer ? std::move(*answer)
                 : LibraryResult<std::int64_t>(tl::unexpected(LibraryError::closed()));
      (void)cx.update(self, [&](PlaylistDialog& d, Cx& dcx) {
        (void)d.window_.update(dcx.app(), [&](ui::Window& w, ui::App&) {
          d.on_create_result(std::move(result), generation, song, w, dcx);
        });
      });
    }).detach();
  cx.notify();
}

// Takes the library's answer on the dialog's side. Whether the dialog itself may be touched
// depends on the generation; what the user asked to have stored does not.
void PlaylistDialog::on_create_result(LibraryResult<std::int64_t> result, std::uint64_t generation,
                                      std::optional<std::int64_t> song, ui::Window& window,
                                      Cx& cx) {
  // A reply for an earlier opening must not close or mark the one the user sees now.
  const bool current = generation == generation_;
  if (!result) {
    TEMBRO_LOG_WARN(kLogTarget, "playlist dialog: cannot create: {}", result.error().full_text());
    // A late failure is only logged: the error line and busy_ belong to the newer opening.
    if (!current) return;
    busy_ = false;
    // The general message is the default, and two kinds of store error have texts of their own.
    // The message goes under the name field, and the dialog stays open for another try.
    std::string_view key = "actions.playlist.create_failed";
    if (const auto* store = result.error().store_error()) {
      if (store->kind() == tembro_library::store::StoreErrorKind::EmptyPlaylistName) {
        key = "actions.playlist.empty_name";
      } else if (store->kind() == tembro_library::store::StoreErrorKind::PlaylistExists) {
        key = "actions.playlist.duplicate";
      }
    }
    name_field_->update(cx.app(), [&](TextField& f, ui::Context<TextField>& fcx) {
      f.set_error(ui::SharedString(i18n::t(key)), fcx);
    });
    cx.notify();
    return;
  }
  if (current) {
    busy_ = false;
    // The user may have closed the dialog while the library was working.
    if (dialog_->is_open()) dialog_->on_close(window, cx.app());
  }
  // This also runs for a reply from an earlier opening, because that playlist now exists and was
  // asked for with this song. It uses the song carried along by the task, as pending_song_ may
  // already belong to a newer opening.
  if (song) {
    if (auto c = library_ctl_.upgrade()) {
      c->update(cx.app(), [&](library_ctl::LibraryCtl& lc, library_ctl::LibraryCtl::Cx& lcx) {
        lc.add_to_playlist(*result, *song, lcx);
      });
    }
  }
  cx.notify();
}

ui::AnyElement PlaylistDialog::render(ui::Window& window, Cx& cx) {
  ui::WeakEntity<PlaylistDialog> self = cx.weak_entity();
  // Adapts a member function to a click handler through the weak handle, so that a click after the
  // dialog is gone has no dialog to act on.
  auto on = [self](void (PlaylistDialog::*handler)(ui::Window&, Cx&)) {
    return [self, handler](const ui::ClickEvent&, ui::Window& w, ui::App& app) {
      (void)self.update(app, [&](PlaylistDialog& d, Cx& dcx) { (d.*handler)(w, dcx); });
    };
  };
  return std::move(kelvane::overlay::dialog::Dialog("playlist-dialog", dialog_)
                       .title(i18n::t("actions.playlist.title"))
                       .width(400)
                       .on_close([self](ui::Window& w, ui::App& app) {
                         (void)self.update(
                             app, [&](PlaylistDialog& d, Cx& dcx) { d.on_dialog_closed(w, dcx); });
                       })
                       .child(ui::div()
                                  .flex_col()
                                  .gap(ui::rems(0.75f))
                                  .child(*name_field_)
                                  .child(*color_picker_))
                       .action(kelvane::button::Button("playlist-cancel",
                                                       i18n::t("actions.playlist.cancel"))
                                   .kind(kelvane::button::ButtonKind::Text)
                                   .on_click(on(&PlaylistDialog::cancel)))
                       .action(kelvane::button::Button("playlist-create",
                                                       i18n::t("actions.playlist.create"))
                                   .kind(kelvane::button::ButtonKind::Filled)
                                   .loading(busy_)
                                   .on_click(on(&PlaylistDialog::submit))))
      .render(window, cx.app());
}

} // namespace tembro::views::dialogs::playlist
