// Tags written through TagLib, one writer per family, for the tag reader's tests.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>

#include "audio_fixtures.hpp"

namespace fixtures {

// The encoding has to be named, because TagLib reads a std::string as Latin-1 by default and would
// turn a two-byte letter such as "Ä" into two characters.
inline TagLib::String u8(const std::string& text) {
  return TagLib::String(text, TagLib::String::UTF8);
}

// Copies the bytes into a TagLib vector, whose length is an unsigned int, hence the narrowing
// cast.
inline TagLib::ByteVector byte_vector(const Bytes& bytes) {
  return TagLib::ByteVector(reinterpret_cast<const char*>(bytes.data()),
                            static_cast<unsigned int>(bytes.size()));
}

// The values every writer below puts into its tag; absent fields are left out.
struct TagValues {
  // Track and disc numbers are text here. The ID3v2 and Xiph writers store them as they are, but
  // the MP4 branch passes them through std::stoi, which throws on text that does not start with a
  // number.
  std::optional<std::string> title, artist, album, album_artist, track, track_total, disc,
      disc_total, date, genre, comment, lyrics, timeline;
  std::optional<bool> compilation;
  std::optional<Bytes> cover; // written as a JPEG front cover
};

// Adds one UTF-8 text frame, or nothing when the value is absent. An empty but present string
// still adds a frame.
inline void add_text(TagLib::ID3v2::Tag& tag, const char* id,
                     const std::optional<std::string>& text) {
  if (!text) return;
  auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
  frame->setText(u8(*text));
  // The tag takes ownership of the frame, so it must not be deleted here. The same holds for the
  // other frames made with new below.
  tag.addFrame(frame);
}

inline void fill_id3v2(TagLib::ID3v2::Tag& tag, const TagValues& v) {
  add_text(tag, "TIT2", v.title);
  add_text(tag, "TPE1", v.artist);
  add_text(tag, "TALB", v.album);
  add_text(tag, "TPE2", v.album_artist);
  // ID3v2 keeps number and total in one frame: track "3" with total "12" becomes "3/12", and
  // without a total just "3". A total without a number is not written.
  if (v.track) add_text(tag, "TRCK", *v.track + (v.track_total ? "/" + *v.track_total : ""));
  if (v.disc) add_text(tag, "TPOS", *v.disc + (v.disc_total ? "/" + *v.disc_total : ""));
  add_text(tag, "TDRC", v.date);
  add_text(tag, "TCON", v.genre);
  // False is written as "0", which keeps it distinct from an absent flag.
  if (v.compilation) add_text(tag, "TCMP", std::string(*v.compilation ? "1" : "0"));
  if (v.comment) {
    auto* frame = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
    frame->setLanguage("eng");
    frame->setText(u8(*v.comment));
    tag.addFrame(frame);
  }
  if (v.lyrics) {
    auto* frame = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF8);
    frame->setLanguage("eng");
    frame->setText(u8(*v.lyrics));
    tag.addFrame(frame);
  }
  if (v.timeline) {
    auto* frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF8);
    // The description is what tells this user text frame apart from others of the same frame type.
    frame->setDescription("TIMELINE");
    frame->setText(u8(*v.timeline));
    tag.addFrame(frame);
  }
  if (v.cover) {
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setMimeType("image/jpeg");
    frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    frame->setPicture(byte_vector(*v.cover));
    tag.addFrame(frame);
  }
}

// Returns a picture the caller owns until addPicture takes it over.
inline TagLib::FLAC::Picture* flac_picture(const Bytes& data, const std::string& mime,
                                           TagLib::FLAC::Picture::Type type) {
  auto* picture = new TagLib::FLAC::Picture;
  picture->setType(type);
  picture->setMimeType(mime);
  picture->setData(byte_vector(data));
  return picture;
}

