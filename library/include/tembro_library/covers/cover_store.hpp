// The cover cache: picture bytes become two JPEG files in the covers folder, named by the
// SHA-256 of the bytes, and the facts the library records about the picture (hash,
// accent colour, pixel size). Also decodes an embedded picture for the player directly.
//
// The module keeps no state but one process-wide counter for temporary file names; every
// function may run on any thread, several at once, also for the same picture. A store
// whose files already exist writes nothing and returns the same record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include <base/image/image.hpp>
#include <base/image/jpeg.hpp>
#include <tembro_library/covers/cover_sink.hpp>

namespace tembro_library::covers {

// Largest input a store accepts.
inline constexpr std::uint64_t kMaxCoverInput = 67'108'864;
// Side of the first, fast reduction; every later step works on at most this many pixels.
inline constexpr std::uint32_t kWorkingSide = 1024;

enum class CoverErrorKind : std::uint8_t { Empty, TooLarge, Image, Panicked, Write };

class CoverError {
 public:
  // "cover image is empty"
  static CoverError empty();
  // "cover image is {bytes} bytes, over the limit"
  static CoverError too_large(std::uint64_t bytes);
  // "cannot process cover image: {image error}"; from the decoder or the encoder.
  static CoverError image(base::image::ImageError error);
  // "cover decoder panicked"
  static CoverError panicked();
  // "cannot write cover file {path}: {error}"; path is the folder or the file.
  static CoverError write(std::filesystem::path path, std::error_code source);

  CoverErrorKind kind() const { return kind_; }
  // The display text.
  std::string message() const;
  // The cause: the image error's text for Image, the system error's for Write; empty else.
  std::string source_text() const;
  std::uint64_t bytes() const { return bytes_; }
  const std::filesystem::path& path() const { return path_; }
  const std::error_code& io_error() const { return io_error_; }
  const std::optional<base::image::ImageError>& image_error() const { return image_error_; }

 private:
  explicit CoverError(CoverErrorKind kind) : kind_(kind) {}
  CoverErrorKind kind_;
  std::uint64_t bytes_ = 0;
  std::filesystem::path path_;
  std::error_code io_error_;
  std::optional<base::image::ImageError> image_error_;
};

class Scaler; // covers/scale.hpp

// Buffers and scaler state one thread keeps from one picture to the next, so that a
// run of pictures does not map and clear fresh memory for every step. Each cache size
// has a scaler of its own: a scaler set up for one pair of sizes is kept only while
// those sizes come again, and setting one up costs more than a small scaling.
class CoverScratch {
 public:
  CoverScratch();
  CoverScratch(const CoverScratch&) = delete;
  CoverScratch& operator=(const CoverScratch&) = delete;
  ~CoverScratch();

  Scaler& scaler(CoverSize size);
  // The large file's chroma planes, when the picture's are of another size than its luma.
  Scaler& chroma_scaler();
  base::image::Image decoded;
  base::image::Image working;
  base::image::Image flat;
  base::image::Image large;
  base::image::Image small;
  // A JPEG's way through the store: its own planes, scaled and encoded as they are.
  base::image::YCbCrPlanes decoded_planes;
  base::image::YCbCrPlanes large_planes;
  base::image::YCbCrPlanes small_planes;

