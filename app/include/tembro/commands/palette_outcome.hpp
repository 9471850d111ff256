// How the command palette reacts once a command line has run: the palette shows it, and
// the palette's library commands (dispatch.hpp) finish with it.
#pragma once

#include <cstdint>

namespace tembro::commands {

struct PaletteOutcome {
  enum class Kind : std::uint8_t {
    Close,    // the command ran: the palette closes
    ShowHelp, // the palette lists every command
    Message,  // nothing to play: the palette stays open with a message
  };
  Kind kind = Kind::Close;
  bool play_all = false; // Message only: the line was /playall

  static PaletteOutcome close() { return {Kind::Close, false}; }
  static PaletteOutcome show_help() { return {Kind::ShowHelp, false}; }
  static PaletteOutcome message(bool play_all = false) { return {Kind::Message, play_all}; }
  friend bool operator==(const PaletteOutcome&, const PaletteOutcome&) = default;
};

} // namespace tembro::commands
