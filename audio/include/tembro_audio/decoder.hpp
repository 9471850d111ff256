// The decoder: one audio file as blocks of interleaved 32-bit float samples.
//
// It opens MP3, FLAC, AAC and ALAC in MPEG-4, Vorbis and Opus in Ogg, and WAV, seeks to
// the exact frame, and reduces every failure to an AudioError kind; it logs nothing.
// Playback and the export's clip reader both use it. A Decoder holds its file open until
// it is dropped. Owned by one thread; not thread-safe, but separate decoders may run on
// separate threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <tembro_audio/audio_error.hpp>

namespace tembro_audio::decoder {

// What next_block() wrote into the caller's buffer: frames x channels samples,
// channel-interleaved, at sample_rate.
struct Block {
  std::uint64_t channels = 1;
  std::uint32_t sample_rate = 1;
};

class Decoder {
 public:
  [[nodiscard]] static AudioResult<Decoder> open(const std::filesystem::path& path);

  Decoder(Decoder&&) noexcept;
  Decoder& operator=(Decoder&&) noexcept;
  ~Decoder();

  // The next block replaces the buffer's content (its storage is reused). nullopt is the
  // end of the stream; on the end or a failure the buffer is left as it was. A format
  // change in the middle of a file shows as blocks with other channels or rate.
  [[nodiscard]] AudioResult<std::optional<Block>> next_block(std::vector<float>& buffer);

  // The width of the integers next_integer_block() gives: 16 or 24 for a stream of 16- or
  // 24-bit integer samples (PCM, FLAC, ALAC), none for any other.
  std::optional<std::uint32_t> integer_width() const;
  // next_block() for a stream with an integer_width(): the samples as the integers the
  // file holds, at that width, with no float in between. A frame of another format (a
  // change of format mid-stream) fails as CorruptFile.
  [[nodiscard]] AudioResult<std::optional<Block>>
  next_integer_block(std::vector<std::int32_t>& buffer);

  // Puts the stream at `seconds` (NaN, negative and infinite give 0): the next block
  // starts at that frame exactly. A position at or beyond the end succeeds, and the next
  // block reports the end. After the end was reached the file is opened again.
  [[nodiscard]] AudioResult<void> seek(double seconds);

  // Seconds; 0.0 when the file gives no length.
  double duration() const;
  // Whether duration() is the length the file's own headers state (a sample count, a
  // frame count, a data size), not a guess from the bit rate: only a stated length shows
  // that a file was cut short.
  bool duration_is_stated() const;
  // Damaged stretches got past since the file was opened: packets the codec refused
  // within its error budget, and a FLAC stream found without the header every FLAC file
  // begins with. A whole file gives 0.
  std::uint64_t damage_count() const;
  // The source's sample width when the codec reports one (16 or 24 for most lossless).
  std::optional<std::uint32_t> bits_per_sample() const;
  const std::filesystem::path& path() const;

 private:
  struct State;
  explicit Decoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

} // namespace tembro_audio::decoder
