// Layout tables: each case is a small tree with the boxes a browser gives the same CSS
// (display: flex everywhere, box-sizing: border-box), worked out by hand from the
// flexbox algorithm. Text leaves use a fake measure: words of given widths, a fixed
// space and line height, wrapped greedily.
#include <ui/layout.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

using ui::AvailableSize;
using ui::AvailableSpace;
using ui::LayoutEngine;
using ui::LayoutId;
using ui::LayoutStyle;
using ui::Length;
using ui::pct;
using ui::px;
using ui::rems;

// A fluent way to write styles in tables.
struct St {
  // Setters overwrite fields in call order, so the last one wins: st().size(0, 0).w(rems(2)).h(8)
  // ends with a width of 2 rem and a height of 8 px.
  LayoutStyle s;
  // The comma assigns first and then returns *this by reference, which lets calls chain on the
  // temporary from st(). That reference is good until the end of the full expression, so a chain
  // has to be copied out, as node() does by taking its style by value.
  St& row() { return s.flex_direction = ui::FlexDirection::Row, *this; }
  St& col() { return s.flex_direction = ui::FlexDirection::Column, *this; }
  St& wrap() { return s.flex_wrap = ui::FlexWrap::Wrap, *this; }
  St& w(Length l) { return s.width = l, *this; }
  St& h(Length l) { return s.height = l, *this; }
  St& w(float v) { return w(px(v)); }
  St& h(float v) { return h(px(v)); }
  St& size(float wv, float hv) { return w(wv).h(hv); }
  St& min_w(Length l) { return s.min_width = l, *this; }
  St& max_w(Length l) { return s.max_width = l, *this; }
  St& min_h(Length l) { return s.min_height = l, *this; }
  St& max_h(Length l) { return s.max_height = l, *this; }
  St& grow(float f) { return s.flex_grow = f, *this; }
  St& shrink(float f) { return s.flex_shrink = f, *this; }
  St& basis(Length l) { return s.flex_basis = l, *this; }
  // The zero basis takes the content out of the starting size, so items share the room by grow
  // factor. The automatic content minimum still applies, which is why some cases add min_w(px(0)).
  St& flex_1() { return grow(1).shrink(1).basis(pct(0)); }
  St& gap_x(float v) { return s.column_gap = px(v), *this; }
  St& gap_y(float v) { return s.row_gap = px(v), *this; }
  St& gap(float v) { return gap_x(v).gap_y(v); }
  St& p(Length l) { return s.padding = {l, l, l, l}, *this; }
  St& p(float v) { return p(px(v)); }
  St& p_x(float v) { return s.padding.left = s.padding.right = px(v), *this; }
  St& border(float v) { return s.border = {v, v, v, v}, *this; }
  St& m(Length l) { return s.margin = {l, l, l, l}, *this; }
  St& m_t(Length l) { return s.margin.top = l, *this; }
  St& m_r(Length l) { return s.margin.right = l, *this; }
  St& m_b(Length l) { return s.margin.bottom = l, *this; }
  St& m_l(Length l) { return s.margin.left = l, *this; }
  St& m_x(Length l) { return m_l(l).m_r(l); }
  St& items(ui::AlignItems a) { return s.align_items = a, *this; }
  St& self(ui::AlignItems a) { return s.align_self = a, *this; }
  St& content(ui::AlignContent a) { return s.align_content = a, *this; }
  St& justify(ui::JustifyContent j) { return s.justify_content = j, *this; }
  St& absolute() { return s.position = ui::Position::Absolute, *this; }
  St& top(Length l) { return s.inset.top = l, *this; }
  St& right(Length l) { return s.inset.right = l, *this; }
  St& bottom(Length l) { return s.inset.bottom = l, *this; }
  St& left(Length l) { return s.inset.left = l, *this; }
  St& inset(Length l) { return top(l).right(l).bottom(l).left(l); }
  St& aspect(float r) { return s.aspect_ratio = r, *this; }
  St& hidden() { return s.display = ui::BoxDisplay::None, *this; }
  St& overflow_hidden() { return s.overflow_x = s.overflow_y = ui::Overflow::Hidden, *this; }
  St& overflow_y_scroll() { return s.overflow_y = ui::Overflow::Scroll, *this; }
};
St st() {
  return {};
}

