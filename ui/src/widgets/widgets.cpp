/*
 * Sets up the widget package once per application: a marker global makes repeated calls return
 * early, then come the theme, the focus trap's tab bindings and the setup of the input and select
 * widgets. Theme lookup works without it, falling back to shared defaults.
 */
#include <ui/widgets/widgets.hpp>

#include <ui/app.hpp>
#include <ui/detail/assert.hpp>
#include <ui/keymap.hpp>
#include <ui/widgets/number_input.hpp>
#include <ui/widgets/select.hpp>
#include <ui/widgets/text_input.hpp>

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
  // A theme installed before this call is kept.
  if (!app.has_global<Theme>()) app.set_global(Theme{});
  std::vector<KeyBinding> bindings;
  for (auto [keys, action] : {std::pair{"tab", AnyAction(FocusTrapNext{})},
                              std::pair{"shift-tab", AnyAction(FocusTrapPrev{})}}) {
    Result<KeyBinding> binding = KeyBinding::make(keys, action, "FocusTrap");
    // A binding that fails to parse is fatal, not skipped.
    if (!binding) ui::detail::fatal("widgets::init: " + binding.error().full_text());
    bindings.push_back(std::move(*binding));
  }
  app.bind_keys(std::move(bindings));
  init_text_input(app);
  init_number_input(app);
  init_select(app);
}

} // namespace ui::widgets
