// Picture bytes read on the UI framework's background executor.
//
// Three jobs turn a file into something the views or the library can use: the tags and
// embedded cover of a song outside the library (for the player), an image the user
// picked in the metadata editor's cover pane, and an image that is to become the cover
// of a song or group in the cover cache. Each blocks on disk, touches no entity and may
// run on any thread; the awaiting foreground task applies the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include <tembro_library/covers/cover_sink.hpp>
#include <tembro_library/tags/tag_error.hpp>
#include <tembro_library/tags/tag_record.hpp>
#include <ui/image.hpp>

namespace tembro::player {

// The side the embedded cover of a file outside the library is fitted within.
inline constexpr std::uint32_t kExternalCoverSide = 512;

struct ExternalFile {
  tembro_library::tags::TagRecord tags;
  // Fitted within 512 pixels, as BGRA; null when the file has no picture or it does not
  // decode.
  std::shared_ptr<const ui::RenderImage> cover;
};

// The file's tags and its embedded picture ready to draw. Fails only when the tags cannot
// be read; a picture that does not decode leaves the cover null.
[[nodiscard]] tl::expected<ExternalFile, tembro_library::tags::TagError>
read_external_file(const std::filesystem::path& file);

// RGBA pixels to BGRA in place: the first and third byte of every 4-byte pixel swap.
void rgba_to_bgra(std::span<std::uint8_t> pixels);

// Picture kinds by their first bytes; the values are the kinds' numbers.
enum class ImageKind : std::uint8_t { Png = 0, Jpeg = 1, WebP = 2, Gif = 3, Bmp = 5 };

// The kind base::image::sniff_format finds by signature (PNG, JPEG, GIF87a/89a, WebP,
// BMP); none for anything else. The file name never counts.
[[nodiscard]] std::optional<ImageKind> sniff_image_kind(std::span<const std::uint8_t> bytes);

// The largest picture the metadata editor's cover pane accepts: 32 MiB, exactly this size included.
inline constexpr std::size_t kMaxCoverBytes = 33'554'432;

enum class PickError { NotAnImage, TooLarge, CannotRead };

struct PickedImage {
  std::vector<std::uint8_t> bytes;
  ImageKind kind = ImageKind::Png;
};

// Reads at most the limit plus one byte, so a huge file is never taken into memory whole.
[[nodiscard]] tl::expected<PickedImage, PickError>
read_picked_image(const std::filesystem::path& file);

// Reads the file, at most the cover cache's input limit plus one byte, and stores it in
// the cover cache. The failure is the display text of the read or cover error.
[[nodiscard]] tl::expected<tembro_library::covers::CoverInfo, std::string>
store_cover_file(const std::filesystem::path& file, const std::filesystem::path& covers_dir);

} // namespace tembro::player
