// The JSON reader and writer of the core's files (settings, session, key bindings).
//
// A thin layer over nlohmann-json that makes it behave as our files need:
// - a leading byte-order mark is a syntax error (the library would skip it);
// - a syntax error carries its line and column, counted from 1;
// - nesting is limited (128 levels unless told otherwise), so a hostile file cannot
//   exhaust the stack of the recursive copy and dump operations;
// - objects keep the order of their keys, and a key given twice keeps its last value at
//   the place of its first occurrence.
// It also builds the error texts of the record readers, which name what was expected
// ("invalid type: string \"75\", expected u8"); those texts reach only the log.
// Everything here is a pure function, safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace tembro_core::settings::json {

// The document type of parsed files: numbers with a fraction are 64-bit floats.
using Json = nlohmann::ordered_json;

// The same with 32-bit floats, for writing records whose numbers are 32-bit: its dump
// gives the shortest text that reads back as the same 32-bit value.
using Json32 = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                    std::int64_t, std::uint64_t, float>;

inline constexpr std::size_t kDefaultMaxDepth = 128;

// The settings and session files are read whole; a larger one is not read at all (it is
// logged and the defaults are used), so a damaged file cannot take the memory.
inline constexpr std::size_t kMaxFileBytes = 64 * 1024 * 1024;

struct SyntaxError {
  std::string message; // what the parser found, without the position
  std::size_t line = 1;
  std::size_t column = 1;

  // "{message} at line {line} column {column}", as set-aside reasons show it.
  std::string text() const;
};

// Parses text as one JSON value; white space may surround it, nothing else.
[[nodiscard]] tl::expected<Json, SyntaxError> parse(std::string_view text,
                                                    std::size_t max_depth = kDefaultMaxDepth);

// The pretty form: two spaces per level, "[]" and "{}" for empty containers, no final
// line break. Fails with the writer's message when a string is not valid UTF-8.
[[nodiscard]] tl::expected<std::string, std::string> dump_pretty(const Json& value);
[[nodiscard]] tl::expected<std::string, std::string> dump_pretty(const Json32& value);

// Record reading: a value or the reader's error text.
template <class T> using ReadResult = tl::expected<T, std::string>;

// How an error text names a value: "integer `5`", "string \"x\"", "map", ...
std::string describe(const Json& value);

// "invalid type: {describe(value)}, expected {expected}"
std::string invalid_type(const Json& value, std::string_view expected);
// "invalid value: {describe(value)}, expected {expected}"
std::string invalid_value(const Json& value, std::string_view expected);
// "missing field `{name}`"
std::string missing_field(std::string_view name);
// "unknown variant `{text}`, expected one of `a`, `b`"
std::string unknown_variant(std::string_view text, std::span<const std::string_view> names);

[[nodiscard]] ReadResult<std::uint8_t> read_u8(const Json& value);
[[nodiscard]] ReadResult<std::uint32_t> read_u32(const Json& value);
[[nodiscard]] ReadResult<std::uint64_t> read_u64(const Json& value);
// Any number, integer or not, rounded to the nearest 32-bit float (too large: infinite).
[[nodiscard]] ReadResult<float> read_f32(const Json& value);
// Any number, integer or not.
[[nodiscard]] ReadResult<double> read_f64(const Json& value);
[[nodiscard]] ReadResult<bool> read_bool(const Json& value);
[[nodiscard]] ReadResult<std::string> read_string(const Json& value);

} // namespace tembro_core::settings::json
