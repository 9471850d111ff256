// Decoded FFmpeg frames to interleaved 32-bit floats.
#pragma once

#include "decoder/ffmpeg.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tembro_audio::decoder {

// Replaces `out` with the frame's samples from frame `first` on, interleaved, converted
// at full scale (integers divided by 2^(bits-1), unsigned 8-bit centred on 128). False
// for a sample format it does not know.
bool convert_frame(const AVFrame& frame, std::size_t channels, std::size_t first,
                   std::vector<float>& out);

// The same as integers of `width` bits (16 from 16-bit frames, 24 from 32-bit frames
// whose low byte is unused). False for any other format.
bool convert_frame_integers(const AVFrame& frame, std::size_t channels, std::size_t first,
                            std::uint32_t width, std::vector<std::int32_t>& out);

} // namespace tembro_audio::decoder
