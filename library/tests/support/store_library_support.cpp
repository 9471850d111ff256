/*
 * Opens and seeds libraries for tests and waits on their state and events, with each wait limited
 * by kPatience. A wait that runs out shows up as an exception, false or nullopt, so a stuck thread
 * fails a test and does not hang it. open_test_library does not wait for the open to finish;
 * settled_state does that, and throws if the state never leaves Opening. Seeding uses a connection
 * of its own and no library handle.
 */
#include "store_library_support.hpp"

namespace tembro_library::store_test {

actor::OpenState settled_state(const actor::Library& library) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  if (!library.open_state()->wait_until(
          [](const actor::OpenState& s) { return s.kind != actor::OpenState::Kind::Opening; },
          deadline)) {
    throw std::runtime_error("the library stayed opening");
  }
  return library.status();
}

bool wait_for_state(const std::shared_ptr<actor::SharedOpenState>& state,
                    actor::OpenState::Kind kind) {
  return state->wait_until([kind](const actor::OpenState& s) { return s.kind == kind; },
                           std::chrono::steady_clock::now() + kPatience);
}

std::optional<actor::LibraryEvent> next_event(base::Receiver<actor::LibraryEvent>& events) {
  // Any failure to receive gives nullopt, whatever its cause.
  auto event = events.recv_timeout(kPatience);
  if (!event) return std::nullopt;
  return std::move(*event);
}

std::optional<actor::LibraryEvent>
next_event_after_open(base::Receiver<actor::LibraryEvent>& events) {
  // Each round waits up to kPatience anew, so skipping a Ready can lengthen the total wait. A
  // nullopt ends the loop and is handed on.
  for (;;) {
    auto event = next_event(events);
    if (!event || !std::holds_alternative<actor::LibraryEvent::Ready>(event->value)) return event;
  }
}

actor::Library open_test_library(const std::filesystem::path& database,
                                 std::optional<std::filesystem::path> legacy,
                                 std::unique_ptr<covers::CoverSink> sink) {
  auto library = actor::Library::open(database, std::move(legacy), std::move(sink));
  if (!library) throw std::runtime_error("cannot start the library threads");
  return std::move(*library);
}

} // namespace tembro_library::store_test

namespace tembro_library::store_test {

void seed_small_library(const std::filesystem::path& database) {
  // Opening also creates the tables, so the batch below holds nothing but inserts.
  db::Connection connection = open_library(database);
  // Parents come before the rows that refer to them, and ids are fixed so tests can name them.
  // Search keys are written by hand; SQL strings have no backslash escapes, so char(10) makes the
  // line breaks, giving song 1 the lines alpha, a and a.mp3.
  exec(connection, R"sql(
    INSERT INTO folders (id, name, path) VALUES (1, 'm', '/m'), (2, 'sub', '/m/sub'),
                                                (3, 'empty', '/empty');
    INSERT INTO albums (id, name, group_key, artist) VALUES (1, 'A', 'g', 'Band'),
      (2, 'Lonely', 'g', NULL), (3, 'Bare', 'g', NULL);
    INSERT INTO songs (id, title, album_id, folder_id, file_path, path_key, filename, duration,
                       lyrics, search_key, tags_read_at, missing_since, file_mtime, file_size)
      VALUES (1, 'Alpha', 1, 1, '/m/a.mp3', '/m/a.mp3', 'a.mp3', 61.5, 'la',
              'alpha' || char(10) || 'a' || char(10) || 'a.mp3', 1, NULL, 10, 100),
             (2, 'Beta', 1, 1, '/m/b.mp3', '/m/b.mp3', 'b.mp3', 62, NULL, 'beta', 1, NULL, 11, 101),
             (3, NULL, 2, 2, '/m/sub/c.mp3', '/m/sub/c.mp3', 'c.mp3', 63, NULL, 'c.mp3', 1, 50,
              NULL, NULL),
             (4, NULL, NULL, 2, '/m/sub/d.mp3', '/m/sub/d.mp3', 'd.mp3', 64, NULL, 'd.mp3', NULL,
              NULL, NULL, NULL);
    INSERT INTO playlists (id, name, color) VALUES (1, 'Zoë', '#111'), (2, 'zoe', '#222'),
                                                   (3, 'Alpha', '#333');
    INSERT INTO playlist_songs VALUES (1, 1, 0, 0), (1, 3, 1, 0);
    INSERT INTO covers VALUES ('h1', '#abcdef', 10, 10);
    INSERT INTO watched_roots (path) VALUES ('/m');
    INSERT INTO excluded_paths VALUES ('/m/sub/skip.mp3', '/m/sub/skip.mp3'), ('/x', '/x');
  )sql");
}

} // namespace tembro_library::store_test