constexpr ui::Length kAuto = ui::auto_length;
using ui::AlignContent;
using ui::AlignItems;
using ui::JustifyContent;

// Words of the given widths separated by `space`, one line per `line` px, wrapped at
// word boundaries; a word wider than the room stays whole on its own line.
struct FakeText {
  std::vector<float> words;
  // Counted between two words of a line, not before the first or after the last: words of 30, 40
  // and 30 measure 30 + 5 + 40 + 5 + 30 = 110 on one line.
  float space = 5;
  float line = 10;
  // Distance from the leaf's top to its first baseline. The measure call does not report it;
  // build() hands it to the engine separately.
  std::optional<float> baseline = std::nullopt;
  // A pointer because operator() is const and build() copies the struct: copies share one counter,
  // which must outlive the layout run. Null turns counting off.
  int* calls = nullptr;

  // The height of the room is ignored. Words 30, 40, 30 in a room of 100: 30 + 5 + 40 = 75 fits,
  // adding 5 + 30 gives 110 and breaks, so the result is 75 wide and two lines, 20, high.
  ui::Size operator()(AvailableSize room) const {
    if (calls) ++*calls;
    float limit = std::numeric_limits<float>::infinity();
    if (room.width.kind == AvailableSpace::Kind::Definite) limit = room.width.value;
    // A limit of 0 makes each word break onto its own line, so the widest line is the longest
    // word: the min-content width.
    if (room.width.kind == AvailableSpace::Kind::MinContent) limit = 0;
    float widest = 0, current = 0;
    int lines = 0;
    for (float word : words) {
      // The first word opens a line without a space before it. The small tolerance keeps words
      // together when the room equals their width but for float rounding.
      if (lines == 0 || current + space + word > limit + 1e-3f) {
        if (lines > 0) widest = std::max(widest, current);
        current = word;
        ++lines;
      } else {
        current += space + word;
      }
    }
    // The loop compares a line only when a later word starts the next one, so the last line is
    // still uncounted here. Without this a one-line text would report width 0.
    widest = std::max(widest, current);
    // Text without words still takes the height of one line, with width 0.
    return {widest, line * static_cast<float>(std::max(lines, 1))};
  }
};

// Either a container with children or a text leaf. build() tests `text` first and does not look at
// the children of a node that has it.
struct Tree {
  std::string name;
  St style;
  std::vector<Tree> children;
  std::optional<FakeText> text;
};

Tree node(std::string name, St style, std::vector<Tree> children = {}) {
  return {std::move(name), std::move(style), std::move(children), std::nullopt};
}
Tree text(std::string name, St style, FakeText t) {
  return {std::move(name), std::move(style), {}, std::move(t)};
}

struct Box {
  float x, y, w, h;
};

struct Built {
  LayoutEngine engine;
  std::map<std::string, LayoutId> ids;
  std::deque<FakeText> texts; // stable addresses for the measure references
};

// Works depth first: a container can be requested only once the ids of its children exist. The
// returned id is what the parent puts in its own child list.
LayoutId build(Built& b, const Tree& t) {
  if (t.text) {
    // The leaf is copied into the deque before the engine gets a reference to it. push_back on a
    // deque leaves references to earlier elements valid, where a growing vector would move them.
    b.texts.push_back(*t.text);
    LayoutId id = b.engine.request_measured_layout(t.style.s, b.texts.back(), t.text->baseline);
    // Names are the keys for looking up results, so they must be unique within a case: a repeated
    // name would keep the id of the node built last.
    b.ids[t.name] = id;
    return id;
  }
  std::vector<LayoutId> kids;
  for (const Tree& c : t.children)
    kids.push_back(build(b, c));
  LayoutId id = b.engine.request_layout(t.style.s, kids);
  b.ids[t.name] = id;
  return id;
}

// Boxes left out of `expected` are not checked, so a case can list just the nodes its point
// depends on.
struct LayoutCase {
  const char* name;
  Tree tree;
  std::map<std::string, Box> expected; // border boxes relative to the root's origin
  // Room offered to the root, not its size: a root with a width of its own ignores 400, while one
  // with auto width fills it.
  ui::Size viewport = {400, 300};
};

