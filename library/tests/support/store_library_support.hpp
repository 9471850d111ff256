// Helpers of the library handle's tests: waiting for replies and states with a deadline,
// and a library started over a file in a temporary folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>

#include <tembro_library/actor/library.hpp>

#include "store_test_support.hpp"

namespace tembro_library::store_test {

// Far longer than any request takes; only a hung thread reaches it.
inline constexpr std::chrono::seconds kPatience{20};

// The reply, or a test failure (thrown) when none came in time.
template <class T> LibraryResult<T> receive(actor::Reply<T> reply) {
  auto value = reply.recv_timeout(kPatience);
  if (value) return std::move(*value);
  if (value.error() == base::RecvTimeoutError::Closed)
    return tl::unexpected(LibraryError::closed());
  throw std::runtime_error("no reply in time");
}

// Receives and expects success.
template <class T> T receive_ok(actor::Reply<T> reply) {
  LibraryResult<T> result = receive(std::move(reply));
  if (!result) throw std::runtime_error("request failed: " + result.error().message());
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Waits until the library's state is not Opening; answers it.
actor::OpenState settled_state(const actor::Library& library);
// Waits until the state is of kind; false when it did not come in time.
bool wait_for_state(const std::shared_ptr<actor::SharedOpenState>& state,
                    actor::OpenState::Kind kind);

// The next event, or nullopt when none came in time.
std::optional<actor::LibraryEvent> next_event(base::Receiver<actor::LibraryEvent>& events);

// The next event that is not the open's Ready. The writer publishes Ready before it
// broadcasts it, so a subscriber that joins right after the library reads as open may
// still get that broadcast; every later writer request runs after it.
std::optional<actor::LibraryEvent>
next_event_after_open(base::Receiver<actor::LibraryEvent>& events);

// A library over dir/library.db (no earlier database, no cover sink).
actor::Library open_test_library(const std::filesystem::path& database,
                                 std::optional<std::filesystem::path> legacy = std::nullopt,
                                 std::unique_ptr<covers::CoverSink> sink = nullptr);

} // namespace tembro_library::store_test

namespace tembro_library::store_test {

// A small library written straight into a file, for the request tests:
//   folders 1 "/m", 2 "/m/sub", 3 "/empty" (no songs)
//   albums  1 "A" (songs 1 and 2), 2 "Lonely" (song 3, missing), 3 "Bare" (no songs)
//   songs   1 "/m/a.mp3" "Alpha", lyrics "la", read; 2 "/m/b.mp3" "Beta", read;
//           3 "/m/sub/c.mp3", missing since 50, read; 4 "/m/sub/d.mp3", never read
//   playlists 1 "Zoë" (songs 1 and 3), 2 "zoe", 3 "Alpha"
//   covers "h1"; root "/m"; exclusions "/m/sub/skip.mp3" and "/x"
void seed_small_library(const std::filesystem::path& database);

} // namespace tembro_library::store_test
