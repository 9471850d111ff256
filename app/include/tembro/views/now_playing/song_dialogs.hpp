// The song dialogs the now-playing page opens, as the page sees them.
//
// The dialogs themselves (the lyrics and timeline text dialog, the save-as dialog and the
// metadata editor) belong to the dialogs' module. The page asks a SongDialogFactory once
// for its two text dialogs and its save-as dialog, and for a new metadata editor each
// time one is requested: the one installed as a global when there is one (tests put
// their own there), else song_dialogs(), which builds the real ones. UI thread only.
#pragma once

#include <cstdint>
#include <optional>

#include <functional>
#include <tembro/library_ctl/library_ctl.hpp>
#include <tembro_core/queue/song_ref.hpp>
#include <tembro_library/actor/library.hpp>
#include <tembro_library/metadata_ops/metadata_ops.hpp>
#include <ui/app.hpp>
#include <ui/subscription.hpp>
#include <ui/view.hpp>
#include <ui/window.hpp>

namespace tembro::views::now_playing {

// One byte naming a song dialog.
enum class SongDialogKind : std::uint8_t { Lyrics = 0, Timeline = 1, Metadata = 2, SaveAs = 3 };

// A dialog the page keeps for its whole life: drawn over the page (drawing nothing while
// closed), and opened again for another song by open_for_song.
struct SongDialog {
  ui::AnyView view;
  std::function<void(tembro_core::queue::SongRef, ui::Window&, ui::App&)> open_for_song;
};

// A metadata editor, open for one song from the start.
struct MetadataEditor {
  ui::AnyView view;
  // Closes the editor unless it is saving or holds edits not saved yet.
  std::function<void(ui::Window&, ui::App&)> close_on_song_change;
  // Kept as long as the editor: it reports the editor's closing.
  ui::Subscription events;
};

struct SongDialogFactory {
  // lyrics: true for the lyrics dialog, false for the timeline dialog.
  std::function<SongDialog(bool lyrics, tembro_library::metadata_ops::MetadataOps, ui::Window&,
                           ui::App&)>
      text_dialog;
  std::function<SongDialog(std::optional<tembro_library::actor::Library>, ui::Window&, ui::App&)>
      save_as;
  // on_closed runs once, when the editor has closed.
  std::function<MetadataEditor(tembro_library::metadata_ops::MetadataOps,
                               tembro_core::queue::SongRef, std::function<void(ui::App&)> on_closed,
                               ui::Window&, ui::App&)>
      metadata;
};

// The real dialogs. `ctl`, when it upgrades, adds a file saved as new to the library.
SongDialogFactory song_dialogs(ui::WeakEntity<library_ctl::LibraryCtl> ctl);

} // namespace tembro::views::now_playing
