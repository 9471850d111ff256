#include <kelvane/init.hpp>

#include <kelvane/actions.hpp>
#include <kelvane/keymap.hpp>

namespace kelvane {

void install_key_bindings(ui::App& app) {
  radio::init(app);
  color_picker::init(app);
  list::init(app);
  overlay::popover::ensure_key_bindings(app);
  overlay::dialog::ensure_key_bindings(app);
  menu::init(app);
  select::ensure_key_bindings(app);
  tabs::init(app);
}

} // namespace kelvane
