/*
 * Turns a start's paths, working folder and pip flag into one line of JSON and back. fit_budget
 * picks the paths that fit the line limit, to_json checks and writes the text, and read_message
 * parses a received line into the same structure. Failures come back as InstanceError values,
 * whose kind the callers branch on.
 */
#include <tembro/instance/message.hpp>

#include <cstring>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include <base/utf8.hpp>

namespace tembro::instance {
namespace {

using nlohmann::json;

// Used for bad texts on both the writing and the reading side.
InstanceError invalid(std::string text) {
  return {ErrorKind::InvalidData, std::move(text)};
}

// The JSON string form of a UTF-8 text, quotes and escapes included.
std::string json_string(const std::string& text) {
  return json(text).dump(-1, ' ', false, json::error_handler_t::strict);
}

// Builds the text by hand so that the fields keep this order; the library's default object would
// sort them by name. One path with pip set gives {"paths":["a.ogg"],"cwd":"/m","pip":true}. The
// texts must be valid UTF-8, because the strict dump throws on others.
std::string write_line(const std::vector<std::string>& paths, const std::string& cwd, bool pip) {
  std::string out = "{\"paths\":[";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) out += ',';
    out += json_string(paths[i]);
  }
  out += "],\"cwd\":";
  out += json_string(cwd);
  // Written only when true; a reader takes a missing field as the default.
  if (pip) out += ",\"pip\":true";
  out += '}';
  return out;
}

// One item that is not a string refuses the whole message. An empty array is accepted.
tl::expected<std::vector<std::string>, InstanceError> read_paths(const json& value) {
  if (!value.is_array())
    return tl::unexpected(invalid("invalid type: \"paths\" must be an array of strings"));
  std::vector<std::string> paths;
  for (const json& item : value) {
    if (!item.is_string())
      return tl::unexpected(invalid("invalid type: \"paths\" must be an array of strings"));
    paths.push_back(item.get<std::string>());
  }
  return paths;
}

// A null pointer stands for an absent field. A JSON null is present, so "pip":null is refused by
// its type.
tl::expected<ForwardMessage, InstanceError> from_values(const json* paths, const json* cwd,
                                                        const json* pip) {
  if (paths == nullptr) return tl::unexpected(invalid("missing field \"paths\""));
  if (cwd == nullptr) return tl::unexpected(invalid("missing field \"cwd\""));
  ForwardMessage message;
  auto read = read_paths(*paths);
  if (!read) return tl::unexpected(read.error());
  message.paths = std::move(*read);
  if (!cwd->is_string()) return tl::unexpected(invalid("invalid type: \"cwd\" must be a string"));
  message.cwd = cwd->get<std::string>();
  if (pip != nullptr) {
    if (!pip->is_boolean())
      return tl::unexpected(invalid("invalid type: \"pip\" must be true or false"));
    message.pip = pip->get<bool>();
  }
  return message;
}

} // namespace

// Sorts system errors into the kinds that acquire_or_forward decides by; the text stays the
// system's own.
InstanceError InstanceError::from_errno(int code) {
  ErrorKind kind = ErrorKind::Other;
  switch (code) {
  // A missing socket file and one that nobody listens on mean the same to a client: no one serves.
  case ENOENT:
  case ECONNREFUSED:
    kind = ErrorKind::NotFound;
    break;
  case EACCES:
  case EPERM:
    kind = ErrorKind::PermissionDenied;
    break;
  case EADDRINUSE:
    kind = ErrorKind::AddressInUse;
    break;
  case ETIMEDOUT:
  // A recv that runs into the socket's read timeout reports EAGAIN.
  case EAGAIN:
    kind = ErrorKind::TimedOut;
    break;
  default:
    break;
  }
  return {kind, std::strerror(code)};
}

// Checks all texts before writing, as the strict dump in write_line would throw instead of
// returning an error.
tl::expected<std::string, InstanceError> ForwardMessage::to_json() const {
  for (const std::string& path : paths) {
    if (!base::utf8::is_valid(path)) return tl::unexpected(invalid("path is not valid UTF-8"));
  }
  if (!base::utf8::is_valid(cwd))
    return tl::unexpected(invalid("working directory is not valid UTF-8"));
  return write_line(paths, cwd, pip);
}

// Keeps valid paths in their order until the line is full. An invalid one is passed over, but the
// first that does not fit ends the list, even if a shorter one follows.
std::vector<std::string> fit_budget(const std::vector<std::string>& candidates,
                                    const std::string& cwd, bool pip) {
  // An invalid folder is measured as empty to keep json_string from throwing; to_json reports it
  // afterwards.
  const std::string safe_cwd = base::utf8::is_valid(cwd) ? cwd : std::string();
  // The 1 is the newline. For the folder "/a" without pip the empty message has 23 bytes, so the
  // count starts at 24; the path "x.ogg" adds 7 with its quotes and 1 for a separator, giving 32.
  std::size_t count = write_line({}, safe_cwd, pip).size() + 1;
  std::vector<std::string> kept;
  for (const std::string& candidate : candidates) {
    if (!base::utf8::is_valid(candidate)) continue;
    // One separator per argument: the count holds one more than the array needs.
    count += json_string(candidate).size() + 1;
    if (count > kLineLimit) break;
    kept.push_back(candidate);
  }
  return kept;
}

// Accepts an object with named fields or an array with the same values by position. Unknown fields
// are ignored, but a repeated name is refused at any depth.
tl::expected<ForwardMessage, InstanceError> read_message(std::string_view line) {
  // Keys seen so far in each open object, innermost last.
  std::vector<std::set<std::string>> open_objects;
  std::optional<std::string> duplicate;
  // The parser would quietly keep one of two equal keys, so the names are watched while it reads.
  // Each object has its own set: {"a":{"x":1},"x":2} repeats nothing.
  const json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
    case json::parse_event_t::object_start:
      open_objects.emplace_back();
      break;
    case json::parse_event_t::object_end:
      if (!open_objects.empty()) open_objects.pop_back();
      break;
    case json::parse_event_t::key:
      // insert reports false for a name already in the set. The first repeat is kept for the error
      // text.
      if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second &&
          !duplicate) {
        duplicate = parsed.get<std::string>();
      }
      break;
    default:
      break;
    }
    // True keeps the value; the callback only watches, and a repeat is reported after the parse.
    return true;
  };
  json value;
  try {
    // The line's newline is allowed as white space; other text after the value is an error.
    value = json::parse(line, watch);
  } catch (const json::exception& e) {
    return tl::unexpected(invalid(e.what()));
  }
  if (duplicate) return tl::unexpected(invalid("duplicate field \"" + *duplicate + "\""));
  if (value.is_object()) {
    // The pointers lead into value, which outlives the call that copies from them.
    auto find = [&](const char* key) -> const json* {
      auto it = value.find(key);
      return it == value.end() ? nullptr : &*it;
    };
    return from_values(find("paths"), find("cwd"), find("pip"));
  }
  if (value.is_array()) {
    // The form is [paths, cwd] or [paths, cwd, pip], such as [["a.ogg"],"/m",true].
    if (value.size() < 2 || value.size() > 3)
      return tl::unexpected(invalid("invalid length: expected an array of 2 or 3 values"));
    return from_values(&value[0], &value[1], value.size() == 3 ? &value[2] : nullptr);
  }
  return tl::unexpected(invalid("invalid type: expected a message object"));
}

} // namespace tembro::instance
