// Sections: errors; hashing and decoding; the pixel steps; the cache files; the store;
// the player's embedded cover; the cover sink.
#include <tembro_library/covers/cover_store.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>

#include <fmt/format.h>

#include <base/file.hpp>
#include <base/image/decode.hpp>
#include <base/image/jpeg.hpp>
#include <base/image/resize.hpp>
#include <tembro_core/logging/log.hpp>

#include "covers/scale.hpp"

namespace tembro_library::covers {
namespace {

using base::image::Image;
using base::image::PixelFormat;

constexpr std::string_view kTarget = "tembro_library::covers";
constexpr base::image::DecodeLimits kDecodeLimits{16384, 16384, 201'326'592};

// One per file written in this process, so that temporary names never collide.
std::atomic<std::uint64_t> g_temporary_counter{0};

// x rounded to the nearest integer, halves away from zero.
double nearest(double x) {
  return std::round(x);
}

bool is_nonempty_regular_file(const std::filesystem::path& path) {
  struct ::stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0;
}

// width × height fitted within side × side; the same when it fits.
std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t side) {
  const std::uint32_t larger = std::max(width, height);
  if (larger <= side) return {width, height};
  return {
      static_cast<std::uint32_t>(std::max<std::uint64_t>(1, std::uint64_t{side} * width / larger)),
      static_cast<std::uint32_t>(
          std::max<std::uint64_t>(1, std::uint64_t{side} * height / larger))};
}

std::pair<std::uint32_t, std::uint32_t> fitted_size(const Image& picture, std::uint32_t side) {
  return fitted_size(picture.width, picture.height, side);
}

// picture fitted within side × side into out; the picture itself when it fits already.
const Image& fit_into(const Image& picture, std::uint32_t side, Scaler& scaler, Image& out) {
  const auto [width, height] = fitted_size(picture, side);
  if (width == picture.width && height == picture.height) return picture;
  if (!scaler.scale(picture, width, height, out)) {
    // Sizes the scaler refuses are far outside what covers have; the exact filter copes.
    out = base::image::resample(picture, width, height, base::image::Filter::CatmullRom);
  }
  return out;
}

Image fit_rgb_or_rgba(const Image& picture, std::uint32_t side) {
  Scaler scaler;
  Image out;
  const Image& fitted = fit_into(picture, side, scaler, out);
  return &fitted == &picture ? picture : std::move(out);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Errors

CoverError CoverError::empty() {
  return CoverError(CoverErrorKind::Empty);
}

CoverError CoverError::too_large(std::uint64_t bytes) {
  CoverError e(CoverErrorKind::TooLarge);
  e.bytes_ = bytes;
  return e;
}

CoverError CoverError::image(base::image::ImageError error) {
  CoverError e(CoverErrorKind::Image);
  e.image_error_ = std::move(error);
  return e;
}

CoverError CoverError::panicked() {
  return CoverError(CoverErrorKind::Panicked);
}

CoverError CoverError::write(std::filesystem::path path, std::error_code source) {
  CoverError e(CoverErrorKind::Write);
  e.path_ = std::move(path);
  e.io_error_ = source;
  return e;
}

std::string CoverError::message() const {
  switch (kind_) {
  case CoverErrorKind::Empty:
    return "cover image is empty";
  case CoverErrorKind::TooLarge:
    return fmt::format("cover image is {} bytes, over the limit", bytes_);
  case CoverErrorKind::Image:
    return fmt::format("cannot process cover image: {}", source_text());
  case CoverErrorKind::Panicked:
    return "cover decoder panicked";
  case CoverErrorKind::Write:
    return fmt::format("cannot write cover file {}: {}", path_.string(), source_text());
  }
  return {};
}

std::string CoverError::source_text() const {
  switch (kind_) {
  case CoverErrorKind::Image:
    return image_error_ ? image_error_->message() : std::string();
  case CoverErrorKind::Write:
    return io_error_.message();
  case CoverErrorKind::Empty:
  case CoverErrorKind::TooLarge:
  case CoverErrorKind::Panicked:
    return {};
  }
  return {};
}

// ---------------------------------------------------------------------------------------
// Hashing and decoding

std::string content_hash(std::span<const std::uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // SHA-256 of memory cannot fail short of the library being unusable.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    std::abort();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

tl::expected<Image, base::image::ImageError> decode_picture(std::span<const std::uint8_t> bytes) {
  return base::image::decode(bytes, kDecodeLimits);
}

// ---------------------------------------------------------------------------------------
// The pixel steps

std::pair<std::uint32_t, std::uint32_t> working_size(std::uint32_t width, std::uint32_t height,
                                                     std::uint32_t side) {
  if (std::max(width, height) <= side) return {width, height};
  const double ratio = std::min(double(side) / width, double(side) / height);
  return {static_cast<std::uint32_t>(std::max(1.0, nearest(width * ratio))),
          static_cast<std::uint32_t>(std::max(1.0, nearest(height * ratio)))};
}

Image reduce_to_working_size(const Image& picture, std::uint32_t side) {
  if (std::max(picture.width, picture.height) <= side) return picture;
  const auto [width, height] = working_size(picture.width, picture.height, side);
  return base::image::box_reduce(picture, width, height);
}

Image fit_within(const Image& picture, std::uint32_t side) {
  return fit_rgb_or_rgba(picture, side);
}

std::string accent_color_of(const Image& picture) {
  const Image small =
      base::image::to_rgba8(base::image::resample(picture, 32, 32, base::image::Filter::Triangle));
  std::uint64_t a_sum = 0, r_sum = 0, g_sum = 0, b_sum = 0;
  for (std::size_t i = 0; i + 3 < small.pixels.size(); i += 4) {
    const std::uint64_t a = small.pixels[i + 3];
    a_sum += a;
    r_sum += small.pixels[i] * a;
    g_sum += small.pixels[i + 1] * a;
    b_sum += small.pixels[i + 2] * a;
  }
  double r = 0, g = 0, b = 0;
  if (a_sum != 0) {
    r = nearest(double(r_sum) / double(a_sum));
    g = nearest(double(g_sum) / double(a_sum));
    b = nearest(double(b_sum) / double(a_sum));
  }
  const double luma = (299 * r + 587 * g + 114 * b) / 1000;
  const double scale = luma > 120 ? 120 / luma : 1.0;
  auto channel = [scale](double c) {
    return static_cast<unsigned>(std::clamp(nearest(c * scale), 0.0, 255.0));
  };
  return fmt::format("#{:02x}{:02x}{:02x}", channel(r), channel(g), channel(b));
}

Image flatten(const Image& picture) {
  if (!base::image::has_alpha(picture.format)) return base::image::to_rgb8(picture);
  const Image rgba = base::image::to_rgba8(picture);
  Image rgb = Image::blank(rgba.width, rgba.height, PixelFormat::Rgb8);
  for (std::size_t i = 0, o = 0; i < rgba.pixels.size(); i += 4, o += 3) {
    const unsigned a = rgba.pixels[i + 3];
    for (int c = 0; c < 3; ++c)
      rgb.pixels[o + c] = static_cast<std::uint8_t>((rgba.pixels[i + c] * a + 127) / 255);
  }
  return rgb;
}

// ---------------------------------------------------------------------------------------
// The cache files

namespace {

std::error_code last_error() {
  return {errno, std::system_category()};
}

// bytes into target through temporary: written, flushed to the disk and renamed into
// place; the temporary goes when a step fails. The folder's entry is made lasting by the
// caller's sync of the folder, one for every file it places.
tl::expected<void, std::error_code> place_file(const std::filesystem::path& target,
                                               const std::filesystem::path& temporary,
                                               std::string_view bytes) {
  const auto fail = [&](std::error_code error) -> tl::expected<void, std::error_code> {
    ::unlink(temporary.c_str());
    return tl::unexpected(error);
  };
  base::UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) return tl::unexpected(last_error());
  if (auto written = base::write_all(fd.get(), bytes); !written) return fail(written.error());
  if (::fsync(fd.get()) != 0) return fail(last_error());
  if (auto closed = fd.close(); !closed) return fail(closed.error());
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(last_error());
  return {};
}

// The file target's encoding of picture, added to files, unless target is in place
// already.
template <typename Picture>
tl::expected<void, CoverError> encode_missing(const std::filesystem::path& target,
                                              const Picture& picture, CoverFiles& files) {
  if (is_nonempty_regular_file(target)) return {};
  auto encoded = base::image::encode_jpeg(picture, base::image::JpegOptions{85});
  if (!encoded) return tl::unexpected(CoverError::image(std::move(encoded.error())));
  files.files.push_back(CoverFiles::File{target, std::move(*encoded)});
  return {};
}

// A folder that cannot be synced only weakens the guarantee that the renames survive a
// power loss; the files' contents are on the disk already, so it is not a failure.
void sync_folder(const std::filesystem::path& folder) {
  (void)base::sync_directory(folder);
}

} // namespace

tl::expected<void, CoverError> place(const CoverFiles& files) {
  std::optional<CoverError> failure;
  std::vector<std::filesystem::path> folders;
  for (const CoverFiles::File& file : files.files) {
    // "<hash>_512.jpg" is written as "<hash>_512.<pid>.<n>.tmp" beside it.
    std::filesystem::path temporary = file.target;
    temporary.replace_extension(
        fmt::format("{}.{}.tmp", ::getpid(), g_temporary_counter.fetch_add(1)));
    const std::string_view bytes(reinterpret_cast<const char*>(file.bytes.data()),
                                 file.bytes.size());
    auto written = place_file(file.target, temporary, bytes);
    if (written) {
      std::filesystem::path folder = file.target.parent_path();
      if (std::find(folders.begin(), folders.end(), folder) == folders.end())
        folders.push_back(std::move(folder));
      continue;
    }
    // Another thread or process may have stored the same picture meanwhile.
    if (is_nonempty_regular_file(file.target)) continue;
    failure = CoverError::write(file.target, written.error());
    break;
  }
  // Both files of a picture are placed before their folder is synced once for the two:
  // each sync holds the folder while it reaches the disk, and the workers beside this
  // one wait to create and rename their own files there.
  for (const std::filesystem::path& folder : folders)
    sync_folder(folder);
  if (failure) return tl::unexpected(std::move(*failure));
  return {};
}

tl::expected<void, CoverError> write_jpeg_file(const std::filesystem::path& target,
                                               const Image& rgb) {
  CoverFiles files;
  if (auto encoded = encode_missing(target, rgb, files); !encoded) return encoded;
  return place(files);
}

bool cover_files_exist(const std::filesystem::path& covers_dir, std::string_view hash) {
  const auto small = cover_file_path(covers_dir, hash, CoverSize::Small);
  const auto large = cover_file_path(covers_dir, hash, CoverSize::Large);
  return small && large && is_nonempty_regular_file(*small) && is_nonempty_regular_file(*large);
}

// ---------------------------------------------------------------------------------------
// The store

namespace {

using base::image::YCbCrPlanes;

// Each plane of source scaled to width × height into out, or copied when it has that
// size already. False when the scaler refuses a size.
bool fit_planes(const YCbCrPlanes& source, std::uint32_t width, std::uint32_t height, Scaler& luma,
                Scaler& chroma, YCbCrPlanes& out) {
  out.resize(width, height);
  for (int c = 0; c < 3; ++c) {
    const std::uint32_t source_width = source.widths[c];
    const std::uint32_t source_height = source.heights[c];
    const std::uint8_t* from = source.planes[c].data();
    std::uint8_t* to = out.planes[c].data();
    if (source_width == width && source_height == height) {
      std::copy_n(from, std::size_t{width} * height, to);
      continue;
    }
    // Chroma planes of the luma's size share its scaler; subsampled ones have their own.
    const bool luma_sized = source_width == source.widths[0] && source_height == source.heights[0];
    Scaler& scaler = luma_sized ? luma : chroma;
    if (!scaler.scale_plane(from, source_width, source_height, to, width, height)) return false;
  }
  return true;
}

bool is_full_size(const YCbCrPlanes& planes) {
  for (int c = 0; c < 3; ++c) {
    if (planes.widths[c] != planes.width || planes.heights[c] != planes.height) return false;
  }
  return true;
}

// A YCbCr JPEG, through its own planes: the Catmull-Rom filter is linear, so it scales the planes
// to what it gives the RGB picture converted to them, while the conversions there and back, the
// chroma's enlargement to full size and the encoder's own conversion are left out. Nothing when the
// picture is not such a JPEG or a scaler refuses its sizes; the store then takes the RGB way.
std::optional<tl::expected<PreparedCover, CoverError>>
store_planes(const std::filesystem::path& covers_dir, std::span<const std::uint8_t> picture,
             CoverInfo& info, CoverScratch& scratch) {
  // The fast inverse transform saves up to a sixth of the decode; its samples, half a
  // level off on average, are scaled and encoded again at quality 85, which rounds by more.
  // Halved by the decoder while it stays at least the working size: its other reductions
  // cost more than the full decode, and a picture halved down to the large file's size
  // keeps too little of the Catmull-Rom filter's sharpness.
  auto decoded_size = base::image::decode_jpeg_planes(
      picture, kDecodeLimits, scratch.decoded_planes, kWorkingSide, base::image::InverseDct::Fast);
  if (!decoded_size) return tl::unexpected(CoverError::image(std::move(decoded_size.error())));
  if (!*decoded_size) return std::nullopt;
  YCbCrPlanes& decoded = scratch.decoded_planes;
  info.width = (*decoded_size)->width;
  info.height = (*decoded_size)->height;
  // A large picture, already halved by the decoder towards the working size, is brought
  // to it by the box reduction plane by plane; a subsampled chroma plane within the
  // working size spans the same picture and is left for the scaling to 512.
  const auto [working_width, working_height] =
      working_size(info.width.value(), info.height.value(), kWorkingSide);
  if (decoded.width != working_width || decoded.height != working_height) {
    for (int c = 0; c < 3; ++c) {
      if (c > 0 && std::max(decoded.widths[c], decoded.heights[c]) <= kWorkingSide) continue;
      Image plane{decoded.widths[c], decoded.heights[c], PixelFormat::Gray8,
                  std::move(decoded.planes[c])};
      // A chroma plane keeps a side that is within the working size already (4:2:2).
      Image reduced = base::image::box_reduce(plane, std::min(working_width, plane.width),
                                              std::min(working_height, plane.height));
      decoded.widths[c] = reduced.width;
      decoded.heights[c] = reduced.height;
      reduced.pixels.resize(reduced.pixels.size() + base::image::kPlanePadding);
      decoded.planes[c] = std::move(reduced.pixels);
    }
    decoded.width = working_width;
    decoded.height = working_height;
  }

  const auto [large_width, large_height] = fitted_size(decoded.width, decoded.height, 512);
  const bool keep_decoded =
      large_width == decoded.width && large_height == decoded.height && is_full_size(decoded);
  if (!keep_decoded &&
      !fit_planes(decoded, large_width, large_height, scratch.scaler(CoverSize::Large),
                  scratch.chroma_scaler(), scratch.large_planes))
    return std::nullopt;
  const YCbCrPlanes& large_planes = keep_decoded ? decoded : scratch.large_planes;
  const auto [small_width, small_height] = fitted_size(large_width, large_height, 256);
  const bool keep_large = small_width == large_width && small_height == large_height;
  if (!keep_large) {
    Scaler& small_scaler = scratch.scaler(CoverSize::Small);
    if (!fit_planes(large_planes, small_width, small_height, small_scaler, small_scaler,
                    scratch.small_planes))
      return std::nullopt;
  }
  const YCbCrPlanes& small_planes = keep_large ? large_planes : scratch.small_planes;
  // The accent of an opaque picture comes from its small scaling, as on the RGB way.
  if (auto rgb = base::image::rgb_from_planes(small_planes, scratch.small); !rgb)
    return tl::unexpected(CoverError::image(std::move(rgb.error())));
  info.accent_color = accent_color_of(scratch.small);

  PreparedCover prepared{std::move(info), {}};
  const std::filesystem::path large =
      *cover_file_path(covers_dir, prepared.info.hash, CoverSize::Large);
  const std::filesystem::path small =
      *cover_file_path(covers_dir, prepared.info.hash, CoverSize::Small);
  if (is_nonempty_regular_file(large) && is_nonempty_regular_file(small)) return prepared;
  std::error_code error;
  std::filesystem::create_directories(covers_dir, error);
  if (error) return tl::unexpected(CoverError::write(covers_dir, error));
  auto encoded = encode_missing(large, large_planes, prepared.files);
  if (encoded) encoded = encode_missing(small, small_planes, prepared.files);
  if (!encoded) return tl::unexpected(std::move(encoded.error()));
  return prepared;
}

tl::expected<PreparedCover, CoverError> prepare_unguarded(const std::filesystem::path& covers_dir,
                                                    std::span<const std::uint8_t> picture,
                                                    const std::string* known_hash,
                                                    CoverScratch& scratch) {
  if (picture.empty()) return tl::unexpected(CoverError::empty());
  if (picture.size() > kMaxCoverInput) return tl::unexpected(CoverError::too_large(picture.size()));
  CoverInfo info;
  info.hash = known_hash ? *known_hash : content_hash(picture);
  if (auto stored = store_planes(covers_dir, picture, info, scratch)) return std::move(*stored);
  // A large JPEG comes out of the decoder already reduced towards the working size, which
  // the box reduction then reaches as it would from the full picture.
  auto full_size = base::image::decode_into(picture, kDecodeLimits, scratch.decoded, kWorkingSide);
  if (!full_size) return tl::unexpected(CoverError::image(std::move(full_size.error())));
  const Image& decoded = scratch.decoded;
  info.width = full_size->width;
  info.height = full_size->height;
  // Each step reads the one before in place when it would only copy it.
  const auto [working_width, working_height] =
      working_size(full_size->width, full_size->height, kWorkingSide);
  const bool reduce = decoded.width != working_width || decoded.height != working_height;
  if (reduce) scratch.working = base::image::box_reduce(decoded, working_width, working_height);
  const Image& working = reduce ? scratch.working : decoded;
  // The large file's picture: flattened onto black, fitted within 512.
  const Image* large_picture = nullptr;
  const auto fit_large = [&]() -> const Image& {
    const bool opaque_rgb = working.format == PixelFormat::Rgb8;
    if (!opaque_rgb) scratch.flat = flatten(working);
    const Image& flat = opaque_rgb ? working : scratch.flat;
    return fit_into(flat, 512, scratch.scaler(CoverSize::Large), scratch.large);
  };
  // An opaque picture's accent comes from its small scaling, which keeps its mean colour
  // in a sixteenth of the pixels and is made anyway when the files are written; one with
  // alpha needs the alpha the flattening takes away.
  const Image* small_picture = nullptr;
  const auto fit_small = [&]() -> const Image& {
    if (!large_picture) large_picture = &fit_large();
    return fit_into(*large_picture, 256, scratch.scaler(CoverSize::Small), scratch.small);
  };
  if (base::image::has_alpha(working.format)) {
    info.accent_color = accent_color_of(working);
  } else {
    small_picture = &fit_small();
    info.accent_color = accent_color_of(*small_picture);
  }

  // The hash is content_hash's (or the caller's copy of it), so both paths exist.
  PreparedCover prepared{std::move(info), {}};
  const std::filesystem::path large =
      *cover_file_path(covers_dir, prepared.info.hash, CoverSize::Large);
  const std::filesystem::path small =
      *cover_file_path(covers_dir, prepared.info.hash, CoverSize::Small);
  if (is_nonempty_regular_file(large) && is_nonempty_regular_file(small)) return prepared;

  if (!small_picture) small_picture = &fit_small();
  std::error_code error;
  std::filesystem::create_directories(covers_dir, error);
  if (error) return tl::unexpected(CoverError::write(covers_dir, error));
  auto encoded = encode_missing(large, *large_picture, prepared.files);
  if (encoded) encoded = encode_missing(small, *small_picture, prepared.files);
  if (!encoded) return tl::unexpected(std::move(encoded.error()));
  return prepared;
}

} // namespace

CoverScratch::CoverScratch() = default;
CoverScratch::~CoverScratch() = default;

Scaler& CoverScratch::chroma_scaler() {
  if (!chroma_scaler_) chroma_scaler_ = std::make_unique<Scaler>();
  return *chroma_scaler_;
}

Scaler& CoverScratch::scaler(CoverSize size) {
  std::unique_ptr<Scaler>& scaler = size == CoverSize::Large ? large_scaler_ : small_scaler_;
  if (!scaler) scaler = std::make_unique<Scaler>();
  return *scaler;
}

tl::expected<CoverInfo, CoverError> store(const std::filesystem::path& covers_dir,
                                          std::span<const std::uint8_t> picture) {
  CoverScratch scratch;
  return store(covers_dir, picture, nullptr, scratch);
}

tl::expected<PreparedCover, CoverError> prepare(const std::filesystem::path& covers_dir,
                                                std::span<const std::uint8_t> picture,
                                                const std::string* hash, CoverScratch& scratch) {
  try {
    return prepare_unguarded(covers_dir, picture, hash, scratch);
  } catch (...) {
    return tl::unexpected(CoverError::panicked());
  }
}

tl::expected<CoverInfo, CoverError> store(const std::filesystem::path& covers_dir,
                                          std::span<const std::uint8_t> picture,
                                          const std::string* hash, CoverScratch& scratch) {
  auto prepared = prepare(covers_dir, picture, hash, scratch);
  if (!prepared) return tl::unexpected(std::move(prepared.error()));
  try {
    if (auto placed = place(prepared->files); !placed)
      return tl::unexpected(std::move(placed.error()));
  } catch (...) {
    return tl::unexpected(CoverError::panicked());
  }
  return std::move(prepared->info);
}

// ---------------------------------------------------------------------------------------
// The player's embedded cover

std::optional<RgbaPicture> embedded_cover(std::span<const std::uint8_t> picture,
                                          std::uint32_t max_side) {
  try {
    auto decoded = decode_picture(picture);
    if (!decoded) {
      TEMBRO_LOG_DEBUG(kTarget, "embedded cover: {}", decoded.error().message());
      return std::nullopt;
    }
    Image rgba = base::image::to_rgba8(reduce_to_working_size(*decoded));
    rgba = fit_rgb_or_rgba(rgba, max_side);
    return RgbaPicture{std::move(rgba.pixels), rgba.width, rgba.height};
  } catch (...) {
    return std::nullopt;
  }
}

// ---------------------------------------------------------------------------------------
// Temporaries a crash left

std::size_t sweep_temporaries(const std::filesystem::path& covers_dir, int own_pid) {
  std::error_code error;
  std::filesystem::directory_iterator it(covers_dir, error);
  if (error) return 0;
  std::size_t removed = 0;
  const std::string own = "." + std::to_string(own_pid) + ".";
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string name = it->path().filename().string();
    // "<hash>_<size>.<pid>.<n>.tmp": the hash part names the picture, so nothing else in
    // the folder matches.
    const std::size_t underscore = name.find('_');
    if (underscore == std::string::npos || !is_cover_hash(name.substr(0, underscore)) ||
        !name.ends_with(".tmp"))
      continue;
    const std::string middle = name.substr(underscore);
    // Our own process may be writing it right now.
    if (middle.find(own) != std::string::npos) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  if (removed > 0)
    TEMBRO_LOG_INFO(kTarget, "removed {} cover temporaries an interrupted run left", removed);
  return removed;
}

// ---------------------------------------------------------------------------------------
// The cover sink

namespace {

class CacheSink final : public CoverSink {
 public:
  explicit CacheSink(std::filesystem::path covers_dir) : covers_dir_(std::move(covers_dir)) {}

  tl::expected<CoverInfo, CoverSinkError> store(std::span<const std::uint8_t> picture) override {
    auto stored = covers::store(covers_dir_, picture);
    if (!stored) return tl::unexpected(CoverSinkError{stored.error().message(), {}});
    return std::move(*stored);
  }

  void sweep_stale_temporaries() override { (void)sweep_temporaries(covers_dir_, ::getpid()); }

 private:
  std::filesystem::path covers_dir_;
};

} // namespace

std::unique_ptr<CoverSink> make_cover_sink(std::filesystem::path covers_dir) {
  return std::make_unique<CacheSink>(std::move(covers_dir));
}

} // namespace tembro_library::covers
