// The equalizer's bands on a pair of channels over a whole block, as a wavefront.
//
// In series, each band's output waits on its own previous output, and the next band waits
// on it: one band at a time leaves the core idle for most of each sample. Here band b
// works on frame t - 2 b at step t, so every band of the chain has its input from an
// earlier step and all of them run side by side, two channels to a band. Each sample still
// sees exactly the operations, in the same order, of the band-by-band pass, so the
// result is the same to the bit (band_output below is the one formula of both).
//
// Only what a chunk's end leaves in the history can be flushed when the block goes chunk
// by chunk (an output of frame 30 or 31 of every 32, and the block's last two), so only
// those outputs are looked at for values below the floor, where the block's steps are
// lined up with the chunks; the ramps and the steps between them look at every output.
//
// A lane is one band on one channel. A vector holds W bands of both channels: lane
// 2 j + c is band k W + j, channel c, of vector k. The caller gives coefficients and
// history per lane, in that order, for the n filtering bands (padded with identity bands
// to a whole vector).
#pragma once

#include <cstddef>
#include <cstring>
#include <limits>
#include <utility>

// Every helper below is inlined into an entry compiled for its vector width, so no
// vector crosses a call: the note on passing wide vectors by value does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tembro_audio::dsp::wavefront {

inline constexpr std::size_t kMaxBands = 10;
inline constexpr std::size_t kLanes = 2 * kMaxBands;

// Coefficients and history of every lane, as the caller lays them out.
struct Lanes {
  double b0[kLanes];
  double b1[kLanes];
  double b2[kLanes];
  double a1[kLanes];
  double a2[kLanes];
  double x1[kLanes];
  double x2[kLanes];
  double y1[kLanes];
  double y2[kLanes];
};

using V2 = double __attribute__((vector_size(16)));
using V4 = double __attribute__((vector_size(32)));
using M2 = long long __attribute__((vector_size(16)));
using M4 = long long __attribute__((vector_size(32)));

// Whether the processor has the wide vectors and fused multiply-adds: the equalizer then
// filters with the fused form of a band everywhere (the wide wavefront, its chunks and a
// channel without a partner), else with the plain one everywhere, so that how it splits
// the work never changes the result.
inline bool fused() {
  static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return supported;
}

// c + a b, c - a b and a b - c into c, each rounded once. Only reached where fused()
// holds; in assembly, since the helpers are inlined into lambdas that carry no target of
// their own.
template <class T> [[gnu::always_inline]] inline void fused_add(T& c, const T& a, const T& b) {
  if constexpr (sizeof(T) == sizeof(double)) {
    asm("vfmadd231sd %2, %1, %0" : "+x"(c) : "x"(a), "xm"(b));
  } else {
    asm("vfmadd231pd %2, %1, %0" : "+x"(c) : "x"(a), "xm"(b));
  }
}
template <class T> [[gnu::always_inline]] inline void fused_sub(T& c, const T& a, const T& b) {
  if constexpr (sizeof(T) == sizeof(double)) {
    asm("vfnmadd231sd %2, %1, %0" : "+x"(c) : "x"(a), "xm"(b));
  } else {
    asm("vfnmadd231pd %2, %1, %0" : "+x"(c) : "x"(a), "xm"(b));
  }
}
template <class T>
[[gnu::always_inline]] inline void fused_product_less(T& c, const T& a, const T& b) {
  if constexpr (sizeof(T) == sizeof(double)) {
    asm("vfmsub231sd %2, %1, %0" : "+x"(c) : "x"(a), "xm"(b));
  } else {
    asm("vfmsub231pd %2, %1, %0" : "+x"(c) : "x"(a), "xm"(b));
  }
}

