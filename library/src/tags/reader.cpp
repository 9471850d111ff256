// Sections: the thread's read limit; TagLib's parse of each format; the generic item map
// and the cover choice; parse_tags and read_tags.
#include <tembro_library/tags/reader.hpp>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>

#include <charconv>
#include <cstring>
#include <limits>

#include <tembro_core/logging/log.hpp>
#include <tembro_library/fs/mtime.hpp>
#include <tembro_library/tags/text_rules.hpp>

#include "tags/adts.hpp"
#include "tags/detect.hpp"
#include "tags/file_reader.hpp"
#include "tags/generic_tag.hpp"
#include "tags/id3v2_frames.hpp"
#include "tags/log.hpp"
#include "tags/mapping.hpp"

#include <base/ascii.hpp>
#include <base/utf8.hpp>

namespace tembro_library::tags {
namespace {

// Reads a song file into a record. read_tags resets the thread's limit and turns exceptions into
// an error, parse_tags returns the record alone, and parse_song does the work: it detects the
// format by content, reads ID3v2 frames for MPEG and WAV, and has TagLib parse from behind the
// stacked tags. When such frames were found, they fill the record and TagLib supplies only the
// duration. Otherwise the format's tags arrive as generic ones, and one of them is chosen and
// mapped. Both paths end with the same duration and zero rule.
thread_local std::uint64_t t_read_limit = kThreadReadLimit;

// What TagLib (or, for AAC, our own parser) found: the audio length and the tags.
struct Parsed {
  std::uint64_t duration = 0;
  // The order counts: when no tag has the format's primary kind, choose_tag takes the first, so
  // each branch adds its preferred fallback first.
  std::vector<GenericTag> tags;
  std::optional<std::string> timeline; // from the format's own tag, before cleaning
};

using ParseResult = tl::expected<Parsed, TagError>;

// A TagLib file over our stream for tags that need one (ID3v1 at the end of an AAC file).
class PlainFile final : public TagLib::File {
 public:
  // The file does not take ownership of the stream, which must outlive it. The overrides below are
  // stubs, since only the base class's seeking and reading are needed.
  explicit PlainFile(TagLib::IOStream* stream) : TagLib::File(stream) {}
  TagLib::Tag* tag() const override { return nullptr; }
  TagLib::AudioProperties* audioProperties() const override { return nullptr; }
  bool save() override { return false; }
};

// Length in milliseconds, with 0 for missing properties or a length that is not positive.
std::uint64_t length_of(const TagLib::AudioProperties* properties) {
  if (properties == nullptr) return 0;
  const int ms = properties->lengthInMilliseconds();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// The failure after TagLib's parse, if any: a read error, a block over the read limit
// (which names no format), or TagLib's own rejection of the file.
std::optional<TagError> parse_failure(const TagLibStream& stream, bool valid, FormatKind format,
                                      const std::filesystem::path& path) {
  // The stream's own troubles are asked about first: a failed or cut-off read can also make TagLib
  // reject the file, and blaming the format would then hide the real cause.
  if (stream.failure()) return TagError::io(path, *stream.failure());
  if (stream.over_read_limit()) return TagError::read(path, std::nullopt);
  if (!valid) return TagError::read(path, format);
  return std::nullopt;
}

// Our own reading of a leading ID3v2 tag, for formats whose TagLib reader would also
// parse it (TagLib is never shown it: see parse_with_taglib).
std::optional<GenericTag> leading_id3v2(FileReader& reader, const std::filesystem::path& path) {
  std::optional<Id3Tag> tag = read_existing_frames(reader, path);
  if (!tag) return std::nullopt;
  return generic_from_id3v2(*tag);
}

// Succeeds only if an ADTS frame turns up within the junk limit after origin. A duration that
// cannot be worked out becomes 0 and is no failure. The leading ID3v2 tag is added before the
// ID3v1 tag at the end.
ParseResult parse_aac(FileReader& reader, std::uint64_t origin, bool want_tags,
                      const std::filesystem::path& path) {
  std::optional<std::uint64_t> first = find_adts(reader, origin, kMaxJunkBytes);
  if (!first) return tl::unexpected(TagError::read(path, FormatKind::Aac));
  Parsed parsed;
  parsed.duration = adts_duration(reader, *first).value_or(0);
  if (!want_tags) return parsed;
  if (std::optional<GenericTag> id3 = leading_id3v2(reader, path)) parsed.tags.push_back(*id3);
  // An ID3v1 tag is the last 128 bytes of a file and begins with "TAG". The size test also keeps
  // the unsigned subtraction below from wrapping round on shorter files.
  if (reader.size() >= 128) {
    std::uint8_t mark[3];
    reader.seek(reader.size() - 128);
    auto got = reader.read_exact(mark, sizeof mark);
    // A failed or short read here only means no ID3v1 tag; the song is still read.
    if (got && *got && std::memcmp(mark, "TAG", 3) == 0) {
      // Stream, file and tag each lean on the one before, so they are declared in this order, and
      // the tag is converted to a generic one while all three are alive.
      TagLibStream stream(reader);
      PlainFile file(&stream);
      TagLib::ID3v1::Tag id3v1(&file, static_cast<long>(reader.size() - 128));
      parsed.tags.push_back(generic_from_id3v1(id3v1));
    }
  }
  return parsed;
}

// TagLib reads the file from origin on. Leading ID3v2 tags and RIFF/AIFF "ID3 " chunks are
// kept from it: our reader handles them (with its bounds), and TagLib would inflate a
// compressed frame without limit.
ParseResult parse_with_taglib(FileReader& reader, FormatKind format, std::uint64_t origin,
                              bool want_tags, const std::filesystem::path& path) {
  TagLibStream stream(reader, origin);
  if (format == FormatKind::Wav || format == FormatKind::Aiff) {
    // With its name shown as JUNK, the chunk looks to TagLib like one it has no use for, and the
    // layout of the chunks around it stays the same.
    if (std::optional<std::uint64_t> chunk = id3_chunk_name_offset(reader))
      stream.hide(*chunk, {'J', 'U', 'N', 'K'});
  }
  Parsed parsed;
  // A file TagLib accepted but found no audio in (no properties) is not a file of the
  // format either.
  auto finish = [&](const TagLib::File& file, const TagLib::AudioProperties* properties,
                    bool has_audio = true) -> ParseResult {
    // The properties belong to the TagLib file, so each branch calls finish while its file is
    // still alive. It moves the result out, so it can be called only once per parse.
    const bool valid = file.isValid() && properties != nullptr && has_audio;
    if (std::optional<TagError> failure = parse_failure(stream, valid, format, path))
      return tl::unexpected(std::move(*failure));
    parsed.duration = length_of(properties);
    // A branch may have gathered tags that nobody asked for; the caller already has ID3v2 frames
    // and needs just the duration.
    if (!want_tags) parsed.tags.clear();
    return std::move(parsed);
  };
  constexpr auto kStyle = TagLib::AudioProperties::Average;
  switch (format) {
  case FormatKind::Mpeg: {
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), true, kStyle);
    if (file.isValid()) {
      // These two matter only for a file without ID3v2 frames. APE goes in first and so wins over
      // ID3v1, which cuts its texts at 30 characters.
      if (file.hasAPETag()) parsed.tags.push_back(generic_from_ape(*file.APETag()));
      if (file.hasID3v1Tag()) parsed.tags.push_back(generic_from_id3v1(*file.ID3v1Tag()));
    }
    // TagLib keeps an MPEG file without a single frame "valid".
    return finish(file, file.audioProperties(), file.isValid() && file.firstFrameOffset() >= 0);
  }
  case FormatKind::Wav: {
    // Has to come before the file is built, because TagLib reads the INFO texts inside the
    // constructor.
    read_info_texts_in_any_encoding();
    TagLib::RIFF::WAV::File file(&stream, true, kStyle);
    if (file.isValid() && file.hasInfoTag())
      parsed.tags.push_back(generic_from_riff_info(*file.InfoTag()));
    return finish(file, file.audioProperties());
  }
  case FormatKind::Aiff: {
    TagLib::RIFF::AIFF::File file(&stream, true, kStyle);
    if (file.isValid() && want_tags) {
      // The ID3 chunk was hidden from TagLib above, so its frames come from our own reader, which
      // goes to the file directly.
      std::optional<Id3Tag> id3 = read_existing_frames(reader, path);
      if (id3) parsed.tags.push_back(generic_from_id3v2(*id3));
    }
    return finish(file, file.audioProperties());
  }
  case FormatKind::Flac: {
    TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), true, kStyle);
    if (file.isValid()) {
      if (file.hasXiphComment()) {
        // Pictures in FLAC blocks are passed along with the comment, so that both end up in one
        // generic tag.
        TagLib::List<TagLib::FLAC::Picture*> pictures = file.pictureList();
        parsed.tags.push_back(generic_from_vorbis(*file.xiphComment(), &pictures));
        parsed.timeline = vorbis_timeline(*file.xiphComment());
      } else if (!file.pictureList().isEmpty()) {
        // Picture blocks without a comment block still belong to the FLAC tag.
        TagLib::Ogg::XiphComment empty;
        TagLib::List<TagLib::FLAC::Picture*> pictures = file.pictureList();
        parsed.tags.push_back(generic_from_vorbis(empty, &pictures));
      }
      // An origin of 0 means nothing stands before the FLAC data, so there is no leading tag to
      // look for. The ID3v2 tag goes in behind the Vorbis comment and ahead of ID3v1, and is used
      // only if the comment and the picture blocks are both missing.
      if (want_tags && origin > 0)
        if (std::optional<GenericTag> id3 = leading_id3v2(reader, path))
          parsed.tags.push_back(*id3);
      if (file.hasID3v1Tag()) parsed.tags.push_back(generic_from_id3v1(*file.ID3v1Tag()));
    }
    return finish(file, file.audioProperties());
  }
  case FormatKind::Mp4: {
    TagLib::MP4::File file(&stream, true, kStyle);
    if (file.isValid() && file.hasMP4Tag()) {
      parsed.tags.push_back(generic_from_mp4(*file.tag()));
      parsed.timeline = mp4_timeline(*file.tag());
    }
    return finish(file, file.audioProperties());
  }
  case FormatKind::Vorbis:
  case FormatKind::Opus:
  case FormatKind::Speex: {
    // Each Ogg class returns its comment through its own tag(), so the pointer is taken before the
    // file is stored as the base class. Moving the unique_ptr leaves the object where it is, and
    // the comment stays valid as long as file does.
    std::unique_ptr<TagLib::File> file;
    TagLib::Ogg::XiphComment* comment = nullptr;
    if (format == FormatKind::Vorbis) {
      auto f = std::make_unique<TagLib::Ogg::Vorbis::File>(&stream, true, kStyle);
      comment = f->tag();
      file = std::move(f);
    } else if (format == FormatKind::Opus) {
      auto f = std::make_unique<TagLib::Ogg::Opus::File>(&stream, true, kStyle);
      comment = f->tag();
      file = std::move(f);
    } else {
      auto f = std::make_unique<TagLib::Ogg::Speex::File>(&stream, true, kStyle);
      comment = f->tag();
      file = std::move(f);
    }
    if (file->isValid() && comment != nullptr) {
      parsed.tags.push_back(generic_from_vorbis(*comment, nullptr));
      // Speex has no timeline of its own.
      if (format != FormatKind::Speex) parsed.timeline = vorbis_timeline(*comment);
    }
    return finish(*file, file->audioProperties());
  }
  case FormatKind::Ape: {
    TagLib::APE::File file(&stream, true, kStyle);
    // For this format and the two below, APE is the primary kind; ID3v1 is used only when there is
    // no APE tag.
    if (file.isValid()) {
      if (file.hasAPETag()) parsed.tags.push_back(generic_from_ape(*file.APETag()));
      if (file.hasID3v1Tag()) parsed.tags.push_back(generic_from_id3v1(*file.ID3v1Tag()));
    }
    return finish(file, file.audioProperties());
  }
  case FormatKind::Mpc: {
    TagLib::MPC::File file(&stream, true, kStyle);
    if (file.isValid()) {
      if (file.hasAPETag()) parsed.tags.push_back(generic_from_ape(*file.APETag()));
      if (file.hasID3v1Tag()) parsed.tags.push_back(generic_from_id3v1(*file.ID3v1Tag()));
    }
    return finish(file, file.audioProperties());
  }
  case FormatKind::WavPack: {
    TagLib::WavPack::File file(&stream, true, kStyle);
    if (file.isValid()) {
      if (file.hasAPETag()) parsed.tags.push_back(generic_from_ape(*file.APETag()));
      if (file.hasID3v1Tag()) parsed.tags.push_back(generic_from_id3v1(*file.ID3v1Tag()));
    }
    return finish(file, file.audioProperties());
  }
  case FormatKind::Aac:
    break;
  }
  // AAC leaves the switch to get here, and its own parser works on the reader from the same
  // origin.
  return parse_aac(reader, origin, want_tags, path);
}

