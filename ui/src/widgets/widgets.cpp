#include <ui/widgets/widgets.hpp>

#include <ui/app.hpp>

namespace ui::widgets {

namespace {
// Marks an application whose widget package is initialised.
struct Initialised {};
} // namespace

const Theme& Theme::get(const App& app) {
  static const Theme defaults;
  const Theme* installed = app.try_global<Theme>();
  return installed ? *installed : defaults;
}

void init(App& app) {
  if (app.has_global<Initialised>()) return;
  app.set_global(Initialised{});
  if (!app.has_global<Theme>()) app.set_global(Theme{});
}

} // namespace ui::widgets