// One band on one sample, direct form I, for a double or a vector of them. The plain form
// takes the terms in order, the last output last: it alone waits for the previous sample.
// The fused one starts from the oldest terms, so that the input (from another band's
// step) and the last output come in last, each one fused step from the result.
// The result goes to y: no vector is returned by value.
template <bool Fused, class T>
[[gnu::always_inline]] inline void band_output(T& y, const T& b0, const T& b1, const T& b2,
                                               const T& a1, const T& a2, const T& x, const T& x1,
                                               const T& x2, const T& y1, const T& y2) {
  if constexpr (Fused) {
    y = a2 * y2;
    fused_product_less(y, x2, b2);
    fused_add(y, x1, b1);
    fused_add(y, x, b0);
    fused_sub(y, y1, a1);
  } else {
    y = (b0 * x + b1 * x1 + b2 * x2 - a2 * y2) - a1 * y1;
  }
}

template <class V> struct Traits;
template <> struct Traits<V2> {
  using Mask = M2;
  static constexpr std::size_t kBands = 1;
};
template <> struct Traits<V4> {
  using Mask = M4;
  static constexpr std::size_t kBands = 2;
};

// The chunk length of the equalizer: its history is flushed at every chunk's end.
inline constexpr std::size_t kChunkFrames = 32;

