// MP3 export without re-encoding.
//
// copy_frames copies the source's leading ID3v2 tags and then every MPEG Layer III
// frame whose time span overlaps the clip, each byte for byte. A VBR information frame
// (Xing, Info, VBRI) and trailing ID3v1, APE or Lyrics3 tags are left out; the clip's
// edges fall on frame boundaries. Runs on the export thread of one job.
#pragma once

#include <filesystem>

#include <tembro_audio/export/export_error.hpp>

namespace tembro_audio::export_ {
class ExportProgress;
}

namespace tembro_audio::export_::mp3_copy {

[[nodiscard]] ExportResult<void> copy_frames(const std::filesystem::path& source,
                                             const std::filesystem::path& temporary, double start,
                                             double end, ExportProgress& progress);

} // namespace tembro_audio::export_::mp3_copy
