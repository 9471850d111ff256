// Installing an app's asset source where no Application stands in front of the App
// (the test harness). Private to ui.
#pragma once

#include <memory>

#include <ui/assets.hpp>

namespace ui {
class App;
} // namespace ui

namespace ui::detail {

// Null installs the empty source.
void install_asset_source(App& app, std::unique_ptr<AssetSource> source);

} // namespace ui::detail
