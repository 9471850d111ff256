// ui/shared_string.hpp: an immutable UTF-8 string that is cheap to copy.
//
// Texts, element ids and family names are passed around and stored in many places; a
// SharedString shares one allocation between all its copies. The reference count is
// atomic, so a copy may travel to another thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace ui {

class SharedString {
 public:
  SharedString() = default;
  SharedString(const char* text) : SharedString(std::string_view(text)) {}
  SharedString(std::string_view text)
      : text_(text.empty() ? nullptr : std::make_shared<const std::string>(text)) {}
  SharedString(std::string text)
      : text_(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}

  std::string_view view() const { return text_ ? std::string_view(*text_) : std::string_view(); }
  operator std::string_view() const { return view(); }
  const char* c_str() const { return text_ ? text_->c_str() : ""; }
  std::string str() const { return std::string(view()); }
  std::size_t size() const { return view().size(); }
  bool empty() const { return view().empty(); }

  friend bool operator==(const SharedString& a, const SharedString& b) {
    return a.view() == b.view();
  }
  friend bool operator==(const SharedString& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const SharedString& a, const char* b) {
    return a.view() == std::string_view(b);
  }
  friend bool operator==(const SharedString& a, const std::string& b) { return a.view() == b; }
  friend auto operator<=>(const SharedString& a, const SharedString& b) {
    return a.view() <=> b.view();
  }

 private:
  std::shared_ptr<const std::string> text_;
};

} // namespace ui

template <> struct std::hash<ui::SharedString> {
  std::size_t operator()(const ui::SharedString& s) const noexcept {
    return std::hash<std::string_view>()(s.view());
  }
};