// The kind of tag that wins when a file carries several.
TagKind primary_kind(FormatKind format) {
  switch (format) {
  case FormatKind::Aac:
  case FormatKind::Aiff:
  case FormatKind::Mpeg:
  case FormatKind::Wav:
    return TagKind::Id3v2;
  case FormatKind::Ape:
  case FormatKind::Mpc:
  case FormatKind::WavPack:
    return TagKind::Ape;
  case FormatKind::Flac:
  case FormatKind::Opus:
  case FormatKind::Vorbis:
  case FormatKind::Speex:
    return TagKind::VorbisComments;
  case FormatKind::Mp4:
    return TagKind::Mp4;
  }
  return TagKind::Id3v2;
}

// For a FLAC file with a Vorbis comment and an ID3v1 tag the comment is chosen; with ID3v1 alone,
// that one is. No tags give null. The pointer leads into the vector, so it holds only while the
// vector is unchanged.
GenericTag* choose_tag(std::vector<GenericTag>& tags, FormatKind format) {
  for (GenericTag& tag : tags)
    if (tag.kind == primary_kind(format)) return &tag;
  return tags.empty() ? nullptr : &tags.front();
}

const Item* first_item(const GenericTag& tag, ItemKey key) {
  for (const Item& item : tag.items)
    if (item.key == key) return &item;
  return nullptr;
}

