// What was playing when the program stopped, and its file "session.json".
//
// The player controller reads the file once at start-up (on a background task; the
// record is then moved to the UI thread), and saves the whole record through a
// debounced saver whenever its playback state changes. Loading never fails: a bad value
// costs only its own key, a file that is not a JSON object is set aside as ".bad", and
// the repair step removes what contradicts the play queue's rules.
//
// The conversions to and from the play queue live here too, beside the record they
// fill.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include <tembro_core/queue/play_queue.hpp>
#include <tembro_core/queue/song_ref.hpp>

namespace tembro_core::settings {

class JsonSaver;

// Written "off" and "one".
enum class Repeat : std::uint8_t { Off, One };

// Members in file order; each is named after its JSON key. A default-constructed record
// holds the defaults. (Names are qualified in full: a member is called queue.)
struct Session {
  std::optional<::tembro_core::queue::SongRef> current;
  double position_sec = 0.0; // in the current song
  std::vector<::tembro_core::queue::SongRef> original;
  std::vector<::tembro_core::queue::SongRef> history;
  std::vector<::tembro_core::queue::SongRef> queue; // the play queue's upcoming list
  bool shuffle = false;
  Repeat repeat = Repeat::Off;

  bool operator==(const Session&) const = default;

  // Reads the file at path (nesting limited to 128 levels); never fails. The result is
  // sanitized.
  static Session load(const std::filesystem::path& path);

  // In order: a position that is not finite, negative, or without a current song
  // becomes 0; shuffle turns repeat off; a reference is kept only at its first place
  // among current, queue and history (in that order); original keeps the first
  // occurrence of each reference.
  void sanitize();

  // The file text: pretty JSON with all seven members, in order.
  [[nodiscard]] tl::expected<std::string, std::string> file_text() const;

  // Hands the file text to the session saver; with no saver nothing happens. A text
  // that cannot be produced is logged ("serialize JSON: {}") and nothing is sent.
  void save(JsonSaver* saver) const;
};

} // namespace tembro_core::settings

namespace tembro_core::queue {

// A new queue from a session: the lists, current song and modes of a sanitized copy
// (the argument is not changed), and a fresh random generator state.
PlayQueue from_session(const settings::Session& session);

// Copies the queue's lists, current song and modes into the record; position_sec is
// left as it is.
void write_session(const PlayQueue& queue, settings::Session& session);

} // namespace tembro_core::queue
