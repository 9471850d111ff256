// An edit of one song file's tags, and how it merges with what the file holds now.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <tembro_library/tags/tag_record.hpp>

namespace tembro_library::tags {

// What happens to the file's pictures.
struct CoverKeep {
  friend bool operator==(const CoverKeep&, const CoverKeep&) = default;
};
struct CoverRemove {
  friend bool operator==(const CoverRemove&, const CoverRemove&) = default;
};
struct CoverSet {
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const CoverSet&, const CoverSet&) = default;
};
using CoverChange = std::variant<CoverKeep, CoverRemove, CoverSet>;

// The eighteen texts and the flag, in the order and with the meaning of TagRecord's. In
// an edit an absent text leaves the field to the merge mode and a present empty text
// clears it; in a plan an absent text means the field is not written.
struct TagFieldValues {
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> album_artist;
  std::optional<std::string> track_no;
  std::optional<std::string> track_total;
  std::optional<std::string> disc_no;
  std::optional<std::string> disc_total;
  std::optional<std::string> year;
  std::optional<std::string> genre;
  std::optional<std::string> composer;
  std::optional<std::string> publisher;
  std::optional<std::string> copyright;
  std::optional<std::string> comment;
  std::optional<std::string> bpm;
  std::optional<std::string> grouping;
  std::optional<std::string> lyrics;
  std::optional<std::string> timeline;
  std::optional<bool> compilation;

  friend bool operator==(const TagFieldValues&, const TagFieldValues&) = default;
};

// What the user changed: the fields and the cover.
struct TagChanges : TagFieldValues {
  CoverChange cover = CoverKeep{};

  friend bool operator==(const TagChanges&, const TagChanges&) = default;
};

// Fill: every field the edit leaves out keeps the file's value; Replace: only the edit's
// fields (and the file's timeline when the edit has none); InPlace: only the edit's fields,
// applied to the file's tag as it stands.
enum class MergeMode : std::uint8_t { Fill = 0, Replace = 1, InPlace = 2 };
inline constexpr MergeMode kMergeFill = MergeMode::Fill;
inline constexpr MergeMode kMergeReplace = MergeMode::Replace;
inline constexpr MergeMode kMergeInPlace = MergeMode::InPlace;

// The planned values; the cover is not part of the plan.
using PlannedValues = TagFieldValues;

// Pure: merges the (normalised) edit with the record read before writing.
[[nodiscard]] PlannedValues plan_values(const TagChanges& changes, MergeMode mode,
                                        const TagRecord& before);

// The eighteen texts by name, as members of an edit and of a record.
struct TextField {
  const char* name; // as a read-back mismatch names it: "title", "album_artist", ...
  std::optional<std::string> TagFieldValues::*edit;
  std::optional<std::string> TagRecord::*record;
};
[[nodiscard]] std::span<const TextField> text_fields();

// The fields a save leaves in the file as they are, character for character: those the
// mode takes from the file, and those the (normalised) edit gives with the value read
// before, an empty text standing for a field the file does not have. The record holds
// cleaned values ("2001" of a date "2001-05-03", no "A1" for a track), so rewriting them
// would change what the person never touched.
class KeptFields {
 public:
  [[nodiscard]] bool keeps(std::optional<std::string> TagFieldValues::*field) const;
  [[nodiscard]] bool keeps_compilation() const { return compilation_; }

 private:
  friend KeptFields kept_fields(const TagChanges&, MergeMode, const TagRecord&);
  std::vector<std::optional<std::string> TagFieldValues::*> texts_;
  bool compilation_ = false;
};

// Pure, like plan_values. The timeline is never kept: a written timeline takes the
// writer's own form.
[[nodiscard]] KeptFields kept_fields(const TagChanges& changes, MergeMode mode,
                                     const TagRecord& before);

} // namespace tembro_library::tags
