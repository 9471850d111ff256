// The ten-band graphic equalizer of playback.
//
// One second-order filter per band and channel; the ten filters of a channel run in
// series (a low shelf at 31 Hz, peaking bands from 63 Hz to 8 kHz, a high shelf at
// 16 kHz). Gains glide toward their targets with a 10 ms time constant, recomputed every
// 32 frames, so a change is never heard as a jump. With every gain at 0 dB and the
// filters settled, the equalizer bypasses itself.
//
// Owned and used by one thread (the engine's); not thread-safe. It knows nothing of
// presets or of the bass boost: the player folds those into the ten gains.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tembro_audio::dsp {

inline constexpr std::size_t kBandCount = 10;

// Centre (or corner) frequencies in processing order.
inline constexpr std::array<double, kBandCount> kBandFrequencies = {31,   63,   125,  250,  500,
                                                                    1000, 2000, 4000, 8000, 16000};

// Coefficients of one band, normalised so that a0 = 1.
struct Biquad {
  double b0 = 1.0;
  double b1 = 0.0;
  double b2 = 0.0;
  double a1 = 0.0;
  double a2 = 0.0;

  // The coefficients of band `band` for gain `gain_db` at `sample_rate`; the identity when
  // the band lies at or above half the sample rate, when the rate is 0, or at 0 dB.
  static Biquad for_band(std::size_t band, double gain_db, std::uint32_t sample_rate);
};

class Equalizer {
 public:
  // Flat: all gains 0 dB, identity filters, zeroed history.
  Equalizer(std::size_t channels, std::uint32_t sample_rate);

  // New target gains in dB, band order as above; each clamped to -10..10, NaN or an
  // infinity taken as 0. The gains in effect glide there during process().
  void set(const std::array<float, kBandCount>& gains_db);

  // Jumps: zeroes the history, applies the targets at once and recomputes every filter.
  void reset();

  // Filters interleaved samples in place. A trailing partial frame is left unchanged.
  void process(std::span<float> samples);

  // For a new device format: resizes the per-channel history (new channels start
  // zeroed, surplus ones are dropped) and stores the rate. Call reset() afterwards.
  void configure(std::size_t channels, std::uint32_t sample_rate);

  std::size_t channels() const { return channels_; }
  std::uint32_t sample_rate() const { return sample_rate_; }
  bool flat() const { return flat_; }
  const std::array<double, kBandCount>& current_gains() const { return current_gains_; }
  const std::array<double, kBandCount>& target_gains() const { return target_gains_; }
  const std::array<Biquad, kBandCount>& filters() const { return filters_; }

 private:
  // x1, x2 (last two inputs) and y1, y2 (last two outputs) of one band on one channel.
  struct BandState {
    double x1 = 0.0;
    double x2 = 0.0;
    double y1 = 0.0;
    double y2 = 0.0;
  };
  using ChannelState = std::array<BandState, kBandCount>;

  void glide(std::size_t frames);
  bool filter_block(std::span<float> samples);
  void filter_frames(float* samples, std::size_t frames, std::size_t filtered_channels);
  void flush_denormals();
  bool settled() const;
  void clear_history();

  std::vector<ChannelState> states_;
  std::vector<double> work_;  // one chunk in f64 while it is filtered
  std::vector<float> input_;  // a block's input while it is filtered side by side
  std::vector<ChannelState> saved_states_; // the history before a block, to run it again
  std::vector<double> lone_;               // a channel without a partner, while filtered
  std::size_t channels_;
  std::array<double, kBandCount> target_gains_{};
  std::array<double, kBandCount> current_gains_{};
  std::array<Biquad, kBandCount> filters_{};
  std::uint32_t sample_rate_;
  bool flat_ = true;
};

} // namespace tembro_audio::dsp
