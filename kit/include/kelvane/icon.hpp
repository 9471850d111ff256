// kelvane/icon.hpp: the kit's own icons, 21 monochrome SVG drawings stored whole in the
// program under "icons/", and what a component names as its icon.
//
// Every drawing is on a 24-unit grid with no fill and a "currentColor" stroke, so the
// SVG element tints it with the colour the component gives. The texts are handed out as
// views of the stored bytes, never copied. The application's asset source serves its
// own paths first and falls back to list() and load() here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include <ui/assets.hpp>
#include <ui/color.hpp>
#include <ui/elements/svg.hpp>
#include <ui/geometry.hpp>
#include <ui/shared_string.hpp>

namespace kelvane::icon {

enum class IconName : std::uint8_t {
  Check, ChevronDown, ChevronUp, ChevronLeft, ChevronRight, Close, CloseThin, Info, Warning,
  Search, Minus, Circle, Loader, Copy, Save, Settings, Keyboard, SquareMousePointer,
  PanelRight, PanelBottom, Refresh,
};
inline constexpr std::size_t kIconCount = 21;

// The asset path of a built-in icon: "icons/" + name + ".svg".
std::string_view icon_path(IconName name);

// What a component shows: a built-in icon, or an asset path of the application's own.
// The other kinds are drawn without an asset and have no path.
struct AssetPath {
  ui::SharedString path;
};
struct Drawn {
  std::uint8_t kind = 0;
};
struct IconSource {
  std::variant<IconName, AssetPath, Drawn> value;

  IconSource(IconName name) : value(name) {}
  IconSource(AssetPath path) : value(std::move(path)) {}
  IconSource(Drawn drawn) : value(drawn) {}

  // The asset path to load; empty for a source without an asset.
  ui::SharedString path() const;
};

// The built-in paths that begin with `prefix` (byte-wise, case-sensitive), in member order.
std::vector<ui::SharedString> list(std::string_view prefix);
// The SVG text stored under exactly this path; nothing for any other path.
std::optional<std::span<const std::byte>> load(std::string_view path);

// An asset source that serves `own` first (when given) and the kit's icons after it: what
// the application installs in the framework.
std::unique_ptr<ui::AssetSource> asset_source(std::unique_ptr<ui::AssetSource> own = nullptr);

// The kit's icon element: the source's drawing as a square of `size`, tinted `color`.
ui::Svg icon(const IconSource& source, ui::Length size, ui::Hsla color);

} // namespace kelvane::icon
