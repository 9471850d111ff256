/*
 * Shapes, measures and paints one string in one style. request_layout resolves the font, line
 * height and text run, then gives the layout a measure function that points back at the element,
 * so the element must stay in place while the layout may still call it. Measuring keeps sizes, not
 * lines: paint shapes or wraps the text again at the width the box finally got.
 */
#include <ui/elements/text.hpp>

#include <algorithm>

namespace ui {

namespace {

// Fractions are of `reference`; paint passes the box's width for the top padding too, not its
// height.
float edge_px(Length length, float reference, float rem_size) {
  switch (length.kind) {
  case Length::Kind::Px:
    return length.value;
  case Length::Kind::Rems:
    return length.value * rem_size;
  case Length::Kind::Fraction:
    return length.value * reference;
  case Length::Kind::Auto:
    return 0;
  }
  return 0;
}

} // namespace

AnyElement text_element(SharedString content) {
  return AnyElement::make(Text(std::move(content)));
}

// Only the base, text, style and id move. The resolved style, the cached sizes and the measure
// function's back pointer belong to one layout pass, and request_layout sets them up again at the
// new address.
Text::Text(Text&& other) noexcept
    : Element(std::move(other)), text_(std::move(other.text_)), style_(std::move(other.style_)),
      id_(std::move(other.id_)) {}

Size Text::Measure::operator()(AvailableSize space) const {
  Text& t = *text;
  // The layout may ask for the same width more than once. Only an exactly equal width counts as a
  // hit, since another width can wrap the text differently.
  for (std::uint8_t i = 0; i < t.measured_count_; ++i) {
    if (t.measured_[i].width == space.width) return t.measured_[i].size;
  }
  TextBoxOptions options;
  options.line_height = t.line_px_;
  options.white_space = t.text_style_.white_space;
  options.line_clamp = t.text_style_.line_clamp;
  options.ellipsis = t.text_style_.ellipsis.has_value();
  Size size = t.system_->measure_text(t.text_.view(), t.font_px_, t.runs_, options, space.width);
  t.measured_[t.measured_next_] = Measured{space.width, size};
  // The slots form a ring: once all are filled, the next new width overwrites the oldest entry.
  t.measured_next_ = static_cast<std::uint8_t>((t.measured_next_ + 1) % t.measured_.size());
  if (t.measured_count_ < t.measured_.size()) ++t.measured_count_;
  return size;
}

LayoutId Text::request_layout(Window& window, App&) {
  computed_ = Style{};
  computed_.refine(style_);
  const float rem = window.rem_size();
  text_style_ = refined(window.text_style(), computed_.text, rem);
  font_px_ = font_size_px(text_style_, rem);
  line_px_ = line_height_px(text_style_, rem);
  runs_.assign(1, TextRun{text_.size(), text_style_.font, text_style_.color});
  system_ = &window.text_system();
  measure_.text = this; // the element has reached its place in the arena
  measured_count_ = 0;
  measured_next_ = 0;
  // Shaped on one line, without wrapping, only to tell the layout where the first baseline lies.
  ShapedLine first = system_->shape_line(text_.view(), font_px_, runs_);
  return window.request_measured_layout(computed_.layout, MeasureFn(measure_),
                                        first.baseline_in(line_px_));
}

void Text::paint(const Bounds& bounds, Window& window, App&) {
  detail::paint_styled(computed_, bounds, window, [&] {
    const float rem = window.rem_size();
    const LayoutStyle& l = computed_.layout;
    const float w = bounds.size.width;
    const float left = edge_px(l.padding.left, w, rem) + l.border.left;
    const float right = edge_px(l.padding.right, w, rem) + l.border.right;
    const float top = edge_px(l.padding.top, w, rem) + l.border.top;
    const Bounds content{{bounds.origin.x + left, bounds.origin.y + top},
                         {std::max(0.0f, w - left - right), bounds.size.height}};

    // What the content mask hides of a line is cut off at a cluster boundary, with the
    // ellipsis when the style asks for one, rather than clipped through a glyph: a box
    // narrower than its text, or cut by a parent that hides its overflow, shows no part
    // of a letter at its edge. Only a left-to-right line whose start shows is cut so.
    const Bounds mask = window.content_mask().bounds;
    auto place = [&](ShapedLine line, size_t index, size_t start, size_t end) {
      float x = content.origin.x;
      // With 100 px of content and a 60 px line, 40 px are free: centring moves the line by 20,
      // right alignment by 40. A line wider than the content gives a negative value and starts
      // further left.
      const float free = content.size.width - line.width();
      if (text_style_.align == TextAlign::Center) x += free / 2;
      if (text_style_.align == TextAlign::Right) x += free;
      // Room from the line's start to the mask's right edge. With x at 10 and the mask ending at
      // 90, a 100 px line is cut to 80. The 0.01 tolerances keep rounding from cutting a line that
      // fits.
      const float visible = mask.right() - x;
      if (!line.right_to_left() && x >= mask.origin.x - 0.01f && visible > 0 &&
          line.width() > visible + 0.01f) {
        // `start` and `end` are byte offsets into the whole text. The line is cut from its source
        // text, so the run must cover that part's length, not the length runs_ holds.
        const std::string_view part = text_.view().substr(start, end - start);
        const TextRun run{part.size(), text_style_.font, text_style_.color};
        line = system_->truncate_line(part, font_px_, std::span(&run, 1), visible,
                                      text_style_.ellipsis ? text_style_.ellipsis->view() : "");
      }
      window.paint_text(line, {x, content.origin.y + line_px_ * static_cast<float>(index)},
                        line_px_);
    };

    // With an ellipsis the line is first cut to the content width; place may cut it again if the
    // mask leaves less room.
    if (text_style_.white_space == WhiteSpace::Nowrap) {
      ShapedLine line = text_style_.ellipsis ? system_->truncate_line(text_.view(), font_px_, runs_,
                                                                      content.size.width,
                                                                      text_style_.ellipsis->view())
                                             : system_->shape_line(text_.view(), font_px_, runs_);
      place(std::move(line), 0, 0, text_.size());
      return;
    }
    WrapOptions options;
    options.line_clamp = text_style_.line_clamp;
    if (text_style_.ellipsis) options.ellipsis = text_style_.ellipsis->view();
    std::vector<WrappedLine> lines =
        system_->wrap(text_.view(), font_px_, runs_, content.size.width, options);
    for (size_t i = 0; i < lines.size(); ++i)
      place(lines[i].line, i, lines[i].start, lines[i].end);
  });
}

} // namespace ui
