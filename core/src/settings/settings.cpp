/*
 * Reads, repairs and writes the application settings as JSON. Loading turns a default Settings
 * into a JSON object, lets apply_members put the file's members onto it while read_settings
 * accepts or refuses each one, and then sanitizes the numbers that had the right type but a bad
 * range. Saving goes the other way through settings_json and passes the text to a JsonSaver. The
 * name tables at the top serve both directions, so what name() writes is what read_enum finds
 * again.
 */
#include <tembro_core/settings/settings.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "settings/json_file.hpp"
#include <tembro_core/keymap/keymap.hpp>
#include <tembro_core/logging/log.hpp>
#include <tembro_core/paths/paths.hpp>
#include <tembro_core/settings/json.hpp>
#include <tembro_core/settings/json_saver.hpp>

namespace tembro_core::settings {

// Sections: enumeration names; reading the record; writing it; load, sanitize, save.

namespace {

using json::Json;
using json::ReadResult;

// In this table and the ones below, the order must follow the enumerators: name() uses the
// enumerator's value as an index without a range check, and read_enum casts the index back. "dark"
// stands at index 1 of kThemeNames, so it reads as the ThemeChoice with value 1. A new enumerator
// needs its text added at the same position, or name() would index past the end or return a
// neighbour's text.
constexpr std::array<std::string_view, 2> kLanguageNames = {"vi", "en"};
constexpr std::array<std::string_view, 3> kThemeNames = {"light", "dark", "system"};
constexpr std::array<std::string_view, 2> kFontNames = {"mona_sans", "be_vietnam_pro"};
constexpr std::array<std::string_view, 2> kLayoutNames = {"cards", "grid"};
constexpr std::array<std::string_view, 3> kRouteNames = {"my_music", "now_playing", "playlists"};
constexpr std::array<std::string_view, 9> kPresetNames = {"custom",        "flat",  "bass_strong",
                                                          "bass_moderate", "pop",   "rock",
                                                          "electronic",    "vocal", "treble"};

} // namespace

std::string_view name(Language value) {
  return kLanguageNames[static_cast<std::size_t>(value)];
}
std::string_view name(ThemeChoice value) {
  return kThemeNames[static_cast<std::size_t>(value)];
}
std::string_view name(Font value) {
  return kFontNames[static_cast<std::size_t>(value)];
}
std::string_view name(LayoutStyle value) {
  return kLayoutNames[static_cast<std::size_t>(value)];
}
std::string_view name(StartRoute value) {
  return kRouteNames[static_cast<std::size_t>(value)];
}
std::string_view name(EqPreset value) {
  return kPresetNames[static_cast<std::size_t>(value)];
}

bool boost_makes_custom(EqPreset preset) {
  // There is no default label, so compilers that warn about unhandled enumerators can point here
  // when a preset is added.
  switch (preset) {
  case EqPreset::Flat:
  case EqPreset::Pop:
  case EqPreset::Rock:
  case EqPreset::Electronic:
  case EqPreset::Vocal:
  case EqPreset::Treble:
    return true;
  case EqPreset::Custom:
  case EqPreset::BassStrong:
  case EqPreset::BassModerate:
    return false;
  }
  // Reached only when the value is none of the listed enumerators.
  return false;
}

namespace {

// --- Reading the record ------------------------------------------------------------------

// An enumeration is its value's text, or an object whose only member is that text with
// the value null (the tagged form of a unit variant).
template <class E, std::size_t N>
ReadResult<E> read_enum(const Json& value, const std::array<std::string_view, N>& names) {
  // With the theme names, "dark" and {"dark": null} give the same result. An object with no member
  // or with two is refused before its key is looked at, which also keeps begin() below from being
  // used on an empty object.
  std::string text;
  const Json* payload = nullptr;
  if (value.is_string()) {
    text = value.get<std::string>();
  } else if (value.is_object()) {
    if (value.size() != 1)
      return tl::unexpected(json::invalid_value(value, "map with a single key"));
    text = value.begin().key();
    payload = &value.begin().value();
  } else {
    return tl::unexpected(json::invalid_type(value, "string or map"));
  }
  // The name is checked before the payload: {"purple": 1} is reported as an unknown variant,
  // {"dark": 1} as a bad payload.
  auto found = std::find(names.begin(), names.end(), text);
  if (found == names.end()) return tl::unexpected(json::unknown_variant(text, names));
  if (payload && !payload->is_null()) {
    return tl::unexpected(json::invalid_type(*payload, "unit variant"));
  }
  return static_cast<E>(found - names.begin());
}

// null reads as absent, anything else as T.
template <class Read>
auto read_optional(const Json& value, const Read& read)
    -> ReadResult<std::optional<typename decltype(read(value))::value_type>> {
  using T = typename decltype(read(value))::value_type;
  // An empty optional is a successful read, not a failure, so assign stores it and an explicit
  // null clears the field.
  if (value.is_null()) return std::optional<T>();
  auto inner = read(value);
  if (!inner) return tl::unexpected(std::move(inner.error()));
  return std::optional<T>(std::move(*inner));
}

ReadResult<std::array<float, kEqBands>> read_gains(const Json& value) {
  // This text appears only in error messages, while the check uses kEqBands; the number in it has
  // to be changed along with that constant.
  constexpr std::string_view kExpected = "an array of length 10";
  if (!value.is_array()) return tl::unexpected(json::invalid_type(value, kExpected));
  if (value.size() != kEqBands) {
    return tl::unexpected(fmt::format("invalid length {}, expected {}", value.size(), kExpected));
  }
  std::array<float, kEqBands> gains{};
  // A single bad entry fails the whole array, so gains from the file and default gains are not
  // mixed. The range is not checked here; sanitize clamps it later.
  for (std::size_t i = 0; i < kEqBands; ++i) {
    auto gain = json::read_f32(value[i]);
    if (!gain) return tl::unexpected(std::move(gain.error()));
    gains[i] = *gain;
  }
  return gains;
}

// Stores a read value in out, or passes the reader's error on.
template <class T, class Read>
tl::expected<void, std::string> assign(T& out, const Json& value, const Read& read) {
  // On failure out keeps its old value, and on success it is replaced whole. The caller turns an
  // error into the failure of its own record.
  auto result = read(value);
  if (!result) return tl::unexpected(std::move(result.error()));
  out = std::move(*result);
  return {};
}

// Missing members take the defaults of EqSettings, not the record's current values.
ReadResult<EqSettings> read_eq(const Json& value) {
  if (!value.is_object()) return tl::unexpected(json::invalid_type(value, "struct EqSettings"));
  EqSettings eq;
  for (auto member = value.begin(); member != value.end(); ++member) {
    const std::string& key = member.key();
    const Json& v = member.value();
    // A default-constructed expected<void> counts as success, so a key that matches no branch
    // passes the check below and is skipped.
    tl::expected<void, std::string> done;
    if (key == "gains") {
      done = assign(eq.gains, v, read_gains);
    } else if (key == "bassBoost") {
      done = assign(eq.bass_boost, v, json::read_f32);
    } else if (key == "preset") {
      done =
          assign(eq.preset, v, [](const Json& p) { return read_enum<EqPreset>(p, kPresetNames); });
    } else if (key == "customGains") {
      done = assign(eq.custom_gains, v, read_gains);
    }
    // One bad member fails the whole eq object. The leniency of apply_members works only on
    // top-level keys, so on loading a wrong "preset" also costs the gains beside it, and the
    // default eq comes back.
    if (!done) return tl::unexpected(std::move(done.error()));
  }
  return eq;
}

ReadResult<WindowPlacement> read_window(const Json& value) {
  if (!value.is_object()) {
    return tl::unexpected(json::invalid_type(value, "struct WindowPlacement"));
  }
  WindowPlacement placement;
  // The position and size must all be present, since a placement with only some of them is
  // refused; maximized and displayId may be missing and then keep the struct's defaults.
  bool seen[4] = {false, false, false, false};
  constexpr std::string_view kRequired[4] = {"x", "y", "width", "height"};
  // Listed in the same order as kRequired and seen, so one index serves all three: "width" is
  // found at 2, marks seen[2] and fills targets[2]. Reordering one array alone would put values
  // into the wrong field.
  float* targets[4] = {&placement.x, &placement.y, &placement.width, &placement.height};
  for (auto member = value.begin(); member != value.end(); ++member) {
    const std::string& key = member.key();
    const Json& v = member.value();
    tl::expected<void, std::string> done;
    auto required = std::find(std::begin(kRequired), std::end(kRequired), key);
    if (required != std::end(kRequired)) {
      auto index = static_cast<std::size_t>(required - std::begin(kRequired));
      seen[index] = true;
      done = assign(*targets[index], v, json::read_f32);
    } else if (key == "maximized") {
      done = assign(placement.maximized, v, json::read_bool);
    } else if (key == "displayId") {
      done = assign(placement.display_id, v,
                    [](const Json& id) { return read_optional(id, json::read_u64); });
    }
    if (!done) return tl::unexpected(std::move(done.error()));
  }
  for (std::size_t i = 0; i < 4; ++i) {
    // Reports the first absent name in the order of kRequired, whatever the order in the file.
    if (!seen[i]) return tl::unexpected(json::missing_field(kRequired[i]));
  }
  return placement;
}

ReadResult<KeyBinding> read_binding(const Json& value) {
  if (!value.is_object()) return tl::unexpected(json::invalid_type(value, "struct KeyBinding"));
  // Optionals tell a missing member from an empty string: an empty text is accepted here, an
  // absent one is an error.
  std::optional<std::string> key;
  std::optional<std::string> command;
  for (auto member = value.begin(); member != value.end(); ++member) {
    tl::expected<void, std::string> done;
    if (member.key() == "key") {
      done = assign(key, member.value(), json::read_string);
    } else if (member.key() == "command") {
      done = assign(command, member.value(), json::read_string);
    }
    if (!done) return tl::unexpected(std::move(done.error()));
  }
  if (!key) return tl::unexpected(json::missing_field("key"));
  if (!command) return tl::unexpected(json::missing_field("command"));
  return KeyBinding{std::move(*key), std::move(*command)};
}

// A single bad binding fails the list, so on loading customKeybindings as a whole falls back to
// its default instead of losing one entry.
ReadResult<std::vector<KeyBinding>> read_bindings(const Json& value) {
  if (!value.is_array()) return tl::unexpected(json::invalid_type(value, "a sequence"));
  std::vector<KeyBinding> bindings;
  bindings.reserve(value.size());
  for (const Json& item : value) {
    auto binding = read_binding(item);
    if (!binding) return tl::unexpected(std::move(binding.error()));
    bindings.push_back(std::move(*binding));
  }
  return bindings;
}

// Keys are matched exactly; unknown keys are skipped and missing ones keep defaults.
ReadResult<Settings> read_settings(const Json& object) {
  // apply_members runs this on the full object after each file member and once more at the end. It
  // therefore has to accept what settings_json writes for the defaults; otherwise good members
  // would be refused for an error that was already in the base object.
  if (!object.is_object()) return tl::unexpected(json::invalid_type(object, "struct Settings"));
  Settings s;
  for (auto member = object.begin(); member != object.end(); ++member) {
    const std::string& key = member.key();
    const Json& v = member.value();
    tl::expected<void, std::string> done;
    if (key == "language") {
      done = assign(s.language, v, [](const Json& x) {
        return read_optional(x,
                             [](const Json& y) { return read_enum<Language>(y, kLanguageNames); });
      });
    } else if (key == "theme") {
      done =
          assign(s.theme, v, [](const Json& x) { return read_enum<ThemeChoice>(x, kThemeNames); });
    } else if (key == "themePreset") {
      done = assign(s.theme_preset, v, json::read_string);
    } else if (key == "font") {
      done = assign(s.font, v, [](const Json& x) { return read_enum<Font>(x, kFontNames); });
    } else if (key == "layoutStyle") {
      done = assign(s.layout_style, v,
                    [](const Json& x) { return read_enum<LayoutStyle>(x, kLayoutNames); });
    } else if (key == "volume") {
      done = assign(s.volume, v, json::read_u8);
    } else if (key == "isMuted") {
      done = assign(s.is_muted, v, json::read_bool);
    } else if (key == "volumeBeforeMute") {
      done = assign(s.volume_before_mute, v,
                    [](const Json& x) { return read_optional(x, json::read_u8); });
    } else if (key == "seekStep") {
      done = assign(s.seek_step, v, json::read_u32);
    } else if (key == "volumeStep") {
      done = assign(s.volume_step, v, json::read_u8);
    } else if (key == "eq") {
      // The file's eq object replaces the default one as a whole; the two are not merged member by
      // member.
      done = assign(s.eq, v, read_eq);
    } else if (key == "lastActiveRoute") {
      done = assign(s.last_active_route, v,
                    [](const Json& x) { return read_enum<StartRoute>(x, kRouteNames); });
    } else if (key == "customKeybindings") {
      done = assign(s.custom_keybindings, v,
                    [](const Json& x) { return read_optional(x, read_bindings); });
    } else if (key == "sideNavCollapsed") {
      done = assign(s.side_nav_collapsed, v, json::read_bool);
    } else if (key == "window") {
      done = assign(s.window, v, [](const Json& x) { return read_optional(x, read_window); });
    } else if (key == "pipWindow") {
      done = assign(s.pip_window, v, [](const Json& x) { return read_optional(x, read_window); });
    }
    // The error does not name the key; apply_members adds it to the log line, knowing which member
    // it has just put in.
    if (!done) return tl::unexpected(std::move(done.error()));
  }
  return s;
}

// --- Writing the record ------------------------------------------------------------------

// J is json::Json32 for the file (numbers stay 32-bit, so they print shortest) or
// json::Json for the working object of the loader (32-bit floats widen exactly).
template <class J> J enum_json(std::string_view text) {
  return J(std::string(text));
}

template <class J> J gains_json(const std::array<float, kEqBands>& gains) {
  J array = J::array();
  for (float gain : gains)
    array.push_back(gain);
  return array;
}

template <class J> J window_json(const std::optional<WindowPlacement>& placement) {
  // null is what read_optional takes for an absent window. A present one is written with all its
  // members, including the four that read_window insists on.
  if (!placement) return J(nullptr);
  J object = J::object();
  object["x"] = placement->x;
  object["y"] = placement->y;
  object["width"] = placement->width;
  object["height"] = placement->height;
  object["maximized"] = placement->maximized;
  // Both arms are wrapped in J because the conditional needs one common type.
  object["displayId"] = placement->display_id ? J(*placement->display_id) : J(nullptr);
  return object;
}

template <class J> J settings_json(const Settings& s) {
  // The keys are paired by hand with those in read_settings. An unknown key is skipped there
  // without a message, so a name changed on one side only would be written and never read back.
  // Empty optionals are written as null rather than left out, which gives the file every key.
  J object = J::object();
  object["language"] = s.language ? enum_json<J>(name(*s.language)) : J(nullptr);
  object["theme"] = enum_json<J>(name(s.theme));
  object["themePreset"] = s.theme_preset;
  object["font"] = enum_json<J>(name(s.font));
  object["layoutStyle"] = enum_json<J>(name(s.layout_style));
  object["volume"] = static_cast<std::uint64_t>(s.volume);
  object["isMuted"] = s.is_muted;
  object["volumeBeforeMute"] =
      s.volume_before_mute ? J(static_cast<std::uint64_t>(*s.volume_before_mute)) : J(nullptr);
  object["seekStep"] = static_cast<std::uint64_t>(s.seek_step);
  object["volumeStep"] = static_cast<std::uint64_t>(s.volume_step);
  J eq = J::object();
  eq["gains"] = gains_json<J>(s.eq.gains);
  eq["bassBoost"] = s.eq.bass_boost;
  eq["preset"] = enum_json<J>(name(s.eq.preset));
  eq["customGains"] = gains_json<J>(s.eq.custom_gains);
  object["eq"] = std::move(eq);
  object["lastActiveRoute"] = enum_json<J>(name(s.last_active_route));
  // An empty list and no list stay distinct: the first is written as [] and means no bindings at
  // all, the second as null and makes key_bindings return the defaults.
  if (s.custom_keybindings) {
    J bindings = J::array();
    for (const KeyBinding& binding : *s.custom_keybindings) {
      J item = J::object();
      item["key"] = binding.key;
      item["command"] = binding.command;
      bindings.push_back(std::move(item));
    }
    object["customKeybindings"] = std::move(bindings);
  } else {
    object["customKeybindings"] = nullptr;
  }
  object["sideNavCollapsed"] = s.side_nav_collapsed;
  object["window"] = window_json<J>(s.window);
  object["pipWindow"] = window_json<J>(s.pip_window);
  return object;
}

float clamp_gain(float value, float low, float high) {
  // This test has to come first, because std::clamp would let a NaN through. Infinity also becomes
  // 0 rather than the nearest limit. For a band gain between -10 and 10, 12.5 becomes 10; for the
  // bass boost, whose lower limit is 0, -3 becomes 0.
  if (!std::isfinite(value)) return 0.0f;
  return std::clamp(value, low, high);
}

} // namespace

// --- Load, sanitize, save ----------------------------------------------------------------

Settings Settings::load() {
  auto path = paths::settings_path();
  if (!path) {
    TEMBRO_LOG_WARN(detail::kLogTarget, "settings path: {}", path.error().message());
    // Without a path there is nothing to read or set aside, so the session runs on defaults.
    return Settings{};
  }
  return load_from(*path);
}

Settings Settings::load_from(const std::filesystem::path& path) {
  std::optional<Json> file = detail::read_object_file(path);
  if (!file) return Settings{};
  // With {"theme": "purple", "volume": 40} the theme is logged and put back to its default, while
  // the volume of 40 is kept.
  auto record = detail::apply_members(settings_json<Json>(Settings{}), *file, read_settings);
  Settings settings = record ? std::move(*record) : Settings{};
  // Runs last because a value can have the right type and still be out of range, which the readers
  // let pass.
  settings.sanitize();
  return settings;
}

// Running this twice changes nothing more, since each result already lies within its own limits.
void Settings::sanitize() {
  // Only the upper limit needs enforcing, as the type is unsigned: 150 becomes 100, and 0 stays.
  volume = std::min<std::uint8_t>(volume, 100);
  if (volume_before_mute) volume_before_mute = std::min<std::uint8_t>(*volume_before_mute, 100);
  // A step of 0 would make seeking do nothing, so the smallest is 1; there is no upper limit.
  if (seek_step == 0) seek_step = 1;
  // The result lies between 1 and 100: 0 becomes 1, and 250 becomes 100.
  volume_step = volume_step == 0 ? 1 : std::min<std::uint8_t>(volume_step, 100);
  for (float& gain : eq.gains)
    gain = clamp_gain(gain, -10.0f, 10.0f);
  for (float& gain : eq.custom_gains)
    gain = clamp_gain(gain, -10.0f, 10.0f);
  eq.bass_boost = clamp_gain(eq.bass_boost, 0.0f, 10.0f);
  // The colour preset's former name; the next save writes the present one.
  if (theme_preset == "black-pink") theme_preset = "deeppink";
}

tl::expected<std::string, std::string> Settings::file_text() const {
  // The fields are written as they stand, without a call to sanitize; a value set out of range is
  // corrected on the next load.
  return json::dump_pretty(settings_json<json::Json32>(*this));
}

void Settings::save(JsonSaver* saver) const {
  // The text is built before the saver is looked at, so a failure to serialize is logged even when
  // saver is null.
  auto text = file_text();
  if (!text) {
    TEMBRO_LOG_WARN(detail::kLogTarget, "serialize JSON: {}", text.error());
    return;
  }
  // The saver takes over the text and writes it on its own thread, so a failed write does not come
  // back to this caller.
  if (saver) saver->send(std::move(*text));
}

std::vector<KeyBinding> Settings::key_bindings() const {
  // A custom list replaces the defaults completely; the two are not merged. The caller gets its
  // own copy, and changing it leaves the settings as they were.
  if (custom_keybindings) return *custom_keybindings;
  return keymap::default_bindings();
}

} // namespace tembro_core::settings
