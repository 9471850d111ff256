// What the main window's content area shows: one of the three sections, or the page of
// one library category. The navigation history of these lives in the Shell
// (tembro/shell/shell.hpp); this header holds the value type and its mappings.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <tembro_core/settings/settings.hpp>
#include <tembro_library/store/keys.hpp>

namespace tembro::route {

using tembro_library::store::LibraryCategoryKind;

// The three sections, in side-navigation order.
enum class Section : std::uint8_t { MyMusic = 0, NowPlaying = 1, Playlists = 2 };

class Route {
 public:
  enum class Kind : std::uint8_t { MyMusic, NowPlaying, Playlists, Category };

  static Route my_music() { return Route(Kind::MyMusic, LibraryCategoryKind::Album, 0); }
  static Route now_playing() { return Route(Kind::NowPlaying, LibraryCategoryKind::Album, 0); }
  static Route playlists() { return Route(Kind::Playlists, LibraryCategoryKind::Album, 0); }
  static Route album(std::int64_t id) { return category(LibraryCategoryKind::Album, id); }
  static Route folder(std::int64_t id) { return category(LibraryCategoryKind::Folder, id); }
  static Route playlist(std::int64_t id) { return category(LibraryCategoryKind::Playlist, id); }
  static Route category(LibraryCategoryKind kind, std::int64_t id) {
    return Route(Kind::Category, kind, id);
  }
  // The top-level route of a section.
  static Route of_section(Section section);
  // The start route for the saved section.
  static Route from_start_route(tembro_core::settings::StartRoute saved);

  Kind kind() const { return kind_; }
  bool is_category() const { return kind_ == Kind::Category; }
  // The category page's key; none for a section.
  std::optional<tembro_library::store::SongListKey> category_key() const;

  // The section the route belongs to: album and folder pages to My Music, playlist pages
  // to Playlists.
  Section section() const;
  tembro_core::settings::StartRoute saved_section() const;
  // The catalogue key of the page name ("shell.nav.my_music" ...).
  std::string_view page_name_key() const;

  // Top-level routes compare by kind only; category pages by kind and id.
  friend bool operator==(const Route& a, const Route& b);

 private:
  Route(Kind kind, LibraryCategoryKind category, std::int64_t id)
      : kind_(kind), category_(category), id_(id) {}

  Kind kind_;
  LibraryCategoryKind category_; // meaningful for Kind::Category only
  std::int64_t id_;
};

// The text form log records use: "MyMusic", "Album(12)".
std::string debug_form(const Route& route);

} // namespace tembro::route
