// ui/action.hpp: actions and their registry.
//
// An action is an empty type with a name ("ns::Name"), defined and registered by
// UI_ACTION. Registration happens during static initialisation, so every action of a
// translation unit that is linked is known before main() runs; a static library whose
// objects nothing references is not linked, so action definitions belong in an OBJECT
// library or in a translation unit that is always referenced.
//
// AnyAction is a type-erased action value: cheap to copy, compared by type.
#pragma once

#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include <ui/error.hpp>

namespace ui {

namespace detail {
struct ActionInfo {
  std::string_view name;
  const std::type_info* type;
};
} // namespace detail

class AnyAction {
 public:
  // An action type defined by UI_ACTION.
  template <class A>
  requires requires { A::kActionName; }
  AnyAction(const A&) : info_(&info_of<A>()) {}

  std::string_view name() const { return info_->name; }
  std::type_index type() const { return std::type_index(*info_->type); }
  template <class A> bool is() const { return *info_->type == typeid(A); }
  AnyAction clone() const { return *this; }
  friend bool operator==(const AnyAction& a, const AnyAction& b) { return a.type() == b.type(); }

  template <class A> static const detail::ActionInfo& info_of() {
    static const detail::ActionInfo info{A::kActionName, &typeid(A)};
    return info;
  }

 private:
  friend class ActionRegistry;
  explicit AnyAction(const detail::ActionInfo* info) : info_(info) {}
  const detail::ActionInfo* info_;
};

class ActionRegistry {
 public:
  static ActionRegistry& get();
  // In registration order.
  std::vector<std::string_view> names() const;
  // Fails with Platform ("unknown action: <name>") when no action has that name.
  [[nodiscard]] Result<AnyAction> build(std::string_view name) const;

  // UI_ACTION calls this; a second action with a taken name aborts.
  bool add(const detail::ActionInfo& info);

 private:
  ActionRegistry() = default;
  std::vector<const detail::ActionInfo*> actions_;
};

// Defines the empty action type `Type` named `Name` and registers it.
#define UI_ACTION(Type, Name)                                                                      \
  struct Type {                                                                                    \
    static constexpr std::string_view kActionName = Name;                                          \
    friend bool operator==(const Type&, const Type&) = default;                                    \
  };                                                                                               \
  [[maybe_unused]] inline const bool ui_action_registered_##Type =                                 \
      ::ui::ActionRegistry::get().add(::ui::AnyAction::info_of<Type>())

// Built in: a binding to NoAction shadows every lower binding of its keystroke; Tab and
// Shift-Tab move focus through the tab stops unless something else takes them.
UI_ACTION(NoAction, "ui::NoAction");
UI_ACTION(FocusNext, "ui::FocusNext");
UI_ACTION(FocusPrev, "ui::FocusPrev");

} // namespace ui
