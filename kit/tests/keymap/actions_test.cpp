/*
 * Checks that the kit's actions can be found and built by name, and how two actions compare. The
 * names come from a fixed list and are looked up in the framework's action registry, which is
 * filled during static initialisation, before any test runs. Key bindings and saved settings that
 * refer to actions by name would break if one of these strings changed.
 */
#include <kelvane/actions.hpp>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

namespace kelvane::actions {
namespace {

// Written out by hand instead of being taken from the action types, so that renaming a type shows
// up as a failure.
constexpr const char* kNames[] = {
    "color_picker::StepLeft", "color_picker::StepRight", "color_picker::StepUp",
    "color_picker::StepDown", "color_picker::StepLeftLarge", "color_picker::StepRightLarge",
    "color_picker::StepUpLarge", "color_picker::StepDownLarge", "virtual_grid::SelectLeft",
    "virtual_grid::SelectRight", "virtual_grid::SelectUp", "virtual_grid::SelectDown",
    "virtual_grid::SelectPageUp", "virtual_grid::SelectPageDown", "virtual_grid::SelectFirst",
    "virtual_grid::SelectLast", "virtual_grid::Activate", "virtual_list::SelectPrev",
    "virtual_list::SelectNext", "virtual_list::SelectPageUp", "virtual_list::SelectPageDown",
    "virtual_list::SelectFirst", "virtual_list::SelectLast", "virtual_list::Activate",
    "kelvane_menu::SelectPrev", "kelvane_menu::SelectNext", "kelvane_menu::SelectFirst",
    "kelvane_menu::SelectLast", "kelvane_menu::Confirm", "kelvane_menu::OpenSubmenu",
    "kelvane_menu::CloseSubmenu", "kelvane_menu::CloseAll", "kelvane_menu::OpenContextMenu",
    "kelvane_tabs::TabPrev", "kelvane_tabs::TabNext", "kelvane_tabs::TabFirst",
    "kelvane_tabs::TabLast", "kelvane_radio::SelectPrev", "kelvane_radio::SelectNext",
    "kelvane_radio::SelectFirst", "kelvane_radio::SelectLast", "kelvane_select::SelectFirst",
    "kelvane_select::SelectLast", "slider::Increase", "slider::Decrease",
    "slider::PageIncrease", "slider::PageDecrease", "slider::ToMin", "slider::ToMax",
    "kelvane_dialog::Cancel", "kelvane_popover::Toggle", "kelvane_popover::Dismiss",
};

// Nothing of the kit has been called in this program: registration is static.
TEST(KitActions, EveryNameIsRegisteredBeforeMain) {
  // Fails the build when the list changes length, so that adding or dropping a name is a
  // deliberate step in two places.
  static_assert(std::size(kNames) == 52);
  const std::vector<std::string_view> names = ui::ActionRegistry::get().names();
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    // Exactly one: zero means the action was never registered, and two that it was registered
    // twice under the same name.
    EXPECT_EQ(std::count(names.begin(), names.end(), std::string_view(name)), 1);
    ui::Result<ui::AnyAction> built = ui::ActionRegistry::get().build(name);
    // Stops the test before the result is used, since a failed build holds no action.
    ASSERT_TRUE(built);
    // The built action must give back the name it was built from, which catches an entry that is
    // wired to another type.
    EXPECT_EQ(built->name(), name);
  }
}

TEST(KitActions, EqualExactlyWhenOfTheSameType) {
  // An action built by name equals one constructed directly, and a clone equals its source, so
  // equality doesn't depend on being the same object.
  const ui::AnyAction to_max = ui::ActionRegistry::get().build("slider::ToMax").value();
  EXPECT_EQ(to_max, ui::AnyAction(slider::ToMax{}));
  EXPECT_EQ(to_max.clone(), to_max);
  EXPECT_NE(to_max, ui::AnyAction(slider::ToMin{}));
  // Same short name, other namespace: another action.
  EXPECT_NE(ui::AnyAction(virtual_list::SelectFirst{}), ui::AnyAction(kelvane_menu::SelectFirst{}));
}

} // namespace
} // namespace kelvane::actions
