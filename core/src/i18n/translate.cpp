// tembro_core/i18n/translate.cpp - t() and t_with() over the current language.
#include <tembro_core/i18n/translate.hpp>

#include <tembro_core/i18n/catalogue.hpp>

namespace tembro_core::i18n {

namespace {

Language chosen_language() {
  Language language = current_language.load(std::memory_order_relaxed);
  if (language != Language::NotChosen) {
    return language;
  }
  // Only fill in a language nobody has chosen yet: if the program stores its choice
  // while we detect, its choice stays.
  Language expected = Language::NotChosen;
  const Language detected = detect_language();
  if (current_language.compare_exchange_strong(expected, detected, std::memory_order_relaxed)) {
    return detected;
  }
  return expected;
}

} // namespace

std::string_view t(std::string_view key) {
  const FlatTable* vietnamese =
      chosen_language() == Language::Vietnamese ? &flat_table(Language::Vietnamese) : nullptr;
  return lookup(key, vietnamese, flat_table(Language::English));
}

std::string t_with(std::string_view key, std::initializer_list<Arg> args) {
  return fill_placeholders(std::string(t(key)), args);
}

std::string fill_placeholders(std::string text, std::initializer_list<Arg> args) {
  std::string marker;
  std::string filled;
  for (const Arg& arg : args) {
    marker.assign("{").append(arg.name).append("}");
    std::size_t found = text.find(marker);
    if (found == std::string::npos) {
      continue;
    }
    filled.clear();
    std::size_t from = 0;
    while (found != std::string::npos) {
      filled.append(text, from, found - from).append(arg.value);
      from = found + marker.size();
      found = text.find(marker, from);
    }
    filled.append(text, from);
    text.swap(filled);
  }
  return text;
}

} // namespace tembro_core::i18n
