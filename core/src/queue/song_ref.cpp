#include <tembro_core/queue/song_ref.hpp>

#include <tembro_core/paths/paths.hpp>

#include <cstring>

namespace tembro_core::queue {
namespace {

// FNV-1a: the references hashed here are chosen by the user, not by an attacker.
class Fnv1a {
 public:
  void bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
      state_ ^= p[i];
      state_ *= 0x100000001b3ULL;
    }
  }
  void byte(unsigned char b) { bytes(&b, 1); }
  std::uint64_t finish() const { return state_; }

 private:
  std::uint64_t state_ = 0xcbf29ce484222325ULL;
};

} // namespace

std::optional<std::int64_t> SongRef::library_id() const {
  if (const auto* library = std::get_if<Library>(&value_)) return library->id;
  return std::nullopt;
}

const std::filesystem::path* SongRef::external_path() const {
  if (const auto* external = std::get_if<External>(&value_)) return &external->path;
  return nullptr;
}

std::string SongRef::external_key() const {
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
  Fnv1a hasher;
  if (const auto* library = std::get_if<Library>(&value_)) {
    hasher.byte(0);
    unsigned char id[8];
    std::memcpy(id, &library->id, sizeof id);
    hasher.bytes(id, sizeof id);
  } else {
    hasher.byte(1);
    std::string key = external_key();
    hasher.bytes(key.data(), key.size());
    hasher.byte(0xFF);
  }
  return hasher.finish();
}

} // namespace tembro_core::queue
