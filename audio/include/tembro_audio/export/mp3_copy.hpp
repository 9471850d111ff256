// MP3 export without re-encoding.
//
// copy_frames copies the source's leading ID3v2 tags and then every MPEG Layer III
// frame whose time span overlaps the clip, each byte for byte, behind a first frame of
// its own: an Info (one bit rate) or Xing (several) header that counts the copied frames
// and bytes and holds a seek table, and a LAME tag whose encoder delay and padding trim
// the decoded frames to exactly the clip (for a whole song, the source's own delay and
// padding). Before the first frame of the clip come two more frames, so that a decoder's
// overlap from the previous granule is right at the clip start, and as many before
// those as the bit reservoir of these frames reaches back into; their samples count in
// the delay. Where those are more than the delay can count (4095 samples; low bit rates
// read back over many small frames), one silent carrier frame holding just the bytes
// read back takes their place. Positions count in samples after the source's own delay. The source's VBR
// information frame (Xing, Info, VBRI) and trailing ID3v1, APE or Lyrics3 tags are left
// out. A clip from the very start of a source without a LAME tag gets no LAME tag
// either: the delay cannot be less than the decoder's own, so nothing is trimmed, as in
// the source. Runs on the export thread of one job.
#pragma once

#include <filesystem>

#include <tembro_audio/export/export_error.hpp>
#include <tembro_audio/export/source_damage.hpp>

namespace tembro_audio::export_ {
class ExportProgress;
}

namespace tembro_audio::export_::mp3_copy {

// Junk between frames (each run a damaged stretch, since the frames around it are
// likely broken too and are copied as they are), a last frame cut short and fewer frames
// than the source's Xing or Info header counts make the report's damage.
[[nodiscard]] ExportResult<WriteReport> copy_frames(const std::filesystem::path& source,
                                                    const std::filesystem::path& temporary,
                                                    double start, double end,
                                                    ExportProgress& progress);

} // namespace tembro_audio::export_::mp3_copy
