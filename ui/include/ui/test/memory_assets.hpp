// ui/test/memory_assets.hpp: an asset source whose files the test writes.
//
//   auto assets = std::make_unique<test::MemoryAssets>();
//   assets->add("icons/dot.svg", "<svg ...>");
//   app.set_asset_source(std::move(assets));
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <ui/assets.hpp>

namespace ui::test {

// Serves assets from a sorted in-memory map that add fills and that load and list read, so lookups
// never touch the disk.
class MemoryAssets final : public AssetSource {
 public:
  MemoryAssets& add(std::string path, std::string bytes) {
    // Adding a path again replaces its bytes, which can invalidate a span load returned for it
    // earlier.
    files_.insert_or_assign(std::move(path), std::move(bytes));
    return *this;
  }

  std::optional<std::span<const std::byte>> load(std::string_view path) override {
    auto found = files_.find(path);
    if (found == files_.end()) return std::nullopt;
    // The span views the stored string without copying; adding other paths leaves it valid, since
    // map nodes do not move.
    return std::as_bytes(std::span(found->second.data(), found->second.size()));
  }

  Result<std::vector<std::string>> list(std::string_view prefix) override {
    std::vector<std::string> out;
    // Matches plain text, not directories: "icons" also finds "icons2/a.svg".
    for (const auto& [path, bytes] : files_)
      if (path.starts_with(prefix)) out.push_back(path);
    return out;
  }

 private:
  // std::less<> lets find take a string_view without building a string.
  std::map<std::string, std::string, std::less<>> files_;
};

} // namespace ui::test