void expect_layout(const LayoutCase& c) {
  SCOPED_TRACE(c.name);
  // A fresh engine and id map for each case, so no size or id carries over from the case before.
  Built b;
  LayoutId root = build(b, c.tree);
  // The last argument is the rem size in px, so rems(10) in a table means 160.
  b.engine.compute_layout(
      root,
      {AvailableSpace::definite(c.viewport.width), AvailableSpace::definite(c.viewport.height)},
      16);
  for (const auto& [name, box] : c.expected) {
    SCOPED_TRACE(name);
    // at() throws for a name that is not in the tree, so a typo in a table fails the test instead
    // of silently adding an empty id.
    ui::Bounds got = b.engine.bounds(b.ids.at(name));
    // The tolerance lets tables write fractions such as 138.4615 in short form, and absorbs float
    // rounding.
    EXPECT_NEAR(got.origin.x, box.x, 0.01f);
    EXPECT_NEAR(got.origin.y, box.y, 0.01f);
    EXPECT_NEAR(got.size.width, box.w, 0.01f);
    EXPECT_NEAR(got.size.height, box.h, 0.01f);
  }
}

TEST(FlexLayout, RowsAndColumns) {
  // In the first case b starts at 10 + 50 + 5 = 65 and stretches to 100 - 2 * 10 = 80; c is
  // centred at 10 + (80 - 10) / 2 = 45. In the overflowing centre row two 80 px items in 100 px
  // leave -60 of free space, and half of it puts c1 at -30.
  const LayoutCase cases[] = {
      {"row with padding and gap stretches auto heights",
       node("root", st().size(300, 100).p(10).gap_x(5),
            {node("a", st().size(50, 20)), node("b", st().w(30)),
             node("c", st().size(40, 10).self(AlignItems::Center))}),
       {{"root", {0, 0, 300, 100}},
        {"a", {10, 10, 50, 20}},
        {"b", {65, 10, 30, 80}},
        {"c", {100, 45, 40, 10}}}},
      {"column centred on both axes",
       node("root",
            st().col()
                .size(200, 200)
                .gap_y(10)
                .justify(JustifyContent::Center)
                .items(AlignItems::Center),
            {node("a", st().size(50, 30)), node("b", st().size(100, 50))}),
       {{"a", {75, 55, 50, 30}}, {"b", {50, 95, 100, 50}}}},
      {"root with auto width fills the viewport, auto height takes the content",
       node("root", st().col().p(16), {node("a", st().h(20)), node("b", st().size(50, 30))}),
       {{"root", {0, 0, 400, 82}}, {"a", {16, 16, 368, 20}}, {"b", {16, 36, 50, 30}}}},
      {"space between, end, and centre overflowing both ways",
       node("root", st().col().w(200),
            {node("between", st().justify(JustifyContent::SpaceBetween).h(10),
                  {node("b1", st().w(20)), node("b2", st().w(20)), node("b3", st().w(20))}),
             node("end", st().justify(JustifyContent::End).h(10),
                  {node("e1", st().w(20)), node("e2", st().w(20))}),
             node("centre", st().justify(JustifyContent::Center).size(100, 10),
                  {node("c1", st().w(80).shrink(0)), node("c2", st().w(80).shrink(0))})}),
       {{"b1", {0, 0, 20, 10}},
        {"b2", {90, 0, 20, 10}},
        {"b3", {180, 0, 20, 10}},
        {"e1", {160, 10, 20, 10}},
        {"e2", {180, 10, 20, 10}},
        {"c1", {-30, 20, 80, 10}},
        {"c2", {50, 20, 80, 10}}}},
      {"shrink-to-fit row centred in a column",
       node("root", st().col().w(300).items(AlignItems::Center),
            {node("row", st().gap_x(10),
                  {node("r1", st().w(50).h(10)), node("r2", st().w(70).h(20))})}),
       {{"row", {85, 0, 130, 20}}, {"r1", {85, 0, 50, 10}}, {"r2", {145, 0, 70, 20}}}},
      {"display none takes no room; relative insets shift without moving siblings",
       node("root", st().w(200).h(50),
            {node("gone", st().w(50).hidden()),
             node("shifted", st().size(50, 10).left(px(5)).top(px(5))),
             node("next", st().size(50, 10))}),
       {{"gone", {0, 0, 0, 0}}, {"shifted", {5, 5, 50, 10}}, {"next", {50, 0, 50, 10}}}},
      {"rems scale with the rem size",
       node("root", st().w(rems(10)).p(rems(1)), {node("a", st().size(0, 0).w(rems(2)).h(8))}),
       {{"root", {0, 0, 160, 40}}, {"a", {16, 16, 32, 8}}}},
  };
  for (const LayoutCase& c : cases)
    expect_layout(c);
}

