// Channel remix of interleaved 32-bit float frames.
//
// Decoded audio arrives with the file's channel count; the output device and the export
// encoders want a fixed one. remix_channels() maps one to the other. It is a pure
// function: no state survives between calls, and it may be called from any thread.
//
// Channel positions assumed: 0 left, 1 right, 2 centre, 3 low-frequency effects, then
// surround channels alternately left and right (4 left, 5 right, 6 left, ...).
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace tembro_audio::decoder {

// Appends the frames of `input` (at `from` channels) converted to `to` channels to `out`.
// Both counts are taken as at least 1. With equal counts every sample is appended
// unchanged, a trailing partial frame included; otherwise a trailing partial frame is
// ignored. `out` grows as needed and nothing else is allocated, so callers can reuse
// one buffer per block.
void remix_channels(std::span<const float> input, std::size_t from, std::size_t to,
                    std::vector<float>& out);

} // namespace tembro_audio::decoder
