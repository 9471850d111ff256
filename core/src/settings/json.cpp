#include <tembro_core/settings/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace tembro_core::settings::json {
namespace {

// Builds the document from the parser's events, like the library's own builder, but
// stops at the nesting limit. Keeps the library's rule for a repeated key: the slot of
// the first occurrence is reused, so the last value wins at the first place.
class Builder {
 public:
  Builder(Json& root, std::size_t max_depth) : root_(root), max_depth_(max_depth) {}

  bool null() { return put(nullptr) != nullptr; }
  bool boolean(bool value) { return put(value) != nullptr; }
  bool number_integer(Json::number_integer_t value) { return put(value) != nullptr; }
  bool number_unsigned(Json::number_unsigned_t value) { return put(value) != nullptr; }
  bool number_float(Json::number_float_t value, const Json::string_t&) {
    return put(value) != nullptr;
  }
  bool string(Json::string_t& value) { return put(std::move(value)) != nullptr; }
  bool binary(Json::binary_t& value) { return put(Json::binary(std::move(value))) != nullptr; }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool key(Json::string_t& name) {
    slot_ = &(*stack_.back())[name];
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) {
    error_position_ = position;
    error_text_ = ex.what();
    return false;
  }

  bool depth_exceeded() const { return depth_exceeded_; }
  std::size_t error_position() const { return error_position_; }
  const std::string& error_text() const { return error_text_; }

 private:
  template <class V> Json* put(V&& value) {
    if (stack_.empty()) {
      root_ = Json(std::forward<V>(value));
      return &root_;
    }
    Json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(Json(std::forward<V>(value)));
      return &top.back();
    }
    *slot_ = Json(std::forward<V>(value));
    return slot_;
  }

  bool open(Json container) {
    if (stack_.size() >= max_depth_) {
      depth_exceeded_ = true;
      return false;
    }
    // The pointer stays valid: the parent gains no other element while this one is open.
    stack_.push_back(put(std::move(container)));
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  Json& root_;
  std::size_t max_depth_;
  std::vector<Json*> stack_;
  Json* slot_ = nullptr;
  bool depth_exceeded_ = false;
  std::size_t error_position_ = 0;
  std::string error_text_;
};

// The library's message without its "[json.exception...] parse error at ...: " prefix,
// since we give the position ourselves.
std::string bare_message(std::string_view what) {
  if (!what.empty() && what.front() == '[') {
    if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  if (what.starts_with("parse error")) {
    if (auto colon = what.find(": "); colon != std::string_view::npos) {
      what.remove_prefix(colon + 2);
    }
  }
  return std::string(what);
}

// Line and column (from 1) of the byte at the 1-based position; a position past the end
// stands for the end of the input.
SyntaxError at_position(std::string_view text, std::size_t position, std::string message) {
  position = std::clamp<std::size_t>(position, 1, text.size() + 1);
  std::string_view before = text.substr(0, position - 1);
  SyntaxError error{std::move(message), 1, position};
  error.line += static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  if (auto newline = before.rfind('\n'); newline != std::string_view::npos) {
    error.column = position - (newline + 1);
  }
  return error;
}

// The 1-based position of the bracket that first opens level max_depth + 1, found by a
// scan that skips string contents. Only called once the parser has stopped there.
std::size_t deep_bracket_position(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return i + 1;
    } else if (c == ']' || c == '}') {
      if (depth > 0) --depth;
    }
  }
  return text.size() + 1;
}

std::string_view kind_name(const Json& value) {
  switch (value.type()) {
  case Json::value_t::array:
    return "sequence";
  case Json::value_t::object:
    return "map";
  default:
    return "value";
  }
}

} // namespace

std::string SyntaxError::text() const {
  return fmt::format("{} at line {} column {}", message, line, column);
}

