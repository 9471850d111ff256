// A catalogue text as the element trees take it; the views' one `tr`.
#pragma once

#include <string>
#include <string_view>

#include <tembro_core/i18n/translate.hpp>
#include <ui/shared_string.hpp>

namespace tembro::views {

inline ui::SharedString tr(std::string_view key) {
  return ui::SharedString(std::string(tembro_core::i18n::t(key)));
}

} // namespace tembro::views
