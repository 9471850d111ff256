// ui/elements/text.hpp: a leaf of text.
//
// text("...") (or a string passed as a child) shows its text in the inherited text
// style. It takes the builder calls of ui/style.hpp too, so a text can size and align
// itself in a flex line (text("Title").flex_1().min_w(px(0)).truncate()) and change
// its own text style.
//
// Layout measures the text: as one line when it does not wrap, else wrapped at the
// width offered, clamped to line_clamp lines. Paint cuts a line that does not fit with
// the ellipsis, when the style gives one, at a grapheme boundary; a clamped text ends
// its last line in the ellipsis. Lines stack from the top of the content box, each in
// a line box of the line height, aligned left, centred or right. A line the content mask
// cuts on its right is cut at a grapheme boundary where the mask ends (with the
// ellipsis, when the style gives one), so no glyph shows only in part at that edge.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <ui/element.hpp>
#include <ui/elements/div.hpp>
#include <ui/style.hpp>
#include <ui/text.hpp>
#include <ui/window.hpp>

namespace ui {

class Text : public Element, public Styled<Text> {
 public:
  explicit Text(SharedString text) : text_(std::move(text)) {}
  Text(Text&& other) noexcept;
  Text& operator=(Text&&) = delete;

  StyleRefinement& style() { return style_; }

  Text&& id(ElementId id) && {
    id_ = std::move(id);
    return std::move(*this);
  }
  Text& id(ElementId id) & {
    id_ = std::move(id);
    return *this;
  }

  const SharedString& content() const { return text_; }

  std::optional<ElementId> id() const override { return id_; }
  LayoutId request_layout(Window& window, App& app) override;
  void paint(const Bounds& bounds, Window& window, App& app) override;

 private:
  struct Measure {
    Text* text;
    Size operator()(AvailableSize space) const;
  };
  // Layout asks a leaf for a few widths (min-content, max-content, the final one), some
  // more than once; the answers of this frame are kept here.
  struct Measured {
    AvailableSpace width;
    Size size;
  };

  SharedString text_;
  StyleRefinement style_;
  std::optional<ElementId> id_;
  // This frame's resolved style, for measuring and painting.
  Style computed_;
  TextStyle text_style_;
  float font_px_ = 0;
  float line_px_ = 0;
  std::vector<TextRun> runs_;
  TextSystem* system_ = nullptr;
  Measure measure_{this};
  std::array<Measured, 4> measured_{};
  std::uint8_t measured_count_ = 0;
  std::uint8_t measured_next_ = 0;
};

inline Text text(SharedString content) {
  return Text(std::move(content));
}

} // namespace ui
