// A FLAC source read with libFLAC itself, for the WAV and FLAC writers.
//
// libFLAC decodes FLAC about twice as fast as FFmpeg, and it hands out the integers the
// file holds: the writers of WAV and FLAC take those as they are, so that a lossless copy
// does no float round trip at all. Anything it does not take on (other widths, a clip
// outside the stream) gives no reader, and a decoding error fails the read: the caller
// then reads the source again with ClipReader. Owned by the export thread of one job.
#pragma once

#include <tembro_audio/export/pcm.hpp>
#include <tembro_audio/export/source_damage.hpp>

#include <FLAC/stream_decoder.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace tembro_audio::export_::pcm {

class FlacFileReader {
 public:
  // None when libFLAC cannot read the stream's header, the stream is not 16- or 24-bit,
  // or the clip starts outside it.
  static std::unique_ptr<FlacFileReader> open(const std::filesystem::path& source, double start,
                                              double end);

  // The next block (whole frames, at least one) as one plane of integers per channel, at
  // the stream's own width; as ClipReader::next_block otherwise. On Step::End the planes
  // are of no use. A failure means the general reader should try.
  [[nodiscard]] ExportResult<ClipReader::Step>
  next_planes(std::vector<std::vector<std::int32_t>>& planes);

  std::uint64_t channels() const { return channels_; }
  std::uint32_t sample_rate() const { return rate_; }
  std::optional<std::uint32_t> bits_per_sample() const { return bits_; }
  SampleWidth width() const { return bits_ == 24 ? SampleWidth::Bits24 : SampleWidth::Bits16; }
  float fraction_done() const;
  // Any decoding error fails the read, so the only damage seen here is a stream that
  // ends before the sample count its STREAMINFO states.
  std::optional<SourceDamage> damage() const { return damage_of(extent()); }
  // The frames read and the clip, damaged or not.
  SourceDamage extent() const;

  FlacFileReader(const FlacFileReader&) = delete;
  FlacFileReader& operator=(const FlacFileReader&) = delete;

 private:
  struct DecoderDeleter {
    void operator()(FLAC__StreamDecoder* d) const { FLAC__stream_decoder_delete(d); }
  };

  FlacFileReader();
  // Decodes frames until one is pending, or the stream ends (false then).
  [[nodiscard]] ExportResult<bool> fill();
  // How many frames of the pending ones the clip takes; counts them off.
  std::uint64_t take(std::uint64_t pending);

  static void on_metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block,
                          void* data);
  static FLAC__StreamDecoderWriteStatus on_write(const FLAC__StreamDecoder*,
                                                 const FLAC__Frame* frame,
                                                 const FLAC__int32* const buffer[], void* data);
  static void on_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data);

  std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder_;
  std::vector<std::vector<std::int32_t>> pending_planes_; // one per channel
  std::uint64_t pending_frames_ = 0;
  bool failed_ = false;
  std::uint32_t rate_ = 0;
  std::uint32_t channels_ = 0;
  std::uint32_t bits_ = 0;
  std::uint64_t stream_frames_ = 0;
  std::uint64_t total_ = 0;
  std::uint64_t remaining_ = 0;
  std::uint64_t remaining_at_end_ = 0; // frames of the clip the stream did not have
};

} // namespace tembro_audio::export_::pcm
