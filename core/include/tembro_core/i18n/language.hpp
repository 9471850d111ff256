// tembro_core/i18n/language.hpp - the interface language and how it is chosen.
//
// The process has one current interface language, a single byte that any thread may read
// or write without a lock: a reader sees either the old or the new value. The program
// stores it at start-up (from the settings, else from the environment) and again when the
// settings change; until then the first lookup detects it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tembro_core::i18n {

enum class Language : std::uint8_t {
  NotChosen = 0, // the initial value; the first lookup replaces it by the detected language
  Vietnamese = 1,
  English = 2,
};

// Constant-initialised and trivially destroyed, so threads left running at exit may still
// read it.
inline std::atomic<Language> current_language{Language::NotChosen};

// Reads one environment variable; null when it is not set.
using EnvironmentReader = std::function<const char*(const char* name)>;

// The user's first preferred interface language as the environment names it
// ("vi_VN.UTF-8", "en"), or empty when it names none. LANGUAGE (its first non-empty
// ':'-separated entry) comes first, then LC_ALL, LC_MESSAGES and LANG; the first that is
// set and not empty decides, and "C" or "POSIX" (with or without a codeset) mean none.
[[nodiscard]] std::string preferred_ui_language(const EnvironmentReader& read_variable);

// Vietnamese when the name begins with "vi" in any case, else English (also when empty).
[[nodiscard]] Language language_for(std::string_view name);

// The language of the process environment: language_for(preferred_ui_language(getenv)).
[[nodiscard]] Language detect_language();

} // namespace tembro_core::i18n
