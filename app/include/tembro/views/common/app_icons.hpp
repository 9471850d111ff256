// The application's own icons ("tembro/<name>.svg"), served before the kit's icons: the
// program installs kelvane::icon::asset_source(app_icon_source()).
#pragma once

#include <memory>

#include <ui/assets.hpp>

namespace tembro::views {

std::unique_ptr<ui::AssetSource> app_icon_source();

} // namespace tembro::views
