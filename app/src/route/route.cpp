/*
 * Maps a Route to the section it belongs to, the start page kept in the settings, the translation
 * key of its name and a debug text. The saved page and the name key are both derived from
 * section(), so a change there moves all three together. Only a category route makes use of
 * category_ and id_. Saving drops them: an album page is stored as MyMusic and comes back as the
 * plain My Music page.
 */
#include <tembro/route/route.hpp>

#include <string>

#include <fmt/format.h>

namespace tembro::route {

using tembro_core::settings::StartRoute;

Route Route::of_section(Section section) {
  switch (section) {
  case Section::MyMusic:
    return my_music();
  case Section::NowPlaying:
    return now_playing();
  case Section::Playlists:
    return playlists();
  }
  // Reached only by a value outside the enum. With no default case in the switch, a compiler can
  // warn when a new section is left out.
  return my_music();
}

Route Route::from_start_route(StartRoute saved) {
  switch (saved) {
  case StartRoute::MyMusic:
    return my_music();
  case StartRoute::NowPlaying:
    return now_playing();
  case StartRoute::Playlists:
    return playlists();
  }
  return my_music();
}

std::optional<tembro_library::store::SongListKey> Route::category_key() const {
  if (kind_ != Kind::Category) return std::nullopt;
  return tembro_library::store::SongListKey{category_, id_};
}

Section Route::section() const {
  switch (kind_) {
  case Kind::MyMusic:
    return Section::MyMusic;
  case Kind::NowPlaying:
    return Section::NowPlaying;
  case Kind::Playlists:
    return Section::Playlists;
  case Kind::Category:
    // Playlists are the one category with a section of their own; an album or a folder page counts
    // as part of My Music.
    return category_ == LibraryCategoryKind::Playlist ? Section::Playlists : Section::MyMusic;
  }
  return Section::MyMusic;
}

StartRoute Route::saved_section() const {
  switch (section()) {
  case Section::MyMusic:
    return StartRoute::MyMusic;
  case Section::NowPlaying:
    return StartRoute::NowPlaying;
  case Section::Playlists:
    return StartRoute::Playlists;
  }
  return StartRoute::MyMusic;
}

std::string_view Route::page_name_key() const {
  switch (section()) {
  case Section::MyMusic:
    return "shell.nav.my_music";
  case Section::NowPlaying:
    return "shell.nav.now_playing";
  case Section::Playlists:
    return "shell.nav.playlists";
  }
  return "shell.nav.my_music";
}

bool operator==(const Route& a, const Route& b) {
  if (a.kind_ != b.kind_) return false;
  // Category and id are compared for category routes only, so two plain routes of the same kind
  // are equal whatever those fields hold.
  if (a.kind_ != Route::Kind::Category) return true;
  return a.category_ == b.category_ && a.id_ == b.id_;
}

std::string debug_form(const Route& route) {
  switch (route.kind()) {
  case Route::Kind::MyMusic:
    return "MyMusic";
  case Route::Kind::NowPlaying:
    return "NowPlaying";
  case Route::Kind::Playlists:
    return "Playlists";
  case Route::Kind::Category:
    break;
  }
  // Every other known kind has returned above, so the key is present here. An album with id 12
  // gives "Album(12)".
  auto key = *route.category_key();
  std::string_view name = key.kind == LibraryCategoryKind::Album    ? "Album"
                          : key.kind == LibraryCategoryKind::Folder ? "Folder"
                                                                    : "Playlist";
  return fmt::format("{}({})", name, key.id);
}

} // namespace tembro::route