// Looks at the first item alone: if that has no text the result is none, even when a later item
// with the same key has one. item_text skips such items instead.
std::optional<std::string> first_text(const GenericTag& tag, ItemKey key) {
  const Item* item = first_item(tag, key);
  if (item == nullptr || !item->text) return std::nullopt;
  return item->text;
}

// A whole unsigned 32-bit decimal number with an optional "+", written back as digits.
std::optional<std::string> as_number(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  std::string_view digits = *text;
  // from_chars takes no plus sign, so one is removed by hand.
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The number must use up the whole text. "+07" comes back as "7", while "3/12", "-1" and
  // "4294967296", which is one past the 32-bit range, give none.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return std::to_string(value);
}

// Folds the common misnomer "image/jpg" into the registered type. The comparison is exact, and
// other names pass through as declared.
std::string mapped_mime(const std::string& declared) {
  if (declared == "image/jpeg" || declared == "image/jpg") return "image/jpeg";
  return declared;
}

// Clears a field made of zeros alone, such as "0", "00" or " 0 ". "10" stays, and so does a blank
// text, which is not a zero.
void apply_zero_rule(std::optional<std::string>& field) {
  if (!field) return;
  const std::string_view core = base::ascii::trim(*field);
  if (core.empty()) return;
  if (core.find_first_not_of('0') == std::string_view::npos) field.reset();
}

} // namespace

