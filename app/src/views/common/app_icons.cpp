/*
 * Serves a fixed set of SVG icons compiled into the program, so drawing them needs no files on
 * disk. The table pairs each full asset path with its SVG text, and a small asset source answers
 * lookups and listings by walking that table from the start. Callers outside get the source only
 * through the factory at the end, as an interface pointer. The array's length is written out, so
 * adding an icon means raising the count as well as adding the pair.
 */
#include <tembro/views/common/app_icons.hpp>

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

namespace tembro::views {

namespace {

// The icons the views draw, as "tembro/<name>.svg"; monochrome, tinted by the view.
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kIcons{{
    {"tembro/album-thin.svg",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><circle cx="12" cy="12" r="10" stroke-width="0.75"/><circle cx="12" cy="12" r="3" stroke-width="0.75"/><path d="M12 5a7 7 0 0 0-7 7" stroke-width="0.75"/></svg>)svg"},
    {"tembro/album.svg",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><circle cx="12" cy="12" r="10"/><circle cx="12" cy="12" r="3"/></svg>)svg"},
    {"tembro/folder.svg",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V7z"/></svg>)svg"},
    {"tembro/loop-badge.svg",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M17 2l4 4-4 4"/><path d="M3 11v-1a4 4 0 0 1 4-4h14"/><path d="M7 22l-4-4 4-4"/><path d="M21 13v1a4 4 0 0 1-4 4H3"/><path d="M11 10h1v4" stroke-width="1.8"/></svg>)svg"},
    {"tembro/loop.svg",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M17 2l4 4-4 4"/><path d="M3 11v-1a4 4 0 0 1 4-4h14"/><path d="M7 22l-4-4 4-4"/><path d="M21 13v1a4 4 0 0 1-4 4H3"/></svg>)svg"},
    {"tembro/next.svg",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M5 4l10 8-10 8V4z" fill="currentColor"/><path d="M19 5v14"/></svg>)svg"},
    {"tembro/pip.svg",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><rect x="2" y="4" width="20" height="16" rx="2"/><rect x="12" y="12" width="7" height="5" rx="1" fill="currentColor"/></svg>)svg"},
    {"tembro/prev.svg",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M19 20L9 12l10-8v16z" fill="currentColor"/><path d="M5 19V5"/></svg>)svg"},
    {"tembro/shuffle.svg",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M16 3h5v5"/><path d="M4 20L21 3"/><path d="M21 16v5h-5"/><path d="M15 15l6 6"/><path d="M4 4l5 5"/></svg>)svg"},
    {"tembro/volume-max.svg",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M11 5L6 9H2v6h4l5 4V5z" fill="currentColor"/><path d="M15.5 8.5a5 5 0 0 1 0 7"/><path d="M19 5a10 10 0 0 1 0 14"/></svg>)svg"},
    {"tembro/volume-medium.svg",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M11 5L6 9H2v6h4l5 4V5z" fill="currentColor"/><path d="M15.5 8.5a5 5 0 0 1 0 7"/></svg>)svg"},
    {"tembro/volume-min.svg",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M11 5L6 9H2v6h4l5 4V5z" fill="currentColor"/></svg>)svg"},
    {"tembro/volume-mute.svg",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M11 5L6 9H2v6h4l5 4V5z" fill="currentColor"/><path d="M23 9l-6 6"/><path d="M17 9l6 6"/></svg>)svg"},
}};

// Has no state of its own: both methods read only the constant table, so separate instances give
// the same answers and calls may come in any order.
class AppIcons final : public ui::AssetSource {
 public:
  // Finds an icon by comparing the whole path, folder and extension included. "tembro/loop.svg"
  // matches its own entry and not "tembro/loop-badge.svg", while plain "loop.svg" matches nothing.
  // The scan is linear, which suits a table this short.
  std::optional<std::span<const std::byte>> load(std::string_view path) override {
    for (const auto& [name, text] : kIcons) {
      // The returned bytes point straight into the string literal, which lives as long as the
      // program, so nothing is copied and the caller has nothing to free. The size comes from the
      // string view and leaves out the literal's closing null character.
      if (name == path) return std::as_bytes(std::span(text.data(), text.size()));
    }
    // An unknown path is reported as no value, which a caller can tell apart from an asset whose
    // content is empty.
    return std::nullopt;
  }
  // Collects the full paths that begin with the prefix, in table order. "tembro/volume-" gives
  // four names, and an empty prefix gives the whole table.
  ui::Result<std::vector<std::string>> list(std::string_view prefix) override {
    std::vector<std::string> found;
    for (const auto& entry : kIcons) {
      // Each match is copied into a string of its own, since the result type owns its names while
      // the table holds views.
      if (entry.first.starts_with(prefix)) found.emplace_back(entry.first);
    }
    // A prefix that matches nothing yields a successful result with an empty list, not an error.
    return found;
  }
};

} // namespace

// Each call makes a new source that the caller owns. The concrete class stays private to this
// unit, so it can change without touching its users.
std::unique_ptr<ui::AssetSource> app_icon_source() {
  return std::make_unique<AppIcons>();
}

} // namespace tembro::views
