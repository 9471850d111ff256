// The lyrics column of the now-playing page.
//
// LyricsPanel shows the current song's lyrics as a scrolling column of lines under a
// header with three pills (metadata, timeline, add or edit lyrics). A pill opens nothing
// itself: the panel emits a LyricsAction that the page turns into a song dialog. It
// reads the Player while rendering and redraws only when the song or its lyrics changed;
// a new song scrolls the lyrics back to the top. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tembro/player/player.hpp>
#include <tembro_core/queue/song_ref.hpp>
#include <ui/elements/div.hpp>
#include <ui/elements/list.hpp>
#include <ui/entity.hpp>
#include <ui/window.hpp>

namespace tembro::views::lyrics_panel {

// What the panel shows: no song, a song without lyrics (missing or blank), or the
// lyrics exactly as stored.
struct LyricsState {
  enum class Kind : std::uint8_t { NoSong, NoLyrics, Text };
  Kind kind = Kind::NoSong;
  std::string text; // Text only

  bool operator==(const LyricsState&) const = default;
};
LyricsState current_lyrics(const player::Player& player);

// The lines of a lyrics text: leading byte-order marks skipped, split at "\n" (a "\r"
// before it dropped), each line trimmed; a blank is nullopt. Blanks at the end go, blanks
// elsewhere stay.
std::vector<std::optional<std::string>> lyrics_lines(std::string_view text);

// The pill a user clicked.
enum class LyricsAction : std::uint8_t { Metadata = 0, Timeline = 1, Lyrics = 2 };

class LyricsPanel {
 public:
  using Cx = ui::Context<LyricsPanel>;

  static ui::Entity<LyricsPanel> create(ui::App& app, ui::Entity<player::Player> player);

  // Drawn without the card surface while set (the page's narrow layout).
  void set_flat(bool flat, Cx& cx);
  void on_player_changed(Cx& cx);
  ui::Div render(ui::Window& window, Cx& cx);

  const LyricsState& lyrics() const { return lyrics_; }
  bool flat() const { return flat_; }

 private:
  explicit LyricsPanel(ui::Entity<player::Player> player) : player_(std::move(player)) {}

  std::optional<tembro_core::queue::SongRef> song_;
  LyricsState lyrics_;
  ui::Entity<player::Player> player_;
  ui::Subscription observation_;
  bool flat_ = false;
  // The next render scrolls the lyrics to the top.
  bool scroll_to_top_ = false;
  // The lines on screen are the only ones built each frame: a long text costs no more
  // than a short one. lines_ are those of lines_text_.
  std::string lines_text_;
  std::shared_ptr<const std::vector<std::optional<std::string>>> lines_ =
      std::make_shared<const std::vector<std::optional<std::string>>>();
  ui::ListState lines_state_{0};
  bool hovered_ = false;
};

} // namespace tembro::views::lyrics_panel
