// The user's preferences and their file, "settings.json" in the data folder.
//
// The record is a plain value owned by the settings entity on the UI thread. Loading is
// lenient, key by key: a value that does not read costs only its own key, which keeps
// its default and is logged; a file that is not a JSON object is set aside as ".bad".
// Loading never writes the file. Saving only builds the text and hands it to the
// settings saver, so it never touches the disk.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace tembro_core::settings {

class JsonSaver;

// Each enumeration is written as the text of its value; the declaration order is also
// the index the settings views use for each choice.
enum class Language : std::uint8_t { Vi, En };
enum class ThemeChoice : std::uint8_t { Light, Dark, System };
enum class Font : std::uint8_t { MonaSans, BeVietnamPro };
enum class LayoutStyle : std::uint8_t { Cards, Grid };
enum class StartRoute : std::uint8_t { MyMusic, NowPlaying, Playlists };
enum class EqPreset : std::uint8_t {
  Custom,
  Flat,
  BassStrong,
  BassModerate,
  Pop,
  Rock,
  Electronic,
  Vocal,
  Treble
};

// The file texts: "vi", "dark", "mona_sans", "bass_strong", ...
std::string_view name(Language value);
std::string_view name(ThemeChoice value);
std::string_view name(Font value);
std::string_view name(LayoutStyle value);
std::string_view name(StartRoute value);
std::string_view name(EqPreset value);

// Whether moving the bass boost makes the preset the user's own (Custom): the curves that
// leave the bass flat or shape it themselves do; the two bass presets are meant to take a
// boost, and Custom already is the user's own.
bool boost_makes_custom(EqPreset preset);

inline constexpr std::size_t kEqBands = 10;

struct EqSettings {
  std::array<float, kEqBands> gains{}; // decibels, in the equalizer's band order
  float bass_boost = 0.0f;
  EqPreset preset = EqPreset::Flat;
  std::array<float, kEqBands> custom_gains{}; // the user's own preset

  bool operator==(const EqSettings&) const = default;
};

struct WindowPlacement {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  bool maximized = false;
  std::optional<std::uint64_t> display_id;

  bool operator==(const WindowPlacement&) const = default;
};

// Both texts are kept as the user wrote them; the key map reads and checks them.
struct KeyBinding {
  std::string key;     // a chord or a sequence of two chords, such as "ctrl+k" or "g m"
  std::string command; // a command name, such as "open_search"

  bool operator==(const KeyBinding&) const = default;
};

// Members in file order; each is named after its JSON key. A default-constructed
// record holds the defaults.
struct Settings {
  std::optional<Language> language; // null: no choice, detected at every start
  ThemeChoice theme = ThemeChoice::Dark;
  std::string theme_preset = "default";
  Font font = Font::MonaSans;
  LayoutStyle layout_style = LayoutStyle::Cards;
  std::uint8_t volume = 75; // percent
  bool is_muted = false;
  std::optional<std::uint8_t> volume_before_mute;
  std::uint32_t seek_step = 5;  // seconds
  std::uint8_t volume_step = 2; // percent points
  EqSettings eq;
  StartRoute last_active_route = StartRoute::MyMusic;
  std::optional<std::vector<KeyBinding>> custom_keybindings; // null: the built-in ones
  bool side_nav_collapsed = false;
  std::optional<WindowPlacement> window;
  std::optional<WindowPlacement> pip_window;

  bool operator==(const Settings&) const = default;

  // Reads "settings.json" of the data folder; never fails (defaults on any problem).
  static Settings load();
  // Reads the file at path; never fails. The result is sanitized.
  static Settings load_from(const std::filesystem::path& path);

  // Clamps out-of-range values and renames the old preset "black-pink". Idempotent.
  void sanitize();

  // The file text: pretty JSON with every member, in order. Fails with the writer's
  // message only when a text member is not valid UTF-8.
  [[nodiscard]] tl::expected<std::string, std::string> file_text() const;

  // Hands the file text to the saver; with no saver the text is dropped. A text that
  // cannot be produced is logged ("serialize JSON: {}") and nothing is sent.
  void save(JsonSaver* saver) const;

  // The effective key bindings: the built-in list when no custom list is set,
  // otherwise a copy of the custom list, even when it is empty.
  std::vector<KeyBinding> key_bindings() const;
};

} // namespace tembro_core::settings
