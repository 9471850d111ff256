// The lyrics and timeline dialog: edits one text of one song, saved into the song's file
// and the library through the metadata worker.
//
// One dialog per kind and owner, opened again for each song. A generation counter, raised
// by every opening and closing, keeps a late reply from touching a later opening. The
// dialog follows the player's song changes but never throws away typed text. Main thread
// only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <kelvane/field/textarea.hpp>
#include <kelvane/overlay/dialog/dialog.hpp>
#include <kelvane/toast/queue.hpp>
#include <tembro/views/dialogs/openers.hpp>
#include <tembro_core/queue/song_ref.hpp>
#include <tembro_library/metadata_ops/metadata_ops.hpp>
#include <ui/element.hpp>
#include <ui/entity.hpp>
#include <ui/subscription.hpp>
#include <ui/window.hpp>

namespace tembro::player {
struct PlayerEvent;
}

namespace tembro::views::dialogs::text_dialog {

inline constexpr const char* kLogTarget = "tembro::views::lyrics_dialog";

using text_dialog_kind = TextDialogKind;

// The toast of a failed load or save: the given title, a message chosen by the error.
[[nodiscard]] kelvane::toast::Toast
song_edit_error_toast(std::string title, const tembro_library::metadata_ops::MetadataError& error);

// The key the metadata worker knows a song by.
[[nodiscard]] tembro_library::store::SongKey song_key(const tembro_core::queue::SongRef& song);

class TextDialog {
 public:
  using Cx = ui::Context<TextDialog>;

  [[nodiscard]] static ui::Entity<TextDialog> create(tembro_library::metadata_ops::MetadataOps ops,
                                                     TextDialogKind kind, ui::Window& window,
                                                     ui::App& app);

  void open_for_song(tembro_core::queue::SongRef song, ui::Window& window, Cx& cx);
  void close(ui::Window& window, Cx& cx);
  void save(ui::Window& window, Cx& cx);
  // The player changed its song: closes when the dialog's song is no longer current and
  // nothing was typed since the text was put in.
  void on_player_event(const player::PlayerEvent& event, ui::Window& window, Cx& cx);

  TextDialogKind kind() const { return kind_; }
  const std::optional<tembro_core::queue::SongRef>& song() const { return song_; }
  bool busy() const { return busy_; }
  bool is_open() const { return dialog_->is_open(); }
  const ui::Entity<kelvane::field::textarea::TextArea>& text_area() const { return *text_area_; }

  ui::AnyElement render(ui::Window& window, Cx& cx);

 private:
  TextDialog() = default;
  void set_area(std::optional<std::string> text, bool locked, ui::Window& window, ui::App& app);
  void focus_area(ui::Window& window, ui::App& app) const;

  std::optional<tembro_library::metadata_ops::MetadataOps> ops_;
  std::vector<ui::Subscription> subscriptions_;
  std::optional<tembro_core::queue::SongRef> song_;
  std::shared_ptr<kelvane::overlay::dialog::DialogState> dialog_;
  std::optional<ui::Entity<kelvane::field::textarea::TextArea>> text_area_;
  std::uint64_t generation_ = 0;
  TextDialogKind kind_ = TextDialogKind::Lyrics;
  bool busy_ = false;
  // The text put into the area by the opening or the load: typed text differs from it.
  std::string loaded_text_;
  ui::AnyWindowHandle window_{ui::WindowId{}};
};

} // namespace tembro::views::dialogs::text_dialog
