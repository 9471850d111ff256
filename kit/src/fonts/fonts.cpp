/*
 * Hands the embedded font files to the application's text system at start-up and ends the process
 * with a message if they are refused.
 */
#include <kelvane/fonts.hpp>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <ui/text.hpp>

#include "embedded/embedded.hpp"

namespace kelvane::fonts {

void register_embedded_fonts(ui::App& app) {
  const auto embedded = detail::embedded_fonts();
  // Copies the spans and not the font bytes, which stay in the embedded data.
  std::vector<std::span<const std::byte>> files(embedded.begin(), embedded.end());
  ui::Result<void> added = app.text_system().add_fonts(std::move(files));
  if (!added) {
    std::fprintf(stderr, "kelvane: font nhúng hỏng (%s)\n", added.error().full_text().c_str());
    std::abort();
  }
}

} // namespace kelvane::fonts
