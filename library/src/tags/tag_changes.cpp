/*
 * Works out, field by field, what a save means for a file's tags, from the edit, the merge mode
 * and the record read before the save. plan_values gives the resulting values, walking three
 * structs in step; kept_fields gives the fields that must read back unchanged, and walks the table
 * of text_fields. A new text field therefore belongs both in each_field and in that table. In an
 * edit, an absent value and an empty string differ: absent leaves the decision to the mode, empty
 * asks for the field to be cleared.
 */
#include <tembro_library/tags/tag_changes.hpp>

#include <algorithm>

namespace tembro_library::tags {
namespace {

// Applies f to each of the nineteen value fields of the three structs, in order.
template <class A, class B, class C, class F> void each_field(A& a, B& b, C& c, F&& f) {
  f(a.title, b.title, c.title);
  f(a.artist, b.artist, c.artist);
  f(a.album, b.album, c.album);
  f(a.album_artist, b.album_artist, c.album_artist);
  f(a.track_no, b.track_no, c.track_no);
  f(a.track_total, b.track_total, c.track_total);
  f(a.disc_no, b.disc_no, c.disc_no);
  f(a.disc_total, b.disc_total, c.disc_total);
  f(a.year, b.year, c.year);
  f(a.genre, b.genre, c.genre);
  f(a.composer, b.composer, c.composer);
  f(a.publisher, b.publisher, c.publisher);
  f(a.copyright, b.copyright, c.copyright);
  f(a.comment, b.comment, c.comment);
  f(a.bpm, b.bpm, c.bpm);
  f(a.grouping, b.grouping, c.grouping);
  f(a.lyrics, b.lyrics, c.lyrics);
  f(a.timeline, b.timeline, c.timeline);
  f(a.compilation, b.compilation, c.compilation);
}

} // namespace

PlannedValues plan_values(const TagChanges& changes, MergeMode mode, const TagRecord& before) {
  PlannedValues plan;
  const bool fill = mode == kMergeFill;
  each_field(plan, changes, before, [&](auto& out, const auto& edit, const auto& old) {
    out = edit;
    // Tests presence, not content: an edit of "" is present, so a fill save does not bring the old
    // text back.
    if (fill && !out) out = old;
  });
  // A replacing save drops the other fields the edit leaves out, but the timeline is carried over
  // unless the edit names it.
  if (mode == kMergeReplace && !plan.timeline) plan.timeline = before.timeline;
  return plan;
}

// The array is static, so the span stays valid after the call. The compilation flag is not a text
// and is handled apart by the callers.
std::span<const TextField> text_fields() {
  using V = TagFieldValues;
  using R = TagRecord;
  static constexpr TextField kFields[] = {
      {"title", &V::title, &R::title},
      {"artist", &V::artist, &R::artist},
      {"album", &V::album, &R::album},
      {"album_artist", &V::album_artist, &R::album_artist},
      {"track_no", &V::track_no, &R::track_no},
      {"track_total", &V::track_total, &R::track_total},
      {"disc_no", &V::disc_no, &R::disc_no},
      {"disc_total", &V::disc_total, &R::disc_total},
      {"year", &V::year, &R::year},
      {"genre", &V::genre, &R::genre},
      {"composer", &V::composer, &R::composer},
      {"publisher", &V::publisher, &R::publisher},
      {"copyright", &V::copyright, &R::copyright},
      {"comment", &V::comment, &R::comment},
      {"bpm", &V::bpm, &R::bpm},
      {"grouping", &V::grouping, &R::grouping},
      {"lyrics", &V::lyrics, &R::lyrics},
      {"timeline", &V::timeline, &R::timeline},
  };
  return kFields;
}

bool KeptFields::keeps(std::optional<std::string> TagFieldValues::*field) const {
  return std::find(texts_.begin(), texts_.end(), field) != texts_.end();
}

KeptFields kept_fields(const TagChanges& changes, MergeMode mode, const TagRecord& before) {
  // Fill and in-place saves take every field the edit leaves out from the file.
  const bool absent_kept = mode != kMergeReplace;
  KeptFields kept;
  for (const TextField& field : text_fields()) {
    // keeps() thus answers false for the timeline; verify_written compares that field by itself.
    if (field.edit == &TagFieldValues::timeline) continue;
    const std::optional<std::string>& edit = changes.*field.edit;
    const std::optional<std::string>& old = before.*field.record;
    // An edit of "Rock" over "Rock" keeps the field, and so does "" over an absent one; "" over
    // "Rock" is a change.
    const bool same = edit ? (edit->empty() ? !old : old == *edit) : absent_kept;
    if (same) kept.texts_.push_back(field.edit);
  }
  // A file without the flag counts as false, so an edit of false there changes nothing.
  kept.compilation_ = changes.compilation
                          ? *changes.compilation == before.compilation.value_or(false)
                          : absent_kept;
  return kept;
}

} // namespace tembro_library::tags
