// Element ids and global ids: which name one element and which name two, and hashes
// that agree with that, for ids made apart, copied, or derived from a parent.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ui/element_id.hpp>

namespace {

using namespace ui;

TEST(ElementIds, EqualIdsHashAlikeAndDifferentOnesDiffer) {
  const ElementId row = ElementId("row", 3);
  const ElementId parent_a("list-a");
  const ElementId parent_b("list-b");
  const struct {
    const char* what;
    ElementId a, b;
    bool same;
  } cases[] = {
      {"one name, made twice", ElementId("title"), ElementId(std::string("title")), true},
      {"a copy", row, ElementId(row), true},
      {"two names", ElementId("title"), ElementId("titles"), false},
      {"a number and a name", ElementId(3), ElementId("3"), false},
      {"a name with a number", ElementId("row", 3), ElementId("row", 4), false},
      {"a name with and without a number", ElementId("row", 0), ElementId("row"), false},
      {"one child of one parent", ElementId::child(parent_a, "cell"),
       ElementId::child(ElementId("list-a"), "cell"), true},
      {"one name under two parents", ElementId::child(parent_a, "cell"),
       ElementId::child(parent_b, "cell"), false},
      {"a child and its bare name", ElementId::child(parent_a, "cell"), ElementId("cell"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.a == c.b, c.same);
    if (c.same) EXPECT_EQ(c.a.hash(), c.b.hash());
  }
}

TEST(ElementIds, GlobalIdsFollowTheirWholePath) {
  const GlobalElementId a{{ElementId("page"), ElementId("row", 1), ElementId("title")}};
  GlobalElementId copy = a;
  EXPECT_EQ(copy, a);
  EXPECT_EQ(copy.hash(), a.hash());
  EXPECT_EQ(GlobalElementId::hash_of(a.path), a.hash());

  // The same last id under another row, and a path one id shorter, are other elements.
  const GlobalElementId other_row{{ElementId("page"), ElementId("row", 2), ElementId("title")}};
  const GlobalElementId shorter{{ElementId("page"), ElementId("row", 1)}};
  EXPECT_NE(other_row, a);
  EXPECT_NE(other_row.hash(), a.hash());
  EXPECT_NE(shorter, a);
  EXPECT_NE(shorter.hash(), a.hash());
}

} // namespace
