// The playlist dialog: creates a playlist with a name and a colour, and adds the song it
// was opened for once the playlist exists.
//
// Made once by the library page and opened again for each use. An opening raises a
// generation; a reply for an earlier opening never closes or marks a later one. Main
// thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <kelvane/color_picker/model.hpp>
#include <kelvane/color_picker/view.hpp>
#include <kelvane/field/input.hpp>
#include <kelvane/overlay/dialog/dialog.hpp>
#include <tembro/library_ctl/library_ctl.hpp>
#include <tembro_library/actor/library.hpp>
#include <ui/element.hpp>
#include <ui/entity.hpp>
#include <ui/window.hpp>

namespace tembro::views::dialogs::playlist {

inline constexpr const char* kLogTarget = "tembro::views::playlist_dialog";

// The theme's primary colour as bytes.
[[nodiscard]] kelvane::color_picker::Rgb default_color(const ui::App& app);
// The standard HSL to RGB conversion, rounded to bytes (hue in turns).
[[nodiscard]] kelvane::color_picker::Rgb hsl_to_rgb(float hue, float saturation, float lightness);
// "#RRGGBB" in upper-case digits.
[[nodiscard]] std::string color_text(kelvane::color_picker::Rgb rgb);

// The library's write of a new playlist: its id, or why not.
[[nodiscard]] base::oneshot::Receiver<tembro_library::LibraryResult<std::int64_t>>
create_playlist_request(const tembro_library::actor::Library& library, std::string name,
                        std::string color);

class PlaylistDialog {
 public:
  using Cx = ui::Context<PlaylistDialog>;

  [[nodiscard]] static ui::Entity<PlaylistDialog>
  create(ui::WeakEntity<library_ctl::LibraryCtl> ctl, ui::Window& window, ui::App& app);

  // song_id: added to the new playlist once it exists.
  void open(std::optional<std::int64_t> song_id, ui::Window& window, Cx& cx);
  void submit(ui::Window& window, Cx& cx);
  void cancel(ui::Window& window, Cx& cx);
  // The kit dialog closed itself (Escape, a press outside): its closing step, then a
  // redraw of the dialog's view.
  void on_dialog_closed(ui::Window& window, Cx& cx);

  bool busy() const { return busy_; }
  bool is_open() const { return dialog_->is_open(); }
  const ui::Entity<kelvane::field::input::TextField>& name_field() const { return *name_field_; }
  const ui::Entity<kelvane::color_picker::ColorPicker>& color_picker() const {
    return *color_picker_;
  }

  ui::AnyElement render(ui::Window& window, Cx& cx);

 private:
  PlaylistDialog() = default;
  void on_create_result(tembro_library::LibraryResult<std::int64_t> result,
                        std::uint64_t generation, std::optional<std::int64_t> song,
                        ui::Window& window, Cx& cx);

  std::optional<std::int64_t> pending_song_;
  std::optional<tembro_library::actor::Library> library_;
  std::shared_ptr<kelvane::overlay::dialog::DialogState> dialog_;
  ui::WeakEntity<library_ctl::LibraryCtl> library_ctl_;
  std::optional<ui::Entity<kelvane::field::input::TextField>> name_field_;
  std::optional<ui::Entity<kelvane::color_picker::ColorPicker>> color_picker_;
  bool busy_ = false;
  std::uint64_t generation_ = 0;
  ui::AnyWindowHandle window_{ui::WindowId{}};
};

} // namespace tembro::views::dialogs::playlist
