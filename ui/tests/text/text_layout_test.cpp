// Text boxes measured by the text system inside flex layouts, with the fixed metric:
// at 16 px every grapheme is 8 px wide; lines are 20 px high.
#include <ui/layout.hpp>
#include <ui/text.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr float kSize = 16;
constexpr float kLine = 20;

// The measuring callback handed to the layout engine. It holds a plain pointer to the text system,
// which must therefore outlive the layout pass.
struct TextBox {
  ui::TextSystem* text;
  std::string content;
  ui::TextBoxOptions options{kLine};
  // One run covers the whole content, its length counted in bytes rather than graphemes. The
  // initialiser reads content, so this member must stay declared after it.
  std::vector<ui::TextRun> runs{{content.size(), ui::system_ui_font(), ui::black()}};

  // Only the width on offer matters; the height follows from how the text wraps.
  ui::Size operator()(ui::AvailableSize room) const {
    return text->measure_text(content, kSize, runs, options, room.width);
  }
};

ui::LayoutStyle sized(float w, float h) {
  ui::LayoutStyle s;
  s.width = ui::px(w);
  s.height = ui::px(h);
  return s;
}

const ui::AvailableSize kWindow{ui::AvailableSpace::definite(400),
                                ui::AvailableSpace::definite(300)};

// The root's 16 px padding leaves the row 400 - 32 = 368 px. Taking off the boxes of 40 and 72 and
// two gaps of 8 leaves 240 for the label, at x = 16 + 40 + 8 = 64. Centred in the 40 px row, it
// starts at y = 16 + (40 - 20) / 2 = 26.
TEST(TextLayout, ATruncatedLabelTakesTheRestOfItsRowAndFitsIt) {
  ui::TextSystem text(ui::TextMode::Fixed);
  TextBox label{
      &text, "Xin ch\u00E0o th\u1EBF gi\u1EDBi, \u0111\u00E2y l\u00E0 m\u1ED9t d\u00F2ng d\u00E0i"};
  label.options.white_space = ui::WhiteSpace::Nowrap;
  ui::LayoutEngine engine;
  ui::LayoutStyle label_style;
  label_style.flex_grow = 1;
  label_style.flex_basis = ui::pct(0);
  // The unwrapped text is 38 graphemes, or 304 px. A zero minimum lets the label become narrower
  // than that.
  label_style.min_width = ui::px(0);
  label_style.overflow_x = ui::Overflow::Hidden;
  ui::LayoutId ids[] = {engine.request_layout(sized(40, 40), {}),
                        engine.request_measured_layout(label_style, label, 14.0f),
                        engine.request_layout(sized(72, 20), {})};
  ui::LayoutStyle row;
  row.column_gap = ui::px(8);
  row.align_items = ui::AlignItems::Center;
  ui::LayoutId row_id = engine.request_layout(row, ids);
  ui::LayoutStyle root;
  root.flex_direction = ui::FlexDirection::Column;
  root.padding = ui::Edges<ui::Length>::all(ui::rems(1));
  ui::LayoutId root_id = engine.request_layout(root, std::span(&row_id, 1));
  engine.compute_layout(root_id, kWindow, 16);

  ui::Bounds box = engine.bounds(ids[1]);
  EXPECT_EQ(box, (ui::Bounds{{64, 26}, {240, 20}}));
  ui::ShapedLine line = text.truncate_line(label.content, kSize, label.runs, box.size.width);
  EXPECT_TRUE(line.text().ends_with("\u2026"));
  EXPECT_LE(line.width(), box.size.width);
  EXPECT_EQ(line.width(), 240); // 29 graphemes and the ellipsis, 8 px each
}

// Adding "gamma" to the first line would need 128 px, so the text breaks there. The column has no
// height of its own and takes the 40 px of the two lines.
TEST(TextLayout, AParagraphWrapsAtItsBoxWidth) {
  ui::TextSystem text(ui::TextMode::Fixed);
  TextBox paragraph{&text, "alpha beta gamma delta"};
  ui::LayoutEngine engine;
  ui::LayoutId p = engine.request_measured_layout({}, paragraph, 14.0f);
  ui::LayoutStyle column;
  column.flex_direction = ui::FlexDirection::Column;
  column.width = ui::px(100);
  ui::LayoutId root = engine.request_layout(column, std::span(&p, 1));
  engine.compute_layout(root, kWindow, 16);
  // "alpha beta" (80 px) and "gamma delta" (88 px) at 100 px.
  EXPECT_EQ(engine.bounds(p), (ui::Bounds{{0, 0}, {100, 40}}));
  EXPECT_EQ(engine.bounds(root).size.height, 40);
}

// Items of 80 and 100 px overflow the 60 px row by 120. Shrinking in proportion would leave the
// text about 26.7 px, less than "alpha" at 40, so it stops at 40 and the empty box gives up the
// rest, ending at 20.
TEST(TextLayout, TextShrinksNoFurtherThanItsLongestWord) {
  ui::TextSystem text(ui::TextMode::Fixed);
  TextBox words{&text, "alpha beta"};
  ui::LayoutEngine engine;
  ui::LayoutId ids[] = {engine.request_measured_layout({}, words, 14.0f),
                        engine.request_layout(sized(100, 10), {})};
  ui::LayoutStyle row;
  row.width = ui::px(60);
  ui::LayoutId root = engine.request_layout(row, ids);
  engine.compute_layout(root, kWindow, 16);
  EXPECT_EQ(engine.bounds(ids[0]), (ui::Bounds{{0, 0}, {40, 40}}));
  EXPECT_EQ(engine.bounds(ids[1]), (ui::Bounds{{40, 0}, {20, 10}}));
}

} // namespace