// Leaves the cover to the caller, since FLAC attaches pictures to the file while Ogg files attach
// them to the comment.
inline void fill_xiph(TagLib::Ogg::XiphComment& tag, const TagValues& v) {
  auto add = [&](const char* key, const std::optional<std::string>& text) {
    // False means append rather than replace, so filling a comment that already holds the key
    // leaves both values in it.
    if (text) tag.addField(key, u8(*text), false);
  };
  add("TITLE", v.title);
  add("ARTIST", v.artist);
  add("ALBUM", v.album);
  add("ALBUMARTIST", v.album_artist);
  add("TRACKNUMBER", v.track);
  add("TRACKTOTAL", v.track_total);
  add("DISCNUMBER", v.disc);
  add("DISCTOTAL", v.disc_total);
  add("DATE", v.date);
  add("GENRE", v.genre);
  add("COMMENT", v.comment);
  add("LYRICS", v.lyrics);
  add("TIMELINE", v.timeline);
  if (v.compilation) add("COMPILATION", std::string(*v.compilation ? "1" : "0"));
}

// Writes the values into the file's own tag kind (ID3v2 for MP3 and WAV).
inline void write_tags(const fs::path& path, const TagValues& v) {
  // The extension alone picks the writer. The ASSERT and FAIL macros only return from this
  // function, so a caller has to check for a recorded failure before it relies on the file.
  const std::string extension = path.extension().string();
  if (extension == ".mp3") {
    TagLib::MPEG::File file(path.c_str());
    // True creates the ID3v2 tag if the file has none. Saving with StripOthers then removes tags
    // of other kinds, so ID3v2 is the only one left.
    fill_id3v2(*file.ID3v2Tag(true), v);
    ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4));
  } else if (extension == ".wav") {
    TagLib::RIFF::WAV::File file(path.c_str());
    fill_id3v2(*file.ID3v2Tag(), v);
    ASSERT_TRUE(
        file.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4));
  } else if (extension == ".flac") {
    TagLib::FLAC::File file(path.c_str());
    fill_xiph(*file.xiphComment(true), v);
    if (v.cover)
      file.addPicture(flac_picture(*v.cover, "image/jpeg", TagLib::FLAC::Picture::FrontCover));
    ASSERT_TRUE(file.save());
  } else if (extension == ".ogg") {
    TagLib::Ogg::Vorbis::File file(path.c_str());
    fill_xiph(*file.tag(), v);
    if (v.cover)
      file.tag()->addPicture(
          flac_picture(*v.cover, "image/jpeg", TagLib::FLAC::Picture::FrontCover));
    ASSERT_TRUE(file.save());
  } else if (extension == ".opus") {
    TagLib::Ogg::Opus::File file(path.c_str());
    fill_xiph(*file.tag(), v);
    if (v.cover)
      file.tag()->addPicture(
          flac_picture(*v.cover, "image/jpeg", TagLib::FLAC::Picture::FrontCover));
    ASSERT_TRUE(file.save());
  } else if (extension == ".m4a") {
    TagLib::MP4::File file(path.c_str());
    TagLib::MP4::Tag& tag = *file.tag();
    // setItem replaces an item of the same key, unlike the appending helper for Xiph comments.
    auto set = [&](const char* key, const std::optional<std::string>& text) {
      if (text) tag.setItem(key, TagLib::StringList(u8(*text)));
    };
    set("\251nam", v.title);
    set("\251ART", v.artist);
    set("\251alb", v.album);
    set("aART", v.album_artist);
    set("\251day", v.date);
    set("\251gen", v.genre);
    set("\251cmt", v.comment);
    set("\251lyr", v.lyrics);
    set("----:com.apple.iTunes:TIMELINE", v.timeline);
    // MP4 stores number and total as a pair of integers, with 0 for a missing total: track "3"
    // alone becomes (3, 0). As with ID3v2, a total without a number is dropped.
    if (v.track)
      tag.setItem("trkn", TagLib::MP4::Item(std::stoi(*v.track),
                                            v.track_total ? std::stoi(*v.track_total) : 0));
    if (v.disc)
      tag.setItem("disk", TagLib::MP4::Item(std::stoi(*v.disc),
                                            v.disc_total ? std::stoi(*v.disc_total) : 0));
    if (v.compilation) tag.setItem("cpil", TagLib::MP4::Item(*v.compilation));
    if (v.cover) {
      TagLib::MP4::CoverArtList covers;
      covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::JPEG, byte_vector(*v.cover)));
      tag.setItem("covr", TagLib::MP4::Item(covers));
    }
    ASSERT_TRUE(file.save());
  } else {
    // An extension without a branch fails the test instead of leaving the file silently untagged.
    FAIL() << "no writer for " << path;
  }
}

} // namespace fixtures
