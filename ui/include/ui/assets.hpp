// ui/assets.hpp: where SVG icons and other bundled files come from.
//
// The application installs one AssetSource; paths are its own keys ("icons/close.svg"),
// not file-system paths. Called on the main thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <ui/error.hpp>

namespace ui {

class AssetSource {
 public:
  virtual ~AssetSource() = default;

  // The bytes stored under `path`, or nullopt when there are none. The bytes stay valid
  // for as long as the source lives.
  virtual std::optional<std::span<const std::byte>> load(std::string_view path) = 0;
  // Every path that starts with `prefix`.
  virtual Result<std::vector<std::string>> list(std::string_view prefix) = 0;
};

} // namespace ui
