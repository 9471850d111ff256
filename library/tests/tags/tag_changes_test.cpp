/*
 * Merges one-field edits with a single file record and checks which of the file's values reach the
 * plan under each merge mode used.
 */
#include <tembro_library/tags/tag_changes.hpp>

#include <gtest/gtest.h>

namespace {

using namespace tembro_library::tags;

TEST(PlanValues, EachModeMergesTheEditWithTheFileAsDocumented) {
  TagRecord before;
  before.title = "Old";
  before.artist = "Artist";
  before.timeline = "0:00 a";
  before.compilation = true;
  TagChanges title_only;
  title_only.title = "New";
  TagChanges lyrics_only;
  lyrics_only.lyrics = "words";

  PlannedValues fill = plan_values(title_only, kMergeFill, before);
  EXPECT_EQ(fill.title, "New");
  EXPECT_EQ(fill.artist, "Artist");
  EXPECT_EQ(fill.timeline, "0:00 a");
  EXPECT_EQ(fill.compilation, true);

  PlannedValues replace = plan_values(title_only, kMergeReplace, before);
  EXPECT_EQ(replace.title, "New");
  // Replace drops the file's artist and compilation because the edit leaves them unset, while the
  // timeline is still carried over.
  EXPECT_FALSE(replace.artist.has_value());
  EXPECT_EQ(replace.timeline, "0:00 a");
  EXPECT_FALSE(replace.compilation.has_value());

  PlannedValues in_place = plan_values(lyrics_only, kMergeInPlace, before);
  EXPECT_EQ(in_place, PlannedValues{.lyrics = "words"});
  // The unnamed mode value 7 has to plan exactly what kMergeInPlace plans.
  EXPECT_EQ(plan_values(lyrics_only, static_cast<MergeMode>(7), before), in_place);

  TagChanges cleared;
  cleared.title = "";
  // An empty string counts as a set value, so it wins over "Old" even in fill mode.
  EXPECT_EQ(plan_values(cleared, kMergeFill, before).title, "");
}

} // namespace