TEST(FlexLayout, GrowAndShrink) {
  // Clamped items are frozen and the rest is shared again: three growers in 300 px would get 100
  // each, but a stops at 50, so b and c split 250 into 125 each. Shrinking is weighted: a has 200
  // - 40 of padding = 160 against 100 for b, so of the 100 px overflow it loses 100 * 160 / 260 =
  // 61.5385.
  const LayoutCase cases[] = {
      {"grow shares the free space by factor",
       node("root", st().size(300, 50),
            {node("a", st().basis(px(0)).grow(1)), node("b", st().basis(px(0)).grow(2)),
             node("c", st().w(60))}),
       {{"a", {0, 0, 80, 50}}, {"b", {80, 0, 160, 50}}, {"c", {240, 0, 60, 50}}}},
      {"an item frozen at its max leaves the rest to the others",
       node("root", st().size(300, 50),
            {node("a", st().grow(1).max_w(px(50))), node("b", st().grow(1)),
             node("c", st().grow(1))}),
       {{"a", {0, 0, 50, 50}}, {"b", {50, 0, 125, 50}}, {"c", {175, 0, 125, 50}}}},
      {"grow factors below one leave part of the space free",
       node("root", st().size(300, 50),
            {node("a", st().w(100).grow(0.25f)), node("b", st().w(100).grow(0.25f))}),
       {{"a", {0, 0, 125, 50}}, {"b", {125, 0, 125, 50}}}},
      {"shrink weighs each item by its basis without padding",
       node("root", st().size(200, 50), {node("a", st().w(200).p_x(20)), node("b", st().w(100))}),
       {{"a", {0, 0, 138.4615f, 50}}, {"b", {138.4615f, 0, 61.5385f, 50}}}},
      {"an item frozen at its min leaves the shrinking to the others",
       node("root", st().size(200, 50),
            {node("a", st().w(150).min_w(px(140))), node("b", st().w(150))}),
       {{"a", {0, 0, 140, 50}}, {"b", {140, 0, 60, 50}}}},
      {"shrink 0 keeps its size and overflows",
       node("root", st().size(100, 50), {node("a", st().w(80).shrink(0)), node("b", st().w(80))}),
       {{"a", {0, 0, 80, 50}}, {"b", {80, 0, 20, 50}}}},
      {"a container's max height makes its children shrink",
       node("root", st().col().w(100).max_h(px(50)),
            {node("a", st().h(30)), node("b", st().h(30))}),
       {{"root", {0, 0, 100, 50}}, {"a", {0, 0, 100, 25}}, {"b", {0, 25, 100, 25}}}},
      {"a min larger than the max wins",
       node("root", st().size(300, 50), {node("a", st().grow(1).max_w(px(50)).min_w(px(80)))}),
       {{"a", {0, 0, 80, 50}}}},
  };
  for (const LayoutCase& c : cases)
    expect_layout(c);
}

