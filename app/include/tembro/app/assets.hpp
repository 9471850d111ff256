// The program's asset source: the application's own 36 icons under "tembro/" (exact,
// case-sensitive paths), and the kit's icons under "icons/" for every other path.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <ui/assets.hpp>

namespace tembro::app {

inline constexpr std::size_t kAppIconCount = 36;

class Assets final : public ui::AssetSource {
 public:
  // The icon's SVG text, which lives as long as the program; else the kit's answer.
  std::optional<std::span<const std::byte>> load(std::string_view path) override;
  // The application's paths with the prefix in their fixed order, then the kit's.
  ui::Result<std::vector<std::string>> list(std::string_view prefix) override;

  // The application's own paths, in their fixed order.
  static std::vector<std::string_view> paths();
};

} // namespace tembro::app
