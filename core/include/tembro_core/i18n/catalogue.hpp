// tembro_core/i18n/catalogue.hpp - the translation catalogues behind t().
//
// Each language's catalogue is compiled into the program as 13 TOML documents, one per
// area of the interface, always in the same order. Its flat table maps every full key
// (the area, the TOML table path and the name, joined by ".") to its text. The tables of
// the embedded catalogues are built once, on first use, under a one-time initialisation
// that concurrent callers wait for, and are never freed: threads still running at exit
// may keep using the views into them.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include <tl/expected.hpp>

#include <tembro_core/i18n/language.hpp>

namespace tembro_core::i18n {

// One area of a catalogue: its name ("player") and its TOML text. Both views point at
// text that lives as long as the program when they come from embedded_areas().
struct CatalogueArea {
  std::string_view name;
  std::string_view document;
};

// Lets the table be probed with a string_view without building a string.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};

using FlatTable = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

// The compiled-in areas of a language (English for anything but Vietnamese).
[[nodiscard]] std::span<const CatalogueArea> embedded_areas(Language language);

// Flattens the areas in order. Every value must be a string or a table (an empty table adds
// nothing); otherwise the error names the full key and the kind of value found, and a
// document that is not TOML gives an error naming the area and the parser's message.
[[nodiscard]] tl::expected<FlatTable, std::string>
build_flat_table(std::span<const CatalogueArea> areas);

// The flat table of a language's embedded catalogue (English for anything but
// Vietnamese), built on first use. A broken embedded catalogue is a defect of the build:
// building it logs the error and aborts.
[[nodiscard]] const FlatTable& flat_table(Language language);

// The lookup rule of t(): the Vietnamese text when a Vietnamese table is given and holds
// the key, else the English text, else the key itself.
[[nodiscard]] std::string_view lookup(std::string_view key, const FlatTable* vietnamese,
                                      const FlatTable& english);

} // namespace tembro_core::i18n