// A flex item does not shrink below its min-content width unless min_w or hidden overflow lifts
// that floor.
TEST(FlexLayout, AutomaticMinimumSize) {
  FakeText words{{30, 40, 30}}; // max-content 110, min-content 40
  // In the first case bases of 110 and 200 overflow 100 by 210. By factor the text would lose 210
  // * 110 / 310 and end at 35.4839, below its longest word, so it is frozen at 40 and b gets 60.
  // In the last two cases the same text wraps to lines of 75 and 30: stretched it is 100 wide,
  // otherwise 75.
  const LayoutCase cases[] = {
      {"text stops shrinking at its longest word",
       node("root", st().w(100), {text("t", st(), words), node("b", st().w(200))}),
       {{"root", {0, 0, 100, 30}}, {"t", {0, 0, 40, 30}}, {"b", {40, 0, 60, 30}}}},
      {"min_w(0) lets the text shrink by its factor",
       node("root", st().w(100), {text("t", st().min_w(px(0)), words), node("b", st().w(200))}),
       {{"t", {0, 0, 35.4839f, 30}}, {"b", {35.4839f, 0, 64.5161f, 30}}}},
      {"hidden overflow drops the automatic minimum",
       node("root", st().w(100),
            {text("t", st().overflow_hidden(), words), node("b", st().w(200))}),
       {{"t", {0, 0, 35.4839f, 30}}, {"b", {35.4839f, 0, 64.5161f, 30}}}},
      {"a zero basis still grows no smaller than the content minimum",
       node("root", st().w(200),
            {text("t1", st().flex_1(), FakeText{{50, 50}, 10}),
             text("t2", st().flex_1(), FakeText{{30}})}),
       {{"root", {0, 0, 200, 20}}, {"t1", {0, 0, 100, 20}}, {"t2", {100, 0, 100, 20}}}},
      {"flex_1 with min_w(0) between fixed boxes takes exactly the rest",
       node("root", st().w(400).p(rems(1)).col(),
            {node("row", st().gap_x(8).items(AlignItems::Center),
                  {node("avatar", st().size(40, 40)),
                   text("label", st().flex_1().min_w(px(0)), FakeText{{300}, 5, 16}),
                   node("fixed", st().size(72, 20))})}),
       {{"row", {16, 16, 368, 40}},
        {"avatar", {16, 16, 40, 40}},
        {"label", {64, 28, 240, 16}},
        {"fixed", {312, 26, 72, 20}}}},
      {"a stretched column gives wrapping text its width",
       node("root", st().col().w(100), {text("t", st(), words)}),
       {{"t", {0, 0, 100, 20}}}},
      {"text that is not stretched takes its fit-content width",
       node("root", st().col().w(100).items(AlignItems::Start), {text("t", st(), words)}),
       {{"t", {0, 0, 75, 20}}}},
  };
  for (const LayoutCase& c : cases)
    expect_layout(c);
}

TEST(FlexLayout, Wrapping) {
  // In the first case c does not fit beside a and b (120 > 100). The lines start 20 and 0 high,
  // the gap takes 10, and the remaining 70 goes half to each: the second line begins at 55 + 10 =
  // 65 and c, with auto height, fills its 35. In the second case 45 + 10 + 45 is exactly 100, so b
  // does not wrap.
  const LayoutCase cases[] = {
      {"lines stretch to share the container's height",
       node("root", st().wrap().size(100, 100).gap_y(10),
            {node("a", st().size(40, 20)), node("b", st().size(40, 20)), node("c", st().w(40))}),
       {{"a", {0, 0, 40, 20}}, {"b", {40, 0, 40, 20}}, {"c", {0, 65, 40, 35}}}},
      {"lines packed at the start with gaps; an item that fits exactly stays on its line",
       node("root", st().wrap().w(100).gap_x(10).gap_y(5).content(AlignContent::Start),
            {node("a", st().size(45, 20)), node("b", st().size(45, 20)),
             node("c", st().size(45, 20))}),
       {{"root", {0, 0, 100, 45}},
        {"a", {0, 0, 45, 20}},
        {"b", {55, 0, 45, 20}},
        {"c", {0, 25, 45, 20}}}},
      {"lines centred and spaced by align-content",
       node("root", st().col().w(100),
            {node("centre", st().wrap().size(50, 100).content(AlignContent::Center),
                  {node("c1", st().size(30, 20)), node("c2", st().size(30, 20))}),
             node("between", st().wrap().size(50, 100).content(AlignContent::SpaceBetween),
                  {node("s1", st().size(30, 20)), node("s2", st().size(30, 20)),
                   node("s3", st().size(30, 20))})}),
       {{"c1", {0, 30, 30, 20}},
        {"c2", {0, 50, 30, 20}},
        {"s1", {0, 100, 30, 20}},
        {"s2", {0, 140, 30, 20}},
        {"s3", {0, 180, 30, 20}}}},
      {"a wrapping column breaks by height",
       node("root", st().col().wrap().size(100, 50).content(AlignContent::Start),
            {node("a", st().size(20, 30)), node("b", st().size(20, 30))}),
       {{"a", {0, 0, 20, 30}}, {"b", {20, 0, 20, 30}}}},
  };
  for (const LayoutCase& c : cases)
    expect_layout(c);
}

