/*
 * Checks that the two font families built into the kit can be used once they are registered. Each
 * test starts an application with real text handling, registers the fonts and then questions the
 * text system: first which face a family and weight resolve to, then which faces a shaped
 * Vietnamese line uses. Registration has to come before either question.
 */
#include <kelvane/fonts.hpp>

#include <gtest/gtest.h>

#include <ui/test/test_app.hpp>
#include <ui/text.hpp>

namespace kelvane::fonts {
namespace {

TEST(EmbeddedFonts, BothFamiliesResolveToTheirThreeWeights) {
  ui::test::TestOptions options;
  options.text = ui::TextMode::Real;
  ui::test::TestApp app(options);
  register_embedded_fonts(app.cx());
  ui::TextSystem& text = app.cx().text_system();
  for (std::string_view family : {kMonaSans, kBeVietnamPro}) {
    for (float weight : {400.0f, 500.0f, 600.0f}) {
      SCOPED_TRACE(std::string(family) + " " + std::to_string(weight));
      ui::Font font;
      font.family = ui::SharedString(family);
      font.weight = ui::FontWeight{weight};
      const ui::FontId id = text.resolve_font(font);
      // The published Mona Sans files name their family with a style word after it.
      EXPECT_TRUE(text.face_family(id).starts_with(family)) << text.face_family(id);
      // Exact equality, so a missing weight can't pass by resolving to its nearest neighbour.
      EXPECT_EQ(text.face_weight(id).value, weight);
    }
  }
}

// Vietnamese letters come from the embedded faces, not from a system fallback.
TEST(EmbeddedFonts, VietnameseTextShapesWithTheEmbeddedFamily) {
  ui::test::TestOptions options;
  options.text = ui::TextMode::Real;
  ui::test::TestApp app(options);
  register_embedded_fonts(app.cx());
  ui::TextSystem& text = app.cx().text_system();
  for (std::string_view family : {kMonaSans, kBeVietnamPro}) {
    ui::TextRun run;
    // The run length counts bytes, not letters: the text has 10 characters but takes 14 bytes, as
    // "ế" and "ệ" need three each. A shorter length would leave the end of the line without a
    // font.
    run.len = std::string_view("Tiếng Việt").size();
    run.font.family = ui::SharedString(family);
    const ui::ShapedLine line = text.shape_line("Tiếng Việt", 16, std::span(&run, 1));
    for (const ui::ShapedRun& shaped : line.runs())
      EXPECT_TRUE(text.face_info(shaped.face).family.starts_with(family))
          << text.face_info(shaped.face).family;
  }
}

} // namespace
} // namespace kelvane::fonts