// Affects the calling thread only and lasts until it is set again, which read_tags does at each
// call.
void set_thread_read_limit(std::uint64_t bytes) {
  t_read_limit = bytes;
}
std::uint64_t thread_read_limit() {
  return t_read_limit;
}

std::optional<std::string> item_text(const GenericTag& tag, ItemKey key) {
  std::string joined;
  // Kept apart from the joined text so that an item with an empty text still counts as found and
  // still gets its separator.
  bool any = false;
  for (const Item& item : tag.items) {
    if (item.key != key || !item.text) continue;
    // Two artists "A" and "B" become "A", NUL, "B"; clean_field then turns the joined text into
    // one line.
    if (any) joined += '\0';
    joined += *item.text;
    any = true;
  }
  if (!any) return std::nullopt;
  return clean_field(joined);
}

void record_from_items(const GenericTag& tag, TagRecord& record) {
  record.title = item_text(tag, ItemKey::TrackTitle);
  record.artist = item_text(tag, ItemKey::TrackArtist);
  record.album = item_text(tag, ItemKey::AlbumTitle);
  record.album_artist = item_text(tag, ItemKey::AlbumArtist);
  // Numbers come from the first item only, since several values joined into one text would no
  // longer parse as a number.
  record.track_no = as_number(first_text(tag, ItemKey::TrackNumber));
  record.track_total = as_number(first_text(tag, ItemKey::TrackTotal));
  record.disc_no = as_number(first_text(tag, ItemKey::DiscNumber));
  record.disc_total = as_number(first_text(tag, ItemKey::DiscTotal));
  // A year of its own goes before the recording date. The text is cleaned before the cut, so the
  // four characters are counted in the cleaned text: "2019-05-01" gives "2019".
  std::optional<std::string> year = first_text(tag, ItemKey::Year);
  if (!year) year = first_text(tag, ItemKey::RecordingDate);
  record.year = year ? first_chars(clean_field(*year), 4) : std::nullopt;
  record.genre = item_text(tag, ItemKey::Genre);
  record.composer = item_text(tag, ItemKey::Composer);
  record.publisher = item_text(tag, ItemKey::Publisher);
  // Formats that name the publisher as a label, as the MP4 map does, are picked up here; a
  // publisher that is present wins.
  if (!record.publisher) record.publisher = item_text(tag, ItemKey::Label);
  record.copyright = item_text(tag, ItemKey::CopyrightMessage);
  // Comment and lyrics take the first item alone and are cleaned as long text, not as one line
  // like the fields above.
  std::optional<std::string> comment = first_text(tag, ItemKey::Comment);
  record.comment = comment ? clean_long_text(*comment) : std::nullopt;
  record.bpm = item_text(tag, ItemKey::Bpm);
  record.grouping = item_text(tag, ItemKey::ContentGroup);
  std::optional<std::string> lyrics = first_text(tag, ItemKey::Lyrics);
  record.lyrics = lyrics ? clean_long_text(*lyrics) : std::nullopt;
  // The timeline is not among the items; parse_song sets it after this call, so the order of the
  // two must stay.
  record.timeline.reset();
  const Item* flag = first_item(tag, ItemKey::FlagCompilation);
  // Without a flag in the tag the record's value is left as it was; with one, any text but "1"
  // means false.
  if (flag != nullptr && flag->text) record.compilation = *flag->text == "1";
}

