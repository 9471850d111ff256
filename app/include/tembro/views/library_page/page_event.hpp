// The events of the library page. The Shell opens a category's page on Open and leaves a
// category's page on CategoryGone; the library controller acts on Play to CreatePlaylist.
#pragma once

#include <variant>

#include <tembro/library_ctl/library_ctl.hpp>
#include <tembro_library/store/keys.hpp>

namespace tembro::views::library_page {

struct LibraryPageEvent {
  using SongListKey = tembro_library::store::SongListKey;
  struct Open {
    SongListKey key;
  };
  struct Play {
    SongListKey key;
  };
  // Asks for confirmation before anything is removed.
  struct Delete {
    SongListKey key;
  };
  struct Import {};
  struct Rescan {};
  struct CreatePlaylist {};
  // The category of the open song list no longer exists.
  struct CategoryGone {
    SongListKey key;
  };
  std::variant<Open, Play, Delete, Import, Rescan, CreatePlaylist, CategoryGone> value;
};

// Hands the controller the events it acts on: play, delete (after confirmation), import,
// rescan and create a playlist; the others are the Shell's.
void dispatch_to_controller(const LibraryPageEvent& event, library_ctl::LibraryCtl& ctl,
                            library_ctl::LibraryCtl::Cx& cx);

} // namespace tembro::views::library_page