tl::expected<Json, SyntaxError> parse(std::string_view text, std::size_t max_depth) {
  // The library skips a byte-order mark; our files must not start with one.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return tl::unexpected(SyntaxError{"syntax error while parsing value - byte-order mark", 1, 1});
  }
  Json root;
  Builder builder(root, max_depth);
  bool ok = Json::sax_parse(text, &builder, nlohmann::detail::input_format_t::json,
                            /*strict=*/true, /*ignore_comments=*/false);
  if (ok) return root;
  if (builder.depth_exceeded()) {
    return tl::unexpected(
        at_position(text, deep_bracket_position(text, max_depth), "recursion limit exceeded"));
  }
  return tl::unexpected(
      at_position(text, builder.error_position(), bare_message(builder.error_text())));
}

tl::expected<std::string, std::string> dump_pretty(const Json& value) {
  try {
    return value.dump(2);
  } catch (const nlohmann::detail::exception& e) {
    return tl::unexpected(bare_message(e.what()));
  }
}

tl::expected<std::string, std::string> dump_pretty(const Json32& value) {
  try {
    return value.dump(2);
  } catch (const nlohmann::detail::exception& e) {
    return tl::unexpected(bare_message(e.what()));
  }
}

std::string describe(const Json& value) {
  switch (value.type()) {
  case Json::value_t::null:
    return "null";
  case Json::value_t::boolean:
    return fmt::format("boolean `{}`", value.get<bool>());
  case Json::value_t::number_integer:
  case Json::value_t::number_unsigned:
  case Json::value_t::number_float:
    return fmt::format("{} `{}`", value.is_number_float() ? "floating point" : "integer",
                       value.dump());
  case Json::value_t::string:
    return "string " + value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
  case Json::value_t::array:
  case Json::value_t::object:
  case Json::value_t::binary:
  case Json::value_t::discarded:
    return std::string(kind_name(value));
  }
  return "value";
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

std::string invalid_value(const Json& value, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe(value), expected);
}

std::string missing_field(std::string_view name) {
  return fmt::format("missing field `{}`", name);
}

std::string unknown_variant(std::string_view text, std::span<const std::string_view> names) {
  std::string out = fmt::format("unknown variant `{}`, expected one of ", text);
  bool first = true;
  for (std::string_view name : names) {
    if (!first) out += ", ";
    first = false;
    out += fmt::format("`{}`", name);
  }
  return out;
}

namespace {

template <class T> ReadResult<T> read_unsigned(const Json& value, std::string_view name) {
  if (!value.is_number_integer()) return tl::unexpected(invalid_type(value, name));
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n <= std::numeric_limits<T>::max()) return static_cast<T>(n);
  }
  return tl::unexpected(invalid_value(value, name));
}

} // namespace

ReadResult<std::uint8_t> read_u8(const Json& value) {
  return read_unsigned<std::uint8_t>(value, "u8");
}

ReadResult<std::uint32_t> read_u32(const Json& value) {
  return read_unsigned<std::uint32_t>(value, "u32");
}

ReadResult<std::uint64_t> read_u64(const Json& value) {
  return read_unsigned<std::uint64_t>(value, "u64");
}

ReadResult<float> read_f32(const Json& value) {
  if (!value.is_number()) return tl::unexpected(invalid_type(value, "f32"));
  double d = value.get<double>();
  // Converting a double beyond the float range is undefined behaviour in C++; IEEE
  // rounding sends everything from the largest float plus half a step upwards to
  // infinity, so do that by hand.
  constexpr double kOverflow = 0x1.ffffffp127;
  if (std::isfinite(d) && std::fabs(d) >= kOverflow) {
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    return d > 0 ? kInfinity : -kInfinity;
  }
  return static_cast<float>(d);
}

ReadResult<double> read_f64(const Json& value) {
  if (!value.is_number()) return tl::unexpected(invalid_type(value, "f64"));
  return value.get<double>();
}

ReadResult<bool> read_bool(const Json& value) {
  if (!value.is_boolean()) return tl::unexpected(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

ReadResult<std::string> read_string(const Json& value) {
  if (!value.is_string()) return tl::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

} // namespace tembro_core::settings::json
