// What the palette's state and drawing share.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include <tembro_core/keymap/keymap.hpp>
#include <tembro_core/text/unicode.hpp>

namespace tembro::views::command_palette {

inline constexpr const char* kLogTarget = "tembro::views::command_palette";

// The rows of an empty query, in this order.
inline constexpr std::array<tembro_core::keymap::Command, 3> kQuickCommands{
    tembro_core::keymap::Command::PlayRandom, tembro_core::keymap::Command::GoToLibrary,
    tembro_core::keymap::Command::GoToNowPlaying};

inline std::string trim(std::string_view text) {
  return std::string(tembro_core::text::trim(text));
}

} // namespace tembro::views::command_palette