TEST(FlexLayout, Margins) {
  // Auto margins take the free space before justify-content sees it: two 50 px items in 200 leave
  // 100 for three auto margins, 33.3333 each, so b starts at 33.3333 + 50 + 33.3333 = 116.6667. In
  // the last case the 10% top margin is 40, a tenth of the width 400 and not of the height,
  // leaving 200 - 40 - 5 = 155.
  const LayoutCase cases[] = {
      {"auto margins on every side centre the item",
       node("root", st().size(200, 100), {node("a", st().size(50, 20).m(kAuto))}),
       {{"a", {75, 40, 50, 20}}}},
      {"an auto start margin pushes the item to the end",
       node("root", st().size(200, 100), {node("a", st().w(30)), node("b", st().w(30).m_l(kAuto))}),
       {{"a", {0, 0, 30, 100}}, {"b", {170, 0, 30, 100}}}},
      {"auto margins share the free space and override justify",
       node("root", st().size(200, 100).justify(JustifyContent::End),
            {node("a", st().size(50, 20).m_l(kAuto)), node("b", st().size(50, 20).m_x(kAuto))}),
       {{"a", {33.3333f, 0, 50, 20}}, {"b", {116.6667f, 0, 50, 20}}}},
      {"negative margins pull the next item back",
       node("root", st().col().w(200),
            {node("row", st().h(10), {node("a", st().w(50).m_r(px(-10))), node("b", st().w(50))}),
             node("a2", st().h(20).m_b(px(-5))), node("b2", st().h(20))}),
       {{"b", {40, 0, 50, 10}}, {"a2", {0, 10, 200, 20}}, {"b2", {0, 25, 200, 20}}}},
      {"margins take room from stretching and percentages refer to the width",
       node("root", st().size(400, 200),
            {node("a", st().w(10).m_t(pct(10)).m_b(px(5))), node("b", st().w(10).m_t(kAuto))}),
       {{"a", {0, 40, 10, 155}}, {"b", {10, 200, 10, 0}}}},
  };
  for (const LayoutCase& c : cases)
    expect_layout(c);
}

TEST(FlexLayout, PercentagesAndAspectRatio) {
  // Percentages use the content box: 400 by 200 with padding 20 gives 360 by 160, so 50% and 25%
  // are 180 and 40. The ratio is width over height: width 100 at ratio 2 gives height 50, and
  // height 80 at ratio 0.5 gives width 40.
  const LayoutCase cases[] = {
      {"percentages of the content box",
       node("root", st().size(400, 200).p(20),
            {node("a", st().w(pct(50)).h(pct(25))), node("b", st().basis(pct(25)).h(10))}),
       {{"a", {20, 20, 180, 40}}, {"b", {200, 20, 90, 10}}}},
      {"a percentage of an indefinite height counts as auto and does not stretch",
       node("root", st().w(400), {node("a", st().w(100).h(pct(50))), node("b", st().size(50, 60))}),
       {{"root", {0, 0, 400, 60}}, {"a", {0, 0, 100, 0}}}},
      {"a percentage of a stretched, definite height resolves",
       node("root", st().size(400, 100),
            {node("holder", st().w(100), {node("half", st().w(10).h(pct(50)))})}),
       {{"holder", {0, 0, 100, 100}}, {"half", {0, 0, 10, 50}}}},
      {"aspect ratio derives the missing size",
       node("root", st().size(300, 200).items(AlignItems::Start),
            {node("a", st().w(100).aspect(2)), node("b", st().h(80).aspect(0.5f))}),
       {{"a", {0, 0, 100, 50}}, {"b", {100, 0, 40, 80}}}},
      {"aspect ratio on a stretched column item",
       node("root", st().col().w(300), {node("a", st().aspect(2)), node("b", st().h(10))}),
       {{"root", {0, 0, 300, 160}}, {"a", {0, 0, 300, 150}}, {"b", {0, 150, 300, 10}}}},
      {"a square of a percentage width",
       node("root", st().size(400, 300).items(AlignItems::Start),
            {node("sq", st().w(pct(25)).aspect(1))}),
       {{"sq", {0, 0, 100, 100}}}},
  };
  for (const LayoutCase& c : cases)
    expect_layout(c);
}

