// tembro_core/i18n/embedded_catalogues.hpp - the catalogue texts compiled into the program.
//
// The definitions are generated at build time from core/i18n/<language>/<area>.toml; the
// views point at string literals.
#pragma once

#include <span>

#include <tembro_core/i18n/catalogue.hpp>

namespace tembro_core::i18n::detail {

std::span<const CatalogueArea> embedded_english_areas();
std::span<const CatalogueArea> embedded_vietnamese_areas();

} // namespace tembro_core::i18n::detail
