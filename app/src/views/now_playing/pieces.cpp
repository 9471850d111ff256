/*
 * Reads one colour from the global theme and turns a song's cover hash into a path in the covers
 * folder; neither function keeps state.
 */
#include "views/now_playing/pieces.hpp"

#include <kelvane/theme/theme.hpp>
#include <tembro_library/covers/cover_sink.hpp>

namespace tembro::views::now_playing::pieces {

ui::Hsla highlight(const ui::App& app) {
  return kelvane::theme::Theme::global(app).colors.primary_on_surface;
}

std::optional<std::filesystem::path>
cover_file(const std::optional<std::filesystem::path>& covers_dir, const tembro_core::Song* song,
           bool large) {
  // The song pointer is tested before its hash, so callers may pass null when nothing is loaded.
  if (!covers_dir || !song || !song->cover_hash) return std::nullopt;
  using tembro_library::covers::CoverSize;
  return tembro_library::covers::cover_file_path(*covers_dir, *song->cover_hash,
                                                 large ? CoverSize::Large : CoverSize::Small);
}

} // namespace tembro::views::now_playing::pieces
