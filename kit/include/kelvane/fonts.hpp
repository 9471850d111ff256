// kelvane/fonts.hpp: the kit's embedded font families, "Mona Sans" and "Be Vietnam Pro",
// each at the weights 400, 500 and 600 of the theme's text.
#pragma once

#include <string_view>

#include <ui/app.hpp>

namespace kelvane::fonts {

inline constexpr std::string_view kMonaSans = "Mona Sans";
inline constexpr std::string_view kBeVietnamPro = "Be Vietnam Pro";

// Registers every embedded face with the framework's text system in one call. The
// fonts are fixed data, so a rejection means a damaged build: the program stops.
void register_embedded_fonts(ui::App& app);

} // namespace kelvane::fonts
