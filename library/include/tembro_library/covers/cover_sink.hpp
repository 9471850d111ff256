// The cover sink: where the library hands pictures it wants kept in the cover cache.
//
// The library store only needs one operation of the cover cache: store these encoded
// picture bytes and tell me the row to write into the `covers` table. The import of the
// earlier version's database uses it, on the writer thread, to move that database's
// pictures into the cache. The cover cache implements the interface; tests use a fake.
//
// A sink is owned by the library's writer state and called from that one thread only.
// store() may throw (a decoder fault); callers catch and treat it as a failed picture.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <tl/expected.hpp>

namespace tembro_library::covers {

// One stored picture, as the `covers` table holds it.
struct CoverInfo {
  std::string hash;         // lower-case hexadecimal
  std::string accent_color; // colour text, for example "#3a5f8c"
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;

  friend bool operator==(const CoverInfo&, const CoverInfo&) = default;
};

// Why a picture was not stored: the cover cache's message and the chain of causes below
// it, outermost first ("cannot write cover file x: No space left on device").
struct CoverSinkError {
  std::string message;
  std::vector<std::string> causes;

  // The message followed by ": " and each cause.
  std::string full_text() const {
    std::string text = message;
    for (const std::string& cause : causes) {
      text += ": ";
      text += cause;
    }
    return text;
  }
};

class CoverSink {
 public:
  virtual ~CoverSink() = default;

  // Stores the encoded picture (any format the cover cache decodes) and answers the row
  // for the `covers` table, or why it could not.
  [[nodiscard]] virtual tl::expected<CoverInfo, CoverSinkError>
  store(std::span<const std::uint8_t> picture) = 0;

  // Removes the temporary files an interrupted run of the program left in the cache. The
  // library calls it once, when it opens.
  virtual void sweep_stale_temporaries() {}
};

// The sink over the cover cache in covers_dir. The cover cache provides it; the library's
// start-up is its only caller.
[[nodiscard]] std::unique_ptr<CoverSink> make_cover_sink(std::filesystem::path covers_dir);

enum class CoverSize { Small, Large };

// True for what content_hash makes: 64 lower-case hexadecimal digits.
inline bool is_cover_hash(std::string_view hash) {
  if (hash.size() != 64) return false;
  for (const char c : hash) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Where the cache keeps one size of a picture: "<hash>_256.jpg" or "<hash>_512.jpg" in the
// covers folder. Only builds the path; nullopt for a text that is not a cover hash, so
// that a damaged database cannot name a file outside the folder.
inline std::optional<std::filesystem::path> cover_file_path(const std::filesystem::path& covers_dir,
                                                            std::string_view hash, CoverSize size) {
  if (!is_cover_hash(hash)) return std::nullopt;
  const int pixels = size == CoverSize::Large ? 512 : 256;
  return covers_dir / fmt::format("{}_{}.jpg", hash, pixels);
}

} // namespace tembro_library::covers
