/*
 * Gives a song one identity, either a library id or an external file path. Equality and hashing
 * both use external_key() for files, so references that compare equal also hash alike, as
 * unordered containers require.
 */
#include <tembro_core/queue/song_ref.hpp>

#include <base/hash.hpp>
#include <tembro_core/paths/paths.hpp>

#include <cstring>

namespace tembro_core::queue {

std::optional<std::int64_t> SongRef::library_id() const {
  if (const auto* library = std::get_if<Library>(&value_)) return library->id;
  return std::nullopt;
}

const std::filesystem::path* SongRef::external_path() const {
  if (const auto* external = std::get_if<External>(&value_)) return &external->path;
  return nullptr;
}

std::string SongRef::external_key() const {
  // Requires an external reference: std::get throws on a library one. The key is built anew on
  // each call, so comparing or hashing files allocates strings.
  return paths::path_key(paths::path_text(std::get<External>(value_).path));
}

bool operator==(const SongRef& a, const SongRef& b) {
  if (a.value_.index() != b.value_.index()) return false;
  if (const auto* library = std::get_if<SongRef::Library>(&a.value_)) {
    return library->id == std::get<SongRef::Library>(b.value_).id;
  }
  return a.external_key() == b.external_key();
}

std::uint64_t SongRef::hash() const {
  // FNV-1a: the references hashed here are chosen by the user, not by an attacker.
  base::Fnv1a64 hasher;
  if (const auto* library = std::get_if<Library>(&value_)) {
    // The leading byte separates the two kinds of reference.
    hasher.byte(0);
    unsigned char id[8];
    std::memcpy(id, &library->id, sizeof id);
    hasher.bytes(id, sizeof id);
  } else {
    hasher.byte(1);
    std::string key = external_key();
    hasher.text(key);
    // 0xFF does not occur in UTF-8, so it marks the end of the key.
    hasher.byte(0xFF);
  }
  return hasher.value();
}

} // namespace tembro_core::queue
