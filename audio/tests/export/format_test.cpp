/*
 * Checks with tables how a source path and a requested format lead to an export plan and a file
 * extension, and how errors read as text. Plans and extensions are worked out from the path's
 * text, so the paths need not exist. The two path tables share several odd names, such as a
 * leading dot, a trailing dot and bytes that are not UTF-8, because the plan and the extension
 * treat them differently.
 */
#include <tembro_audio/export/format.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tembro_audio::export_ {
namespace {

struct PlanCase {
  const char* source;
  ExportFormat format;
  std::optional<ExportPlan> plan; // none: NoEncoderForSource
};

// Current keeps the source's own format and so needs an extension it knows. Mp3 and M4r copy where
// the source already holds that codec and encode otherwise, which is why "/m/.mp3" has no plan
// under Current but is encoded under Mp3.
const PlanCase kPlanCases[] = {
    {"/m/a.mp3", ExportFormat::Current, ExportPlan::Mp3FrameCopy},
    {"/m/a.mp3", ExportFormat::Mp3, ExportPlan::Mp3FrameCopy},
    {"/m/a.mp3", ExportFormat::M4r, ExportPlan::EncodeAac},
    {"/m/a.wav", ExportFormat::Current, ExportPlan::Wav},
    {"/m/a.wav", ExportFormat::Mp3, ExportPlan::EncodeMp3},
    {"/m/a.wav", ExportFormat::M4r, ExportPlan::EncodeAac},
    {"/m/Live.FLAC", ExportFormat::Current, ExportPlan::Flac},
    {"/m/a.flac", ExportFormat::Mp3, ExportPlan::EncodeMp3},
    {"/m/a.flac", ExportFormat::M4r, ExportPlan::EncodeAac},
    {"/m/a.m4a", ExportFormat::Current, ExportPlan::AacCopy},
    {"/m/a.m4r", ExportFormat::Current, ExportPlan::AacCopy},
    {"/m/a.mp4", ExportFormat::M4r, ExportPlan::AacCopy},
    {"/m/clip.AAC", ExportFormat::M4r, ExportPlan::AacCopy},
    {"/m/clip.AAC", ExportFormat::Mp3, ExportPlan::EncodeMp3},
    {"/m/song.ogg", ExportFormat::Current, std::nullopt},
    {"/m/song.ogg", ExportFormat::Mp3, ExportPlan::EncodeMp3},
    {"/m/song.ogg", ExportFormat::M4r, ExportPlan::EncodeAac},
    {"/m/.mp3", ExportFormat::Current, std::nullopt}, // a leading dot only: no extension
    {"/m/.mp3", ExportFormat::Mp3, ExportPlan::EncodeMp3},
    {"/m/demo.", ExportFormat::Current, std::nullopt},
    {"/m/noext", ExportFormat::Current, std::nullopt},
    {"/m/a.tar.Mp3", ExportFormat::Current, ExportPlan::Mp3FrameCopy},
    // Only ASCII letters fold: a fullwidth "ＭP3" is another extension.
    {"/m/a.\xEF\xBC\xADP3", ExportFormat::Current, std::nullopt},
    {"/m/a.\xff\xfe", ExportFormat::Current, std::nullopt}, // not UTF-8
};

TEST(ExportPlan, ChooseByExtensionAndTarget) {
  for (const PlanCase& c : kPlanCases) {
    SCOPED_TRACE(std::string(c.source) + " format " + std::to_string(c.format.value()));
    const auto plan = ExportPlan::choose(c.source, c.format);
    if (c.plan) {
      ASSERT_TRUE(plan.has_value());
      // Plans are compared by name, so a mismatch prints readable text.
      EXPECT_EQ(plan->name(), c.plan->name());
    } else {
      ASSERT_FALSE(plan.has_value());
      EXPECT_EQ(plan.error(), UnavailableReason::NoEncoderForSource);
    }
  }
}

struct ExtensionCase {
  const char* source;
  ExportFormat format;
  const char* extension;
};

// Under Current the source's extension is kept in lower case. With no extension, or one that is
// not UTF-8, the answer falls back to mp3. A trailing dot is a case of its own: "demo." does have
// an extension, an empty one, so the result is empty and not mp3.
const ExtensionCase kExtensionCases[] = {
    {"/m/Live.FLAC", ExportFormat::Current, "flac"}, {"/m/clip.AAC", ExportFormat::Current, "aac"},
    {"/m/a.wav", ExportFormat::Mp3, "mp3"},          {"/m/a.flac", ExportFormat::M4r, "m4r"},
    {"/m/.mp3", ExportFormat::Current, "mp3"},       {"/m/noext", ExportFormat::Current, "mp3"},
    {"/m/demo.", ExportFormat::Current, ""},         {"/m/a.\xff", ExportFormat::Current, "mp3"},
};

TEST(ExportFormat, FileExtension) {
  for (const ExtensionCase& c : kExtensionCases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(c.format.file_extension(c.source), c.extension);
  }
}

// A nested reason follows the colon: an AudioError in words, an UnavailableReason by its
// enumerator's name.
TEST(ExportError, Texts) {
  const std::pair<ExportError, const char*> cases[] = {
      {ExportError::destination_is_source(), "destination is the source file"},
      {ExportError::destination_exists(), "destination already exists"},
      {ExportError::clip_empty(), "clip is empty"},
      {ExportError::format_unavailable(UnavailableReason::NoEncoderForSource),
       "format unavailable: NoEncoderForSource"},
      {ExportError::format_unavailable(UnavailableReason::NoEncoderOnThisOs),
       "format unavailable: NoEncoderOnThisOs"},
      {ExportError::cannot_read_source(AudioError::FileNotFound),
       "cannot read source: file not found"},
      {ExportError::cannot_read_source(AudioError::CorruptFile),
       "cannot read source: corrupt file"},
      {ExportError::encoder_failed(), "encoder failed"},
      {ExportError::cannot_write_destination(), "cannot write destination"},
      {ExportError::cancelled(), "cancelled"},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(error.text(), text);
    // Formatting through fmt has to give the same text as text(), since log lines and test
    // messages may use either.
    EXPECT_EQ(fmt::format("{}", error), text);
  }
}

} // namespace
} // namespace tembro_audio::export_