std::optional<Cover> picture_cover(GenericTag& tag, const std::filesystem::path& path) {
  Picture* chosen = nullptr;
  for (Picture& picture : tag.pictures) {
    if (picture.type == kFrontCover) {
      chosen = &picture;
      break;
    }
    // Remembers the first picture as the fallback while the search for a front cover goes on. MP4
    // pictures all have the same type, so there the first one is taken.
    if (chosen == nullptr) chosen = &picture;
  }
  if (chosen == nullptr) return std::nullopt;
  std::string mime;
  if (chosen->mime) {
    mime = mapped_mime(*chosen->mime);
  } else {
    // Without a declared type the bytes decide. This has to happen before they are moved out
    // below.
    mime = std::string(sniff_image_mime(chosen->data).value_or("application/octet-stream"));
  }
  return make_cover(std::move(mime), std::move(chosen->data), path);
}

std::optional<Cover> make_cover(std::string mime, std::vector<std::uint8_t> bytes,
                                const std::filesystem::path& path) {
  // A cover of exactly the limit still passes. A larger one is dropped alone, and the rest of the
  // record is kept.
  if (bytes.size() > kMaxCoverBytes) {
    TEMBRO_LOG_WARN(kTarget, "skipping {}-byte cover over the limit: {}", bytes.size(),
                    path.string());
    return std::nullopt;
  }
  return Cover{std::move(mime), std::move(bytes)};
}

