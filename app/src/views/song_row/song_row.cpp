#include <tembro/views/song_list/song_row.hpp>

#include <cctype>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

namespace tembro::views::song_row {

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

} // namespace

std::string duration_text(double seconds) {
  const std::uint64_t whole =
      std::isfinite(seconds) && seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
  if (whole >= 3600)
    return fmt::format("{}:{:02}:{:02}", whole / 3600, whole / 60 % 60, whole % 60);
  return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

std::string artist_text(const tembro_core::Song& song) {
  if (song.artist) {
    std::string_view artist = trimmed(*song.artist);
    if (!artist.empty()) return std::string(artist);
  }
  return "\u2014";
}

} // namespace tembro::views::song_row