TEST(FlexLayout, AbsoluteChildren) {
  // With a border of 1 the padding box runs from (1, 1) to (199, 99). The badge's right edge lies
  // 3 beyond it at 202, so it starts at 182. The other absolute boxes take no room, so flow still
  // starts at 11. The popup has 200 - 150 = 50 px of room for text that wants 75, hence two lines.
  const LayoutCase cases[] = {
      {"insets against the padding box; no insets sit at the content origin",
       node("root", st().size(200, 100).p(10).border(1),
            {node("badge", st().absolute().top(px(-3)).right(px(-3)).size(20, 20)),
             node("cover", st().absolute().inset(px(0))),
             node("static", st().absolute().size(10, 10)),
             node("centre", st().absolute().left(pct(50)).top(pct(50)).size(10, 10)),
             node("span", st().absolute().left(px(10)).right(px(10)).h(5)),
             node("bottom", st().absolute().bottom(px(4)).left(px(0)).size(8, 8)),
             node("flow", st().w(50))}),
       {{"badge", {182, -2, 20, 20}},
        {"cover", {1, 1, 198, 98}},
        {"static", {11, 11, 10, 10}},
        {"centre", {100, 50, 10, 10}},
        {"span", {11, 11, 178, 5}},
        {"bottom", {1, 87, 8, 8}},
        {"flow", {11, 11, 50, 78}}}},
      {"an absolute box without a width shrinks to fit its content",
       node("root", st().size(200, 100),
            {node("pop", st().absolute().left(px(150)).top(px(0)),
                  {text("t", st(), FakeText{{30, 40}})})}),
       {{"pop", {150, 0, 50, 20}}, {"t", {150, 0, 50, 20}}}},
      {"an absolute child's own absolute child follows it",
       node("root", st().size(200, 100),
            {node("outer", st().absolute().left(px(20)).top(px(30)).size(100, 50),
                  {node("inner", st().absolute().right(px(0)).bottom(px(0)).size(10, 10))})}),
       {{"inner", {110, 70, 10, 10}}}},
  };
  for (const LayoutCase& c : cases)
    expect_layout(c);
}

TEST(FlexLayout, BaselineAlignment) {
  // The last two values are the line height and the baseline: 20 high with the baseline at 15, and
  // below, 40 high with it at 28.
  FakeText small{{30}, 5, 20, 15.0f};
  FakeText large{{30}, 5, 40, 28.0f};
  // The lowest baseline sets the line: the box has no text and counts its bottom, 30, so small
  // moves down 30 - 15 = 15 and large 30 - 28 = 2. The root is then 2 + 40 = 42 high. In the
  // second case the padding lowers the label's baseline to 4 + 15 = 19, so it moves down 28 - 19 =
  // 9.
  const LayoutCase cases[] = {
      {"first baselines line up; a box without text aligns its bottom edge",
       node("root", st().w(300).items(AlignItems::Baseline),
            {text("small", st(), small), text("large", st(), large),
             node("box", st().size(10, 30))}),
       {{"root", {0, 0, 300, 42}},
        {"small", {0, 15, 30, 20}},
        {"large", {30, 2, 30, 40}},
        {"box", {60, 0, 10, 30}}}},
      {"a container's baseline is its first item's",
       node("root", st().w(300).items(AlignItems::Baseline),
            {node("label", st().p(4), {text("inner", st(), small)}), text("large", st(), large)}),
       {{"label", {0, 9, 38, 28}}, {"inner", {4, 13, 30, 20}}, {"large", {38, 0, 30, 40}}}},
  };
  for (const LayoutCase& c : cases)
    expect_layout(c);
}

