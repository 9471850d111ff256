// tembro_core/i18n/language.cpp - choosing the interface language from the environment.
#include <tembro_core/i18n/language.hpp>

#include <cstdlib>

#include <base/ascii.hpp>

namespace tembro_core::i18n {

namespace {

// "C" and "POSIX", alone or with a codeset or modifier ("C.UTF-8"), name no language.
bool names_no_language(std::string_view name) {
  const std::string_view base = name.substr(0, name.find_first_of(".@"));
  return base == "C" || base == "POSIX";
}

std::string_view first_list_entry(std::string_view list) {
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    const std::string_view entry = list.substr(0, colon);
    if (!entry.empty()) {
      return entry;
    }
    if (colon == std::string_view::npos) {
      break;
    }
    list.remove_prefix(colon + 1);
  }
  return {};
}

} // namespace

std::string preferred_ui_language(const EnvironmentReader& read_variable) {
  // gettext's order: LANGUAGE is a preference list, then the locale categories from the
  // most to the least specific. An empty variable counts as unset.
  std::string_view chosen;
  if (const char* language = read_variable("LANGUAGE")) {
    chosen = first_list_entry(language);
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (!chosen.empty()) {
      break;
    }
    if (const char* value = read_variable(name)) {
      chosen = value;
    }
  }
  if (chosen.empty() || names_no_language(chosen)) {
    return {};
  }
  return std::string(chosen);
}

Language language_for(std::string_view name) {
  if (base::ascii::iequals(name.substr(0, 2), "vi")) {
    return Language::Vietnamese;
  }
  return Language::English;
}

Language detect_language() {
  // No code of ours changes the environment after start, so getenv is safe on any thread.
  return language_for(preferred_ui_language([](const char* name) { return std::getenv(name); }));
}

} // namespace tembro_core::i18n
