#include <tembro_library/tags/tag_changes.hpp>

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
    if (fill && !out) out = old;
  });
  if (mode == kMergeReplace && !plan.timeline) plan.timeline = before.timeline;
  return plan;
}

} // namespace tembro_library::tags