TEST(FlexLayout, ScrollExtentCountsOverflowingChildren) {
  struct ScrollCase {
    const char* name;
    float shrink;
    float content_height;
    float child_height;
  };
  // The content height includes the padding at both ends. Three 50 px children have 100 - 10 = 90
  // px of room: they shrink to 30 each and fill exactly 100, or keep 50 each and reach 150 + 10 =
  // 160.
  const ScrollCase cases[] = {
      {"children that may shrink fit the viewport", 1, 100, 30},
      {"children that keep their size overflow it", 0, 160, 50},
  };
  for (const ScrollCase& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutEngine engine;
    std::vector<LayoutId> kids;
    for (int i = 0; i < 3; ++i)
      kids.push_back(engine.request_layout(st().h(50).shrink(c.shrink).s, {}));
    LayoutId list =
        engine.request_layout(st().col().size(100, 100).p(5).overflow_y_scroll().s, kids);
    engine.compute_layout(list, {AvailableSpace::definite(400), AvailableSpace::definite(300)}, 16);
    EXPECT_FLOAT_EQ(engine.content_size(list).height, c.content_height);
    EXPECT_FLOAT_EQ(engine.bounds(kids[2]).size.height, c.child_height);
  }
}

TEST(FlexLayout, ClearStartsAFreshTree) {
  LayoutEngine engine;
  LayoutId a = engine.request_layout(st().size(10, 10).s, {});
  // The first tree is laid out in full, so clear() has computed results to drop and not just
  // requested nodes.
  engine.compute_layout(engine.request_layout(st().s, std::vector<LayoutId>{a}),
                        {AvailableSpace::definite(100), AvailableSpace::definite(100)}, 16);
  engine.clear();
  LayoutId b = engine.request_layout(st().size(30, 20).s, {});
  LayoutId pad = engine.request_layout(st().w(5).s, {});
  // pad was requested after b but comes first in the child list, and the list decides the place: b
  // lands at x = 5.
  LayoutId root = engine.request_layout(st().s, std::vector<LayoutId>{pad, b});
  engine.compute_layout(root, {AvailableSpace::definite(100), AvailableSpace::definite(100)}, 16);
  EXPECT_EQ(engine.bounds(b), (ui::Bounds{{5, 0}, {30, 20}}));
}

// Nested containers ask their children for intrinsic sizes under several constraints.
// Without the per-node cache the measure calls grow exponentially with the depth.
TEST(FlexLayout, DeepNestingMeasuresEachLeafAFewTimes) {
  int calls = 0;
  FakeText leaf{{20, 30, 40}};
  // The counter must be set before the run. The engine measures through this object, so leaf has
  // to stay alive until compute_layout returns.
  leaf.calls = &calls;
  LayoutEngine engine;
  LayoutId id = engine.request_measured_layout(st().s, leaf);
  for (int depth = 0; depth < 24; ++depth) {
    // Rows and centred columns alternate, so parents ask for sizes on both axes and along changing
    // main axes. The chain's result is copied into `style` before its temporary goes away.
    St style = depth % 2 ? st().col().items(AlignItems::Center) : st().row();
    // True for 8 of the 24 levels, which mixes zero-basis items with items sized by their content.
    if (depth % 3 == 0) style.flex_1();
    // Each level wraps the previous id, building from the leaf outwards. The padding gives each
    // container a size of its own; together it takes 48 of the 200 px.
    id = engine.request_layout(style.p(1).s, std::vector<LayoutId>{id});
  }
  engine.compute_layout(id, {AvailableSpace::definite(200), AvailableSpace::definite(200)}, 16);
  // Just two uncached measurements per level would mean 2^24 calls, over 16 million, so the loose
  // bound of 200 still tells the two behaviours apart.
  EXPECT_LT(calls, 200);
  // Guards against passing the call limit by not laying out anything.
  EXPECT_GT(engine.bounds(id).size.height, 0);
}

} // namespace
