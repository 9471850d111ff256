/*
 * Builds the errors of metadata operations and turns them into text. Each factory sets a kind and
 * just the fields that message() reads for that kind, so the two must be changed together.
 */
#include <tembro_library/metadata_ops/metadata_error.hpp>

#include <fmt/format.h>

namespace tembro_library::metadata_ops {

MetadataError MetadataError::file_name(FileNameError error) {
  MetadataError e(MetadataErrorKind::FileName);
  // cause_ is a variant, and the assigned type selects the alternative that message() later asks
  // for.
  e.cause_ = error;
  return e;
}

MetadataError MetadataError::already_exists(std::filesystem::path path) {
  MetadataError e(MetadataErrorKind::AlreadyExists);
  e.path_ = std::move(path);
  return e;
}

MetadataError MetadataError::song_missing(std::int64_t id) {
  MetadataError e(MetadataErrorKind::SongMissing);
  e.song_id_ = id;
  return e;
}

MetadataError MetadataError::tag(tags::TagError error) {
  MetadataError e(MetadataErrorKind::Tag);
  e.cause_ = std::move(error);
  return e;
}

// Keeps both the path and the system's error code, as the message names the file and the reason.
MetadataError MetadataError::rename_failed(std::filesystem::path path, std::error_code error) {
  MetadataError e(MetadataErrorKind::RenameFailed);
  e.path_ = std::move(path);
  e.io_error_ = error;
  return e;
}

// Stores the same cause type as library() below, so only the kind tells the two apart: this one
// says that the tags are already saved.
MetadataError MetadataError::library_not_updated(LibraryError error) {
  MetadataError e(MetadataErrorKind::LibraryNotUpdated);
  e.cause_ = std::move(error);
  return e;
}

MetadataError MetadataError::library(LibraryError error) {
  MetadataError e(MetadataErrorKind::Library);
  e.cause_ = std::move(error);
  return e;
}

std::string MetadataError::message() const {
  switch (kind_) {
  case MetadataErrorKind::FileName:
    // std::get throws if cause_ holds another type, so a kind paired with the wrong cause would
    // fail here rather than give a wrong text.
    return std::get<FileNameError>(cause_).message();
  case MetadataErrorKind::AlreadyExists:
    return fmt::format("{} already exists", path_.string());
  case MetadataErrorKind::SongMissing:
    return fmt::format("song {} does not exist", song_id_);
  case MetadataErrorKind::Tag:
    return std::get<tags::TagError>(cause_).message();
  case MetadataErrorKind::RenameFailed:
    return fmt::format("tags were saved but {} could not be renamed: {}", path_.string(),
                       io_error_.message());
  case MetadataErrorKind::LibraryNotUpdated:
    return fmt::format("tags were saved but the library was not updated: {}",
                       std::get<LibraryError>(cause_).full_text());
  case MetadataErrorKind::Library:
    return std::get<LibraryError>(cause_).full_text();
  }
  // Fallback for a kind_ that matches no case above.
  return "metadata operation failed";
}

} // namespace tembro_library::metadata_ops
