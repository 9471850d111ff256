/*
 * Moves a playback session between its JSON file, the Session record and the PlayQueue. Loading
 * lays the file's members over the JSON of a default Session, with read_session judging each step,
 * and then sanitizes the result; saving turns the record into text and hands it to a JsonSaver.
 * from_session and write_session copy the lists and flags between Session and PlayQueue, and
 * neither carries position_sec across.
 */
#include <tembro_core/settings/session.hpp>

#include <cmath>
#include <unordered_set>
#include <utility>

#include "settings/json_file.hpp"
#include <tembro_core/queue/random_seed.hpp>
#include <tembro_core/settings/json.hpp>
#include <tembro_core/settings/json_saver.hpp>

namespace tembro_core::settings {
namespace {

using json::Json;
using json::ReadResult;
using queue::SongRef;

// One bad reference fails the whole list, so on loading that key returns to its default while the
// other keys survive.
ReadResult<std::vector<SongRef>> read_refs(const Json& value) {
  if (!value.is_array()) return tl::unexpected(json::invalid_type(value, "a sequence"));
  std::vector<SongRef> refs;
  refs.reserve(value.size());
  for (const Json& item : value) {
    auto ref = SongRef::from_json(item);
    if (!ref) return tl::unexpected(std::move(ref.error()));
    refs.push_back(std::move(*ref));
  }
  return refs;
}

ReadResult<Repeat> read_repeat(const Json& value) {
  static constexpr std::string_view kNames[] = {"off", "one"};
  if (!value.is_string()) return tl::unexpected(json::invalid_type(value, "a string"));
  const auto& text = value.get_ref<const std::string&>();
  if (text == kNames[0]) return Repeat::Off;
  if (text == kNames[1]) return Repeat::One;
  return tl::unexpected(json::unknown_variant(text, kNames));
}

// Keys other than the seven are skipped; a missing key keeps its default.
ReadResult<Session> read_session(const Json& object) {
  // Stops at the first bad member. apply_members calls this after each member it adds, so a
  // failure is the fault of the one just added.
  if (!object.is_object()) return tl::unexpected(json::invalid_type(object, "struct Session"));
  Session session;
  for (auto member = object.begin(); member != object.end(); ++member) {
    const std::string& key = member.key();
    const Json& value = member.value();
    std::string error;
    if (key == "current") {
      if (value.is_null()) {
        session.current.reset();
      } else if (auto ref = SongRef::from_json(value)) {
        session.current = std::move(*ref);
      } else {
        error = std::move(ref.error());
      }
    } else if (key == "positionSec") {
      if (auto position = json::read_f64(value)) {
        session.position_sec = *position;
      } else {
        error = std::move(position.error());
      }
    } else if (key == "original" || key == "history" || key == "queue") {
      auto& list = key == "original"  ? session.original
                   : key == "history" ? session.history
                                      : session.queue;
      if (auto refs = read_refs(value)) {
        list = std::move(*refs);
      } else {
        error = std::move(refs.error());
      }
    } else if (key == "shuffle") {
      if (auto on = json::read_bool(value)) {
        session.shuffle = *on;
      } else {
        error = std::move(on.error());
      }
    } else if (key == "repeat") {
      if (auto repeat = read_repeat(value)) {
        session.repeat = *repeat;
      } else {
        error = std::move(repeat.error());
      }
    }
    // An empty error means the member was read or skipped, so a reader that fails has to supply a
    // message.
    if (!error.empty()) return tl::unexpected(std::move(error));
  }
  return session;
}

Json refs_json(const std::vector<SongRef>& refs) {
  Json array = Json::array();
  for (const SongRef& ref : refs)
    array.push_back(ref.to_json<Json>());
  return array;
}

// The keys must match those in read_session, which skips an unknown key silently: a name changed
// on one side only would lose its value on the next load.
Json session_json(const Session& session) {
  Json object = Json::object();
  object["current"] = session.current ? session.current->to_json<Json>() : Json(nullptr);
  object["positionSec"] = session.position_sec;
  object["original"] = refs_json(session.original);
  object["history"] = refs_json(session.history);
  object["queue"] = refs_json(session.queue);
  object["shuffle"] = session.shuffle;
  object["repeat"] = session.repeat == Repeat::One ? "one" : "off";
  return object;
}

// Keeps the first occurrence of each reference not yet in seen, adding it.
void keep_first(std::vector<SongRef>& refs, std::unordered_set<SongRef>& seen) {
  std::vector<SongRef> kept;
  kept.reserve(refs.size());
  for (SongRef& ref : refs) {
    // insert copies the reference into seen, so moving it into kept afterwards leaves the set
    // intact.
    if (seen.insert(ref).second) kept.push_back(std::move(ref));
  }
  refs = std::move(kept);
}

} // namespace

Session Session::load(const std::filesystem::path& path) {
  std::optional<Json> file = detail::read_object_file(path, json::kDefaultMaxDepth);
  if (!file) return Session{};
  auto record = detail::apply_members(session_json(Session{}), *file, read_session);
  Session session = record ? std::move(*record) : Session{};
  // Reading checks types only; the rules that tie fields together are enforced here, after all
  // members are in place.
  session.sanitize();
  return session;
}

void Session::sanitize() {
  // -0 is not negative and stays as it is.
  if (!std::isfinite(position_sec) || position_sec < 0.0 || !current) position_sec = 0.0;
  // Shuffle and repeat-one exclude each other; when both are set, shuffle wins.
  if (shuffle && repeat == Repeat::One) repeat = Repeat::Off;

  // One set runs through current, queue and history in that order, so a reference stays only in
  // the first of them that holds it. With current A, queue A B B and history B C, the queue
  // becomes B and the history C.
  std::unordered_set<SongRef> seen;
  if (current) seen.insert(*current);
  keep_first(queue, seen);
  keep_first(history, seen);

  // original may share references with the other lists; it only loses its own repeats.
  std::unordered_set<SongRef> in_original;
  keep_first(original, in_original);
}

tl::expected<std::string, std::string> Session::file_text() const {
  return json::dump_pretty(session_json(*this));
}

void Session::save(JsonSaver* saver) const {
  if (!saver) return;
  auto text = file_text();
  if (!text) {
    TEMBRO_LOG_WARN(detail::kLogTarget, "serialize JSON: {}", text.error());
    return;
  }
  saver->send(std::move(*text));
}

} // namespace tembro_core::settings

