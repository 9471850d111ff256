// The sample-rate conversion stage.
//
// A Resampler takes the decoded blocks of one source (its channel count and rate),
// remixes them to a target channel count and, when the rates differ, converts them to
// the target rate. Its output is aligned with the source's first frame, and a source of
// n frames flushed once yields exactly round(n x target / source) frames. The engine
// uses it toward the output device; the export toward its encoder's rate.
//
// A Resampler is tied to one (channel count, rate) pair of its source: a user that sees
// a block with another pair drains this one with Flush::Yes and makes a new one. Owned
// by one thread; not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <tembro_audio/audio_error.hpp>

namespace tembro_audio::decoder {

enum class Flush { No, Yes };

class Resampler {
 public:
  // Without a converter when the rates are equal (the stage only remixes). A zero rate
  // with a differing one, or a pair the converter cannot be built for, fails with
  // AudioError::UnsupportedFormat.
  [[nodiscard]] static AudioResult<Resampler> create(std::uint64_t source_channels,
                                                     std::uint32_t source_rate,
                                                     std::uint32_t target_rate,
                                                     std::uint16_t target_channels);

  Resampler(Resampler&&) noexcept;
  Resampler& operator=(Resampler&&) noexcept;
  ~Resampler();

  // Remixes one block (interleaved at source_channels()) and appends what can be
  // converted to `out`; without a converter the remixed block itself is appended.
  [[nodiscard]] AudioResult<void> push(std::span<const float> block, std::vector<float>& out);

  // Converts the queued input in whole chunks into `out`. With Flush::Yes the last
  // partial chunk is converted too and the output is cut (or filled with silence) to
  // the exact expected length; push() only after reset() from then on. Does nothing
  // without a converter. A converter failure gives AudioError::CorruptFile.
  [[nodiscard]] AudioResult<void> drain(std::vector<float>& out, Flush flush);

  // Forgets the queued input, the counts and the converter's history: the next output
  // starts afresh, aligned with the next input. Used at every seek and load.
  void reset();

  bool has_converter() const { return converter_ != nullptr; }
  std::uint64_t source_channels() const { return source_channels_; }
  std::uint32_t source_rate() const { return source_rate_; }
  std::uint32_t target_rate() const { return target_rate_; }
  std::uint16_t target_channels() const { return target_channels_; }
  std::uint64_t frames_in() const { return frames_in_; }
  std::uint64_t frames_out() const { return frames_out_; }

 private:
  struct ConverterDeleter {
    void operator()(void* converter) const;
  };
  using Converter = std::unique_ptr<void, ConverterDeleter>;

  Resampler(Converter converter, std::uint64_t source_channels, std::uint32_t source_rate,
            std::uint32_t target_rate, std::uint16_t target_channels);

  std::size_t channels() const;
  std::uint64_t expected_frames() const;
  void enqueue(std::span<const float> interleaved);
  [[nodiscard]] AudioResult<void> convert(std::size_t frames, std::vector<float>& out,
                                          Flush flush);
  void emit(std::size_t frames, std::vector<float>& out, Flush flush);

  // The converter reads and writes one buffer per channel: it would split and join
  // interleaved frames itself, at a cost larger than doing it here in one pass each way.
  std::vector<std::vector<float>> queue_; // remixed input waiting, one plane per channel
  std::size_t queue_offset_ = 0;          // frames of each plane already converted
  std::vector<float> remixed_;            // one block remixed, before it is split
  std::vector<std::vector<float>> scratch_; // one converter call's output, per channel
  std::size_t scratch_frames_ = 0;
  Converter converter_;
  std::uint64_t source_channels_;
  std::uint32_t source_rate_;
  std::uint32_t target_rate_;
  std::uint16_t target_channels_;
  std::uint64_t frames_in_ = 0;
  std::uint64_t frames_out_ = 0;
  bool flushed_ = false;
};

} // namespace tembro_audio::decoder