 private:
  std::unique_ptr<Scaler> large_scaler_;
  std::unique_ptr<Scaler> small_scaler_;
  std::unique_ptr<Scaler> chroma_scaler_;
};

// The whole pipeline: checks, hash, decode, reduction to 1024, the 512 scaling (onto
// black) and the accent colour, of the 256 scaling for an opaque picture and of the 1024
// one for a picture with alpha, and, unless both files exist, the two files.
// width and height of the result are the picture's own size, before any scaling. Logs
// nothing; a fault inside becomes Panicked.
[[nodiscard]] tl::expected<CoverInfo, CoverError> store(const std::filesystem::path& covers_dir,
                                                        std::span<const std::uint8_t> picture);
// The same with the caller's buffers and, when the caller has it, the picture's hash.
[[nodiscard]] tl::expected<CoverInfo, CoverError> store(const std::filesystem::path& covers_dir,
                                                        std::span<const std::uint8_t> picture,
                                                        const std::string* hash,
                                                        CoverScratch& scratch);

// The store in two steps, for a caller that keeps the computing apart from the wait for
// the disk: prepare() does all of store() but write the files, and gives their encoded
// bytes (none for a file already in place); place() writes them, each through a
// temporary flushed to the disk and renamed, then syncs their folder once.
struct CoverFiles {
  struct File {
    std::filesystem::path target;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<File> files;
};
struct PreparedCover {
  CoverInfo info;
  CoverFiles files;
};
[[nodiscard]] tl::expected<PreparedCover, CoverError>
prepare(const std::filesystem::path& covers_dir, std::span<const std::uint8_t> picture,
        const std::string* hash, CoverScratch& scratch);
[[nodiscard]] tl::expected<void, CoverError> place(const CoverFiles& files);

// True when both cache files of the hash are regular files (not folders, not links) of
// non-zero length. Any error while looking counts as absent.
// Removes the temporaries "<hash>_<size>.<pid>.<n>.tmp" that a run other than the
// process own_pid left in covers_dir (a crash between writing and renaming one); gives
// how many went. A folder that cannot be read removes nothing.
std::size_t sweep_temporaries(const std::filesystem::path& covers_dir, int own_pid);

[[nodiscard]] bool cover_files_exist(const std::filesystem::path& covers_dir,
                                     std::string_view hash);

struct RgbaPicture {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The picture as 8-bit RGBA, fitted within max_side (the player passes 512); nothing is
// written. None when it cannot be decoded (one debug line) or when processing faults.
[[nodiscard]] std::optional<RgbaPicture> embedded_cover(std::span<const std::uint8_t> picture,
                                                        std::uint32_t max_side);

// The steps of the pipeline, for the indexer (which hashes before it decides to store)
// and for tests.

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
[[nodiscard]] std::string content_hash(std::span<const std::uint8_t> bytes);
// Recognised by content; at most 16384 pixels a side and 192 MiB of decoder memory.
[[nodiscard]] tl::expected<base::image::Image, base::image::ImageError>
decode_picture(std::span<const std::uint8_t> bytes);
// The size of a width × height picture fitted within side × side, keeping the aspect
// ratio (rounded to the nearest pixel, at least 1); its own when it fits.
[[nodiscard]] std::pair<std::uint32_t, std::uint32_t>
working_size(std::uint32_t width, std::uint32_t height, std::uint32_t side = kWorkingSide);
// Fitted within side × side by the fast box reduction, keeping the aspect ratio; a picture
// that fits is returned as it is.
[[nodiscard]] base::image::Image reduce_to_working_size(const base::image::Image& picture,
                                                        std::uint32_t side = kWorkingSide);
// Fitted within side × side with the Catmull-Rom filter (the cubic with B = 0,
// C = 0.5, within a level or two of the exact convolution); never enlarged.
[[nodiscard]] base::image::Image fit_within(const base::image::Image& picture, std::uint32_t side);
// "#rrggbb": the alpha-weighted mean colour of a 32 × 32 triangle-filtered copy, darkened
// to a luma of at most 120.
[[nodiscard]] std::string accent_color_of(const base::image::Image& picture);
// RGB with alpha composited onto black.
[[nodiscard]] base::image::Image flatten(const base::image::Image& picture);
// Encodes and writes one cache file through a temporary sibling; an existing non-empty
// target is left alone, and losing a race to another writer of the same file succeeds.
[[nodiscard]] tl::expected<void, CoverError> write_jpeg_file(const std::filesystem::path& target,
                                                             const base::image::Image& rgb);

} // namespace tembro_library::covers
