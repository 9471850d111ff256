// kelvane/keymap.hpp: the kit's default key bindings, one group per component.
//
// Each function installs its group into the application's keymap once: the first call
// sets the module's marker global and adds the group in one call, later calls return at
// once. The kit's initialisation installs most groups; components call theirs again
// when they render, which costs nothing after the first time. Main thread only.
#pragma once

#include <ui/app.hpp>

namespace kelvane::color_picker {
void init(ui::App& app); // "ColorPickerSlider": arrows, shift-arrows
}
namespace kelvane::virtual_grid {
void init(ui::App& app); // "VirtualGrid": arrows, page keys, home, end, enter
}
namespace kelvane::list {
void init(ui::App& app); // "VirtualList": up, down, page keys, home, end, enter
}
namespace kelvane::menu {
void init(ui::App& app); // "KelvaneMenu", and shift-f10 anywhere
}
namespace kelvane::tabs {
void init(ui::App& app); // "KelvaneTabs" and "KelvaneTabsVertical"
}
namespace kelvane::radio {
void init(ui::App& app); // "KelvaneRadioGroup"
}
namespace kelvane::overlay::popover {
void ensure_key_bindings(ui::App& app); // "KelvanePopoverTrigger", "KelvanePopoverContent"
}
namespace kelvane::overlay::dialog {
void ensure_key_bindings(ui::App& app); // "KelvaneDialog"
}
namespace kelvane::select {
void ensure_key_bindings(ui::App& app); // "KelvaneSelectList"
}
namespace kelvane::slider {
void ensure_key_bindings(ui::App& app); // "Slider", installed by the first slider drawn
}