namespace tembro_core::queue {

PlayQueue from_session(const settings::Session& session) {
  // The session is const, so the cleaning runs on a copy. The position is not copied because
  // PlayQueue takes nothing from it here.
  settings::Session scratch;
  scratch.current = session.current;
  scratch.original = session.original;
  scratch.history = session.history;
  scratch.queue = session.queue;
  scratch.shuffle = session.shuffle;
  scratch.repeat = session.repeat;
  scratch.sanitize();

  PlayQueue queue;
  queue.original = std::move(scratch.original);
  queue.history = std::move(scratch.history);
  queue.upcoming = std::move(scratch.queue);
  queue.current = std::move(scratch.current);
  queue.shuffle = scratch.shuffle;
  queue.repeat = scratch.repeat == settings::Repeat::One;
  // The generator state is not part of the session file, so each restored queue starts from a new
  // seed.
  queue.rng = random_seed();
  return queue;
}

// Overwrites everything but position_sec, which keeps the value the caller left in it.
void write_session(const PlayQueue& queue, settings::Session& session) {
  session.current = queue.current;
  session.original = queue.original;
  session.history = queue.history;
  session.queue = queue.upcoming;
  session.shuffle = queue.shuffle;
  session.repeat = queue.repeat ? settings::Repeat::One : settings::Repeat::Off;
}

} // namespace tembro_core::queue
