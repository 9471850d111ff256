// The dialogs the library controller opens for the library views: the playlist dialog,
// save as, the lyrics and timeline editor and the metadata editor.
//
// The dialogs are built by their own views; whoever builds them hands the controller one
// opener per dialog (LibraryCtl::set_dialog_openers). An opener that was never handed
// over leaves its menu entry without effect. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <tembro_core/queue/song_ref.hpp>
#include <tembro_library/store/keys.hpp>
#include <ui/app.hpp>

namespace tembro::library_ctl {

// Which text the text dialog edits. Its own type, so that a lyrics request never reaches
// the timeline editor through a stray byte.
enum class TextDialogKind : std::uint8_t { Lyrics = 0, Timeline = 1 };

struct DialogOpeners {
  // New playlist; with a song, the song goes into the playlist once it is created.
  std::function<void(std::optional<std::int64_t> song_id, ui::App&)> playlist;
  std::function<void(tembro_core::queue::SongRef song, ui::App&)> save_as;
  std::function<void(tembro_core::queue::SongRef song, TextDialogKind kind, ui::App&)> text;
  // The metadata editor for a song of a category's list (the category offers its group
  // edit), or for a whole album or folder.
  std::function<void(tembro_core::queue::SongRef song,
                     std::optional<tembro_library::store::SongListKey> list, ui::App&)>
      song_metadata;
  std::function<void(tembro_library::store::SongListKey category, ui::App&)> category_metadata;
};

} // namespace tembro::library_ctl
