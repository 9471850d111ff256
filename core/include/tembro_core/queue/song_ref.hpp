// A reference to a song to play: a library song by its row id, or an audio file outside
// the library by its path. The play queue and the session are lists of these.
//
// Two external references are equal when their path keys are equal, and the hash
// follows the same rule, so a path written with a trailing "/" names the same song.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>
#include <tembro_core/paths/paths.hpp>
#include <tl/expected.hpp>

namespace tembro_core::queue {

class SongRef {
 public:
  struct Library {
    std::int64_t id;
  };
  struct External {
    std::filesystem::path path;
  };

  SongRef() : value_(Library{0}) {}
  SongRef(Library library) : value_(library) {}
  SongRef(External external) : value_(std::move(external)) {}
  static SongRef library(std::int64_t id) { return SongRef(Library{id}); }
  static SongRef external(std::filesystem::path path) { return SongRef(External{std::move(path)}); }

  const std::variant<Library, External>& value() const { return value_; }
  bool is_library() const { return std::holds_alternative<Library>(value_); }
  std::optional<std::int64_t> library_id() const;
  const std::filesystem::path* external_path() const; // null for a library reference

  // Library ids compare as numbers, external paths by path key; the two kinds never match.
  friend bool operator==(const SongRef& a, const SongRef& b);
  // Consistent with ==: the kind as one byte, then the id's 8 bytes or the path key's
  // bytes followed by 0xFF.
  std::uint64_t hash() const;

  // {"library": id} or {"external": "path text"} (ill-formed path bytes become U+FFFD).
  template <class Json = nlohmann::ordered_json> Json to_json() const;

  // Accepts exactly the two shapes to_json writes: one member, "library" with an integer
  // in the signed 64-bit range, or "external" with a string.
  template <class Json> static tl::expected<SongRef, std::string> from_json(const Json& json);

 private:
  std::string external_key() const;

  std::variant<Library, External> value_;
};

template <class Json> Json SongRef::to_json() const {
  Json json = Json::object();
  if (const auto* library = std::get_if<Library>(&value_)) {
    json["library"] = library->id;
  } else {
    json["external"] = paths::path_text(std::get<External>(value_).path);
  }
  return json;
}

template <class Json> tl::expected<SongRef, std::string> SongRef::from_json(const Json& json) {
  if (!json.is_object() || json.size() != 1) {
    return tl::unexpected(std::string(
        "song reference must be an object with one member, \"library\" or \"external\""));
  }
  auto member = json.begin();
  if (member.key() == "library") {
    const Json& id = member.value();
    // An unsigned number here is one above the signed range, which the parser keeps apart.
    bool in_range = id.is_number_integer() &&
                    (!id.is_number_unsigned() ||
                     id.template get<std::uint64_t>() <=
                         static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    if (!in_range) {
      return tl::unexpected(std::string("\"library\" must be a signed 64-bit integer"));
    }
    return SongRef::library(id.template get<std::int64_t>());
  }
  if (member.key() == "external") {
    if (!member.value().is_string()) {
      return tl::unexpected(std::string("\"external\" must be a string"));
    }
    return SongRef::external(std::filesystem::path(member.value().template get<std::string>()));
  }
  return tl::unexpected("unknown song reference kind \"" + member.key() + "\"");
}

} // namespace tembro_core::queue

template <> struct std::hash<tembro_core::queue::SongRef> {
  std::size_t operator()(const tembro_core::queue::SongRef& ref) const {
    return static_cast<std::size_t>(ref.hash());
  }
};
