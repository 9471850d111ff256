// Encoded exports and the AAC copy, through FFmpeg's encoders and muxers.
//
// encode() decodes the clip, brings it to two channels at the encoder's rate and
// encodes it as MP3 at 320 kbit/s (libmp3lame, "mp3" muxer, no ID3v2 tag) or as AAC at
// 192 kbit/s (FFmpeg's "aac", in an MPEG-4 "ipod" file or as ADTS). copy_aac() moves the
// compressed AAC packets that overlap the clip into a new file without decoding, and
// falls back to encode() when the source holds no AAC or the muxer refuses it. Muxers
// are named explicitly: the output is written under a ".part" name. Runs on the export
// thread of one job; nothing FFmpeg creates outlives a call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include <tembro_audio/export/export_error.hpp>
#include <tembro_audio/export/source_damage.hpp>

namespace tembro_audio::export_ {
class ExportProgress;
}

namespace tembro_audio::export_::encoding {

// The output container, which also fixes the codec: MP3, or AAC in MPEG-4 or ADTS.
enum class Container : std::uint8_t { Mp3, Mpeg4, Adts };

// The encoder's sample rate for a source rate: 32,000, 44,100 and 48,000 Hz stay (but
// AAC takes 44,100 for 32,000); any other rate up to 44,100 gives 44,100, above it 48,000.
std::uint32_t target_rate(std::uint32_t source_rate, Container container);

// Decodes the clip and encodes it into `temporary` as the container says. An encoding
// that receives no frame gives ClipEmpty. Progress rises to 0.98 at most. The report
// carries the decoder's damage.
[[nodiscard]] ExportResult<WriteReport> encode(const std::filesystem::path& source,
                                               const std::filesystem::path& temporary, double start,
                                               double end, Container container,
                                               ExportProgress& progress);

// Copies the AAC packets of the source's first audio stream that overlap the clip into
// `temporary` (Mpeg4 or Adts), the first one at time 0. Falls back to encode() with the
// same container when the stream is not AAC or the muxer does not take it. A source whose
// packets end before the length it states, or whose packets do not decode, is reported
// as damaged; the packets are copied as they are all the same.
[[nodiscard]] ExportResult<WriteReport> copy_aac(const std::filesystem::path& source,
                                                 const std::filesystem::path& temporary,
                                                 double start, double end, Container container,
                                                 ExportProgress& progress);

// The error for a failed FFmpeg step (code is an AVERROR, 0 for a call that gave no
// object): CannotWriteDestination for the file-system errors (not found, not a folder,
// too many open files, access denied, read-only, disk full or over quota, name too long),
// EncoderFailed for every other code. Logs "export: {stage} failed ({code})".
[[nodiscard]] ExportError fail(std::string_view stage, int code);

// Logs that the muxer refused the AAC packets as they are, before the re-encoding.
void refused(std::string_view stage, int code);

} // namespace tembro_audio::export_::encoding
