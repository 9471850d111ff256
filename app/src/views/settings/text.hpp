// The settings views' texts: a catalogue text as the element trees take it.
#pragma once

#include <string_view>

#include <tembro_core/i18n/translate.hpp>
#include <ui/elements/text.hpp>
#include <ui/shared_string.hpp>

namespace tembro::views::settings {

inline ui::SharedString tr(std::string_view key) {
  return ui::SharedString(tembro_core::i18n::t(key));
}

} // namespace tembro::views::settings
