// Exports that need the decoded clip: the clip reader, the integer sample widths, and
// the WAV and FLAC writers.
//
// Everything here runs on the export thread of one job and owns what it touches; the
// only shared state is the job's ExportProgress (cancel flag read, progress raised).
// Writers fill the temporary file they are given and leave renaming or removing it to
// the job.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include <tembro_audio/decoder.hpp>
#include <tembro_audio/export/export_error.hpp>
#include <tembro_audio/export/source_damage.hpp>

namespace tembro_audio::export_ {
class ExportProgress;
}

namespace tembro_audio::export_::pcm {

// The integer width of WAV and FLAC output.
enum class SampleWidth : std::uint8_t { Bits16 = 16, Bits24 = 24 };

// 24 bits for a source known to have 17 bits or more per sample; 16 otherwise.
SampleWidth output_width(std::optional<std::uint32_t> source_bits);

// One float sample as an integer of the width: clamped to -1..1, scaled by 32768 or
// 8388608 (the decoders' own full scale, so that 16- and 24-bit sources come back exactly),
// rounded half away from zero and clamped to the width's codes; NaN gives 0.
std::int32_t quantise(float sample, SampleWidth width);
// quantise() over a run of samples, with the same results; written so that the compiler
// can keep it in vector registers.
void quantise_all(std::span<const float> samples, SampleWidth width, std::int32_t* out);
// The same for one channel of interleaved samples, into a plane of its own.
void quantise_channel(std::span<const float> interleaved, std::size_t channels, std::size_t channel,
                      SampleWidth width, std::int32_t* out);

// The decoded frames of one clip, as blocks of interleaved 32-bit floats. It hands out
// exactly round(rate x (end - start)) frames, or fewer when the source ends first.
class ClipReader {
 public:
  enum class Step { Block, End };
  // Integers: the WAV and FLAC writers take a source of 16- or 24-bit integers as the
  // integers it holds, when the decoder gives them.
  enum class Samples { Floats, Integers };

  // Opens the source, positions it at start and reads the first block. A source with no
  // frame at or after start gives ClipEmpty; decoder failures give CannotReadSource.
  [[nodiscard]] static ExportResult<ClipReader> open(const std::filesystem::path& source,
                                                     double start, double end,
                                                     Samples samples = Samples::Floats);

  // Set when opened for Samples::Integers and the source has them: next_integer_block()
  // is then the read to use, at this width. Otherwise next_block().
  std::optional<SampleWidth> integer_width() const { return integer_width_; }

  // Step::Block: `buffer` holds exactly the next block (whole frames, at least one).
  // Step::End: no more frames; the buffer's contents are then of no use.
  [[nodiscard]] ExportResult<Step> next_block(std::vector<float>& buffer);
  [[nodiscard]] ExportResult<Step> next_integer_block(std::vector<std::int32_t>& buffer);

  std::uint64_t channels() const { return channels_; }
  std::uint32_t sample_rate() const { return sample_rate_; }
  std::uint64_t total_frames() const { return total_frames_; }
  std::uint64_t remaining_frames() const { return remaining_frames_; }
  std::optional<std::uint32_t> bits_per_sample() const { return decoder_.bits_per_sample(); }

  // 1 - remaining / total, clamped to 0..1 (1 when the clip holds no frame).
  float fraction_done() const;

  // What was read so far: the frames handed out, the clip (no longer than the source's
  // stated length allows) and the damaged packets the decoder skipped.
  SourceDamage extent() const;
  // Once next_block() gave Step::End: extent() when it amounts to damage, else none.
  std::optional<SourceDamage> damage() const { return damage_of(extent()); }

 private:
  ClipReader(decoder::Decoder decoder, std::uint64_t channels, std::uint32_t sample_rate,
             std::uint64_t total_frames, double start);
  template <class Sample>
  [[nodiscard]] ExportResult<Step> next(std::vector<Sample>& buffer,
                                        std::optional<std::vector<Sample>>& pending);

  decoder::Decoder decoder_;
  std::optional<std::vector<float>> pending_;
  std::optional<std::vector<std::int32_t>> pending_integers_;
  std::optional<SampleWidth> integer_width_;
  std::uint64_t channels_;
  std::uint32_t sample_rate_;
  std::uint64_t total_frames_;
  std::uint64_t remaining_frames_;
  std::uint64_t handed_out_ = 0;
  bool ended_early_ = false; // the source ended before the clip did
  double start_;
};

// round(rate x seconds) as a frame count: negative and NaN give 0, too large saturates.
std::uint64_t clip_frames(std::uint32_t sample_rate, double seconds);

// The two size fields of a WAV header for a data chunk of data_bytes, or none when the
// file would not fit the 32-bit RIFF size. An odd data chunk is followed by a pad byte,
// which the RIFF size counts and the data size does not.
struct WavSizes {
  std::uint32_t riff;
  std::uint32_t data;
};
std::optional<WavSizes> wav_sizes(std::uint64_t data_bytes);

// The clip as a 16- or 24-bit PCM WAV file: a 44-byte header, the data, and the RIFF pad
// byte when the data's length is odd. No other chunk. A source of 16- or 24-bit integers
// is written as the integers it holds, any other quantised. The report carries the
// reader's damage.
[[nodiscard]] ExportResult<WriteReport> write_wav(const std::filesystem::path& source,
                                                  const std::filesystem::path& temporary,
                                                  double start, double end,
                                                  ExportProgress& progress);

// The clip as a FLAC stream with 4,096-frame blocks and STREAMINFO (with its MD5
// signature) as the only metadata block, written to the file as it is encoded. A FLAC
// source is read with libFLAC and its integers go to the encoder as they are, as do a
// WAV's; any other source is quantised. Progress rises to 0.95 at most; the job makes
// the last step. A source the FLAC reader stopped at for damage counts as damaged
// whatever the general decoder then makes of it.
[[nodiscard]] ExportResult<WriteReport> write_flac(const std::filesystem::path& source,
                                                   const std::filesystem::path& temporary,
                                                   double start, double end,
                                                   ExportProgress& progress);

} // namespace tembro_audio::export_::pcm