// Runs `Bands` filtering bands over `frames` frames of two channels: floats in at `in`
// (frame f at in[f * in_stride], its partner next to it), floats out likewise at `out`.
// Updates the lanes' history and returns the smallest magnitude among the outputs it
// looked at (lanes of padding excluded): every output a chunk's end leaves in a band's
// history is among them, with others besides.
template <class V, bool Fused, std::size_t Bands>
[[gnu::always_inline]] inline double run(const float* in, std::size_t in_stride, float* out,
                                         std::size_t out_stride, std::size_t frames,
                                         Lanes& lanes) {
  using Mask = typename Traits<V>::Mask;
  constexpr std::size_t W = Traits<V>::kBands;
  constexpr std::size_t kWidth = 2 * W;
  constexpr std::size_t K = (Bands + W - 1) / W;
  constexpr std::size_t kLast = (Bands - 1) / W;           // the vector of the last band
  constexpr std::size_t kLastLane = 2 * ((Bands - 1) % W); // its left lane there
  constexpr bool kPadded = Bands % W != 0;
  // Band b takes frame t - kSkew b at step t: its input left the band before it two
  // steps earlier, so that band's whole latency is hidden behind one step of other work.
  constexpr std::size_t kSkew = 2;
  constexpr std::size_t kLag = kSkew * (Bands - 1); // steps from the first band to the last
  const double big = std::numeric_limits<double>::max();

  V b0[K], b1[K], b2[K], a1[K], a2[K], x1[K], x2[K], y1[K], y2[K];
  V start[K]; // the step at which each lane takes its first frame
  for (std::size_t k = 0; k < K; ++k) {
    const std::size_t at = k * kWidth;
    std::memcpy(&b0[k], lanes.b0 + at, sizeof(V));
    std::memcpy(&b1[k], lanes.b1 + at, sizeof(V));
    std::memcpy(&b2[k], lanes.b2 + at, sizeof(V));
    std::memcpy(&a1[k], lanes.a1 + at, sizeof(V));
    std::memcpy(&a2[k], lanes.a2 + at, sizeof(V));
    std::memcpy(&x1[k], lanes.x1 + at, sizeof(V));
    std::memcpy(&x2[k], lanes.x2 + at, sizeof(V));
    std::memcpy(&y1[k], lanes.y1 + at, sizeof(V));
    std::memcpy(&y2[k], lanes.y2 + at, sizeof(V));
    for (std::size_t l = 0; l < kWidth; ++l)
      start[k][l] = static_cast<double>(kSkew * (k * W + l / 2));
  }
  // A lane's history once it has taken the last frame. After that it runs on (on zeros
  // or on what the band before it runs on) only so that the next band's input keeps
  // its place two steps behind.
  V end_x1[K], end_x2[K], end_y1[K], end_y2[K];
  for (std::size_t k = 0; k < K; ++k) {
    end_x1[k] = x1[k];
    end_x2[k] = x2[k];
    end_y1[k] = y1[k];
    end_y2[k] = y2[k];
  }
  // Steps a turn of the middle run: every vector's bands take a chunk's last frame at
  // the same places of each turn, since the turn divides the chunk; two of its eight
  // steps look at a vector's outputs, a quarter of them all (a longer turn gained no more).
  constexpr std::size_t kTurn = 8;
  static_assert(kChunkFrames % kTurn == 0);
  const Mask sign = (Mask)(-V{}); // -0.0: the sign bit alone
  V smallest = V{} + big;
  // Takes the magnitudes of vector k's values into the smallest; the padding band's
  // lanes, which pass the last band's output on, do not count.
  const auto take = [&](const V& v, std::size_t k) __attribute__((always_inline)) {
    V m = (V)((Mask)v & ~sign);
    if constexpr (kPadded) {
      if (k == K - 1) {
        for (std::size_t l = 2; l < kWidth; ++l)
          m[l] = big;
      }
    }
    smallest = smallest < m ? smallest : m;
  };
  // Whether, at a step kPhase steps into a turn, vector k may hold a band at the last
  // frame of a chunk (band b is at frame t - kSkew b at step t).
  const auto at_chunk_end = [](int phase, std::size_t k) constexpr {
    for (std::size_t b = k * W; b < (k + 1) * W && b < Bands; ++b) {
      if (static_cast<int>((kChunkFrames - 1 + kSkew * b) % kTurn) == phase) return true;
    }
    return false;
  };

  // One step. Without kMasked every lane is inside the block; with it, a lane that has
  // not reached its first frame keeps its history, and the lanes past their last frame
  // neither count nor keep what they compute. With kPhase -1 every output is looked at;
  // with a phase (the step's place in a turn of steps lined up with the chunks) only the
  // two last outputs of a vector whose band may have just taken a chunk's last frame.
  const auto step = [&]<bool kMasked, int kPhase>(std::size_t t) __attribute__((always_inline)) {
    V input[K];
    V first{};
    if (t < frames) {
      first[0] = in[t * in_stride];
      first[1] = in[t * in_stride + 1];
    }
    if constexpr (W == 1) {
      input[0] = first;
      for (std::size_t k = 1; k < K; ++k)
        input[k] = y2[k - 1];
    } else {
      input[0] = __builtin_shuffle(first, y2[0], Mask{0, 1, 4, 5});
      for (std::size_t k = 1; k < K; ++k)
        input[k] = __builtin_shuffle(y2[k - 1], y2[k], Mask{2, 3, 4, 5});
    }
    for (std::size_t k = 0; k < K; ++k) {
      V y;
      band_output<Fused>(y, b0[k], b1[k], b2[k], a1[k], a2[k], input[k], x1[k], x2[k], y1[k],
                         y2[k]);
      if constexpr (kPhase < 0 && !kMasked) take(y, k);
      if constexpr (kMasked) {
        const V now = V{} + static_cast<double>(t);
        const Mask started = start[k] <= now;
        const Mask inside = started & (start[k] + static_cast<double>(frames) > now);
        const Mask ending = start[k] + static_cast<double>(frames - 1) == now;
        x2[k] = started ? x1[k] : x2[k];
        x1[k] = started ? input[k] : x1[k];
        y2[k] = started ? y1[k] : y2[k];
        y1[k] = started ? y : y1[k];
        end_x1[k] = ending ? x1[k] : end_x1[k];
        end_x2[k] = ending ? x2[k] : end_x2[k];
        end_y1[k] = ending ? y1[k] : end_y1[k];
        end_y2[k] = ending ? y2[k] : end_y2[k];
        take(inside ? y : V{} + big, k);
      } else {
        x2[k] = x1[k];
        x1[k] = input[k];
        y2[k] = y1[k];
        y1[k] = y;
      }
      if constexpr (kPhase >= 0) {
        if (at_chunk_end(kPhase, k)) {
          take(y1[k], k);
          take(y2[k], k);
        }
      }
    }
    if (t >= kLag && t - kLag < frames) {
      const std::size_t f = t - kLag;
      out[f * out_stride] = static_cast<float>(y1[kLast][kLastLane]);
      out[f * out_stride + 1] = static_cast<float>(y1[kLast][kLastLane + 1]);
    }
  };

  // Every lane inside the block from the last band's first frame to the first band's
  // last one; a ramp of masked steps on either side.
  const std::size_t total = frames + kLag;
  const std::size_t inside_end = frames - 1 > kLag ? frames - 1 : kLag;
  std::size_t t = 0;
  for (; t < kLag && t < total; ++t)
    step.template operator()<true, -1>(t);
  for (; t < inside_end && t % kTurn != 0; ++t)
    step.template operator()<false, -1>(t);
  // A turn's steps each know their place: the history moves by one place a step, so over
  // an even count the registers only swap roles and no copies are left between them.
  const auto chunk = [&]<int... kPhase>(std::integer_sequence<int, kPhase...>)
                         __attribute__((always_inline)) {
    (step.template operator()<false, kPhase>(t + kPhase), ...);
  };
  for (; t + kTurn <= inside_end; t += kTurn)
    chunk(std::make_integer_sequence<int, static_cast<int>(kTurn)>{});
  for (; t < inside_end; ++t)
    step.template operator()<false, -1>(t);
  for (; t < total; ++t)
    step.template operator()<true, -1>(t);
  // The block's last two outputs of every band stay in the history.
  for (std::size_t k = 0; k < K; ++k) {
    take(end_y1[k], k);
    take(end_y2[k], k);
  }

  for (std::size_t k = 0; k < K; ++k) {
    const std::size_t at = k * kWidth;
    std::memcpy(lanes.x1 + at, &end_x1[k], sizeof(V));
    std::memcpy(lanes.x2 + at, &end_x2[k], sizeof(V));
    std::memcpy(lanes.y1 + at, &end_y1[k], sizeof(V));
    std::memcpy(lanes.y2 + at, &end_y2[k], sizeof(V));
  }
  double least = big;
  for (std::size_t l = 0; l < kWidth; ++l)
    least = smallest[l] < least ? smallest[l] : least;
  return least;
}

