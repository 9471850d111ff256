#include <tembro_core/song.hpp>

#include <base/utf8.hpp>

namespace tembro_core {
namespace {

bool has_visible_character(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    base::utf8::Decoded d = base::utf8::decode_at(text, pos);
    if (!base::utf8::is_white_space(d.code_point)) return true;
    pos += d.length;
  }
  return false;
}

// The last normal component of a "/"-separated path: "." components are skipped, and
// there is none when the path is empty, only a root, or ends in "..".
std::optional<std::string_view> final_component(std::string_view path) {
  std::optional<std::string_view> last;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(pos, end - pos);
    if (!part.empty() && part != ".") last = part;
    pos = end + 1;
  }
  if (last && *last == "..") return std::nullopt;
  return last;
}

} // namespace

std::string_view Song::display_title() const {
  if (title && has_visible_character(*title)) return *title;
  if (auto name = final_component(filename)) {
    std::size_t dot = name->rfind('.');
    if (dot == std::string_view::npos || dot == 0) return *name;
    return name->substr(0, dot);
  }
  return filename;
}

} // namespace tembro_core