// Works under whatever read limit the thread has and lets exceptions through; read_tags takes care
// of both.
TagResult<TagRecord> parse_tags(const std::filesystem::path& file) {
  auto parsed = parse_song(file, FramesKept::No);
  if (!parsed) return tl::unexpected(std::move(parsed.error()));
  return std::move(parsed->record);
}

TagResult<ParsedSong> parse_song(const std::filesystem::path& file, FramesKept keep_frames) {
  auto opened = open_reader(file);
  if (!opened) return tl::unexpected(std::move(opened.error()));
  FileReader& reader = *opened;
  ParsedSong song;
  TagRecord& record = song.record;
  record.file_size = reader.size();
  record.file_mtime = fs::mtime_millis(reader.status());

  auto detected = detect_content(reader, file);
  if (!detected) return tl::unexpected(std::move(detected.error()));
  const FormatKind format = detected->kind;

  std::optional<Id3Tag> id3;
  // Only these two formats go through the frame map, whose frames the tag writer can ask for. The
  // ID3v2 tags of AAC, AIFF and FLAC files are read during the parse below and become generic
  // tags.
  if (format == FormatKind::Mpeg || format == FormatKind::Wav)
    id3 = read_existing_frames(reader, file);

  auto ranges = stacked_tag_ranges(reader);
  if (!ranges) return tl::unexpected(TagError::io(file, ranges.error()));
  song.format = format;
  song.stacked = *ranges;
  // TagLib must start behind both the stacked tags and any bytes that detection skipped, so the
  // later position counts. With detection at 0 and the last tag ending at 4096, it starts at 4096.
  const std::uint64_t origin = std::max(detected->origin, ranges->empty() ? 0 : ranges->back().end);

  // TagLib runs even when frames were found, because the duration comes from it; its tags are
  // asked for only when there are no frames.
  auto parsed = parse_with_taglib(reader, format, origin, !id3, file);
  if (!parsed) return tl::unexpected(std::move(parsed.error()));

  if (id3) {
    record_from_frames(*id3, record);
    // The cover's bytes move out of the tag; a writer that keeps the frames gets a copy.
    if (keep_frames == FramesKept::Yes) song.frames = *id3;
    record.cover = frame_cover(*id3, file);
  } else {
    // A song without tags is no error: the record then has its size, time and duration, and its
    // text fields stay empty.
    if (GenericTag* tag = choose_tag(parsed->tags, format)) {
      record_from_items(*tag, record);
      record.cover = picture_cover(*tag, file);
    }
    record.timeline = parsed->timeline ? clean_long_text(*parsed->timeline) : std::nullopt;
  }
  record.duration = parsed->duration;
  // Runs after both paths so that the rule is the same whatever tag the values came from. An MP4
  // pair (0, 12), for example, arrives as track "0" with total "12" and keeps only the total.
  for (std::optional<std::string>* field : {&record.track_no, &record.track_total, &record.disc_no,
                                            &record.disc_total, &record.year, &record.bpm})
    apply_zero_rule(*field);
  return song;
}

TagResult<TagRecord> read_tags(const std::filesystem::path& file) {
  // Keeps a limit set earlier on this thread from carrying over into this read.
  set_thread_read_limit(kThreadReadLimit);
  try {
    // Anything thrown while parsing ends here as an error for this one file, so a caller going
    // through many songs can carry on with the next.
    return parse_tags(file);
  } catch (...) {
    TEMBRO_LOG_ERROR(kTarget, "tag library panicked: {}", file.string());
    return tl::unexpected(TagError::panicked(file));
  }
}

} // namespace tembro_library::tags
