// tembro_core/i18n/catalogue.cpp - flattening the TOML catalogues into lookup tables.
#include <tembro_core/i18n/catalogue.hpp>

#include <tembro_core/logging/log.hpp>

#include "i18n/embedded_catalogues.hpp"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <cstdio>
#include <cstdlib>

namespace tembro_core::i18n {

namespace {

// Supplies the type word for the error that flatten_into reports. Strings and tables fall through
// to "unknown" because flatten_into handles both before it asks for a kind.
std::string_view value_kind(const toml::node& node) {
  switch (node.type()) {
  case toml::node_type::integer:
    return "integer";
  case toml::node_type::floating_point:
    return "float";
  case toml::node_type::boolean:
    return "boolean";
  case toml::node_type::date:
  case toml::node_type::time:
  case toml::node_type::date_time:
    return "datetime";
  case toml::node_type::array:
    return "array";
  case toml::node_type::none:
  case toml::node_type::table:
  case toml::node_type::string:
    break;
  }
  return "unknown";
}

// Walks the table depth first and joins the names with dots: under the prefix "player", a text
// "play" inside a table "controls" is stored as "player.controls.play". The first value that is
// neither a text nor a table ends the walk, leaving out partly filled, so a caller must drop it on
// error.
tl::expected<void, std::string> flatten_into(FlatTable& out, const std::string& prefix,
                                             const toml::table& table) {
  for (const auto& [name, node] : table) {
    std::string full_key = fmt::format("{}.{}", prefix, name.str());
    if (const toml::value<std::string>* text = node.as_string()) {
      // A later area may repeat a full key; the later text wins.
      out.insert_or_assign(std::move(full_key), text->get());
    } else if (const toml::table* inner = node.as_table()) {
      // full_key is moved from only in the string branch, so it is still whole here as the prefix
      // for the inner table.
      if (auto nested = flatten_into(out, full_key, *inner); !nested) {
        return nested;
      }
    } else {
      return tl::unexpected(fmt::format("catalogue key {}: expected a text or a table, found {}",
                                        full_key, value_kind(node)));
    }
  }
  return {};
}

[[noreturn]] void stop_on_broken_catalogue(std::string_view message) {
  // The catalogues are part of the program; one that does not read is a build defect, and
  // carrying on would show keys instead of texts everywhere.
  TEMBRO_LOG_ERROR("tembro_core::i18n", "{}", message);
  // abort runs no destructors or exit handlers, so the message has to be flushed first.
  logging::flush();
  // A string_view need not end in a null character, so the length is passed as the precision,
  // which printf takes as an int.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::abort();
}

const FlatTable& build_or_stop(Language language) {
  auto table = build_flat_table(embedded_areas(language));
  if (!table) {
    stop_on_broken_catalogue(table.error());
  }
  // Never freed: threads that outlive main may still hold views into it.
  return *new FlatTable(std::move(*table));
}

} // namespace

// Every value other than Vietnamese selects the English areas, NotChosen included.
std::span<const CatalogueArea> embedded_areas(Language language) {
  return language == Language::Vietnamese ? detail::embedded_vietnamese_areas()
                                          : detail::embedded_english_areas();
}

// The area name becomes the first part of each key. toml::parse reports bad syntax by throwing;
// the catch turns that into an error value with the area, line and column, so callers have one
// kind of failure to handle.
tl::expected<FlatTable, std::string> build_flat_table(std::span<const CatalogueArea> areas) {
  FlatTable out;
  for (const CatalogueArea& area : areas) {
    toml::table document;
    try {
      document = toml::parse(area.document, area.name);
    } catch (const toml::parse_error& error) {
      const toml::source_position where = error.source().begin;
      return tl::unexpected(fmt::format("catalogue area {}: {} (line {}, column {})", area.name,
                                        error.description(), where.line, where.column));
    }
    if (auto flattened = flatten_into(out, std::string(area.name), document); !flattened) {
      return tl::unexpected(std::move(flattened.error()));
    }
  }
  return out;
}

const FlatTable& flat_table(Language language) {
  // Function-local statics give the one-time build that concurrent first callers wait for.
  if (language == Language::Vietnamese) {
    // Each language has its own static inside its own path, so asking for English never builds the
    // Vietnamese table.
    static const FlatTable& vietnamese = build_or_stop(Language::Vietnamese);
    return vietnamese;
  }
  static const FlatTable& english = build_or_stop(Language::English);
  return english;
}

// Falls back from Vietnamese to English to the key itself, so a missing text shows up as its key.
// In that last case the view points at the caller's own characters and lasts only as long as they
// do. A null vietnamese skips the first step.
std::string_view lookup(std::string_view key, const FlatTable* vietnamese,
                        const FlatTable& english) {
  if (vietnamese != nullptr) {
    if (auto found = vietnamese->find(key); found != vietnamese->end()) {
      return found->second;
    }
  }
  if (auto found = english.find(key); found != english.end()) {
    return found->second;
  }
  return key;
}

} // namespace tembro_core::i18n