// The entry for n filtering bands, 1 to 10, picked at run time.
template <class V, bool Fused>
[[gnu::always_inline]] inline double run_bands(std::size_t bands, const float* in,
                                               std::size_t in_stride, float* out,
                                               std::size_t out_stride, std::size_t frames,
                                               Lanes& lanes) {
  switch (bands) {
  case 1: return run<V, Fused, 1>(in, in_stride, out, out_stride, frames, lanes);
  case 2: return run<V, Fused, 2>(in, in_stride, out, out_stride, frames, lanes);
  case 3: return run<V, Fused, 3>(in, in_stride, out, out_stride, frames, lanes);
  case 4: return run<V, Fused, 4>(in, in_stride, out, out_stride, frames, lanes);
  case 5: return run<V, Fused, 5>(in, in_stride, out, out_stride, frames, lanes);
  case 6: return run<V, Fused, 6>(in, in_stride, out, out_stride, frames, lanes);
  case 7: return run<V, Fused, 7>(in, in_stride, out, out_stride, frames, lanes);
  case 8: return run<V, Fused, 8>(in, in_stride, out, out_stride, frames, lanes);
  case 9: return run<V, Fused, 9>(in, in_stride, out, out_stride, frames, lanes);
  default: return run<V, Fused, 10>(in, in_stride, out, out_stride, frames, lanes);
  }
}

} // namespace tembro_audio::dsp::wavefront

#pragma GCC diagnostic pop
