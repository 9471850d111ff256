#include <ui/action.hpp>

#include <fmt/format.h>

#include <ui/detail/assert.hpp>

namespace ui {

ActionRegistry& ActionRegistry::get() {
  // Filled during static initialisation, from any translation unit: a function-local
  // static is built on first use, whatever the order of the units.
  static ActionRegistry registry;
  return registry;
}

std::vector<std::string_view> ActionRegistry::names() const {
  std::vector<std::string_view> out;
  out.reserve(actions_.size());
  for (const detail::ActionInfo* info : actions_)
    out.push_back(info->name);
  return out;
}

Result<AnyAction> ActionRegistry::build(std::string_view name) const {
  for (const detail::ActionInfo* info : actions_) {
    if (info->name == name) return AnyAction(info);
  }
  return tl::unexpected(Error::platform(fmt::format("unknown action: {}", name)));
}

bool ActionRegistry::add(const detail::ActionInfo& info) {
  for (const detail::ActionInfo* known : actions_) {
    if (known == &info) return true; // the same definition seen from another unit
    if (known->name == info.name) {
      detail::fatal(fmt::format("two actions are named \"{}\"", info.name));
    }
  }
  actions_.push_back(&info);
  return true;
}

} // namespace ui
