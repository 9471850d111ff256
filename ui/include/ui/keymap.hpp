// ui/keymap.hpp: key bindings, key contexts and the keymap.
//
// A binding ties one keystroke to an action, optionally under a context predicate: an
// identifier, "!expr" or "a && b" ("Select && !Input"). A predicate is evaluated against
// the whole key-context stack of the focused element (root first): an identifier is true
// when any entry has that name, and "!" negates over the whole stack. Its depth is that
// of the deepest entry a positive identifier matched; a binding without a context has
// depth -1, and a predicate with no positive identifier has depth 0.
//
// Precedence among the true bindings of a keystroke: the greater depth first, then, at
// the same depth, the later-registered first. When the first is NoAction, the keystroke
// matches nothing. The built-in Tab / Shift-Tab focus bindings come before every other
// binding, so they have the lowest precedence.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <ui/action.hpp>
#include <ui/error.hpp>
#include <ui/keystroke.hpp>

namespace ui {

// One entry of the key-context stack: the name an element gave with key_context(name).
class KeyContext {
 public:
  explicit KeyContext(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  friend bool operator==(const KeyContext&, const KeyContext&) = default;

 private:
  std::string name_;
};

class ContextPredicate {
 public:
  // Fails with Platform ("invalid key context: <text>") on anything else than
  // identifiers, '!' and "&&".
  [[nodiscard]] static Result<ContextPredicate> parse(std::string_view text);
  // The depth it matched at (see above), or none when it is false for `stack`.
  std::optional<int> match(std::span<const KeyContext> stack) const;
  std::string to_string() const;

 private:
  struct Term {
    std::string name;
    bool negated = false;
  };
  std::vector<Term> terms_; // all must hold
};

class KeyBinding {
 public:
  // Fails with InvalidKeystroke when the keystroke does not parse, and with Platform when
  // the context does not.
  [[nodiscard]] static Result<KeyBinding> make(std::string_view keystroke, AnyAction action,
                                               std::optional<std::string_view> context);
  const Keystroke& keystroke() const { return keystroke_; }
  const AnyAction& action() const { return action_; }
  bool has_context() const { return context_.has_value(); }
  const std::optional<ContextPredicate>& context() const { return context_; }
  // The depth this binding matches at for `stack` (-1 without a context), or none.
  std::optional<int> match(std::span<const KeyContext> stack) const;

 private:
  KeyBinding(Keystroke keystroke, AnyAction action, std::optional<ContextPredicate> context)
      : keystroke_(std::move(keystroke)), action_(action), context_(std::move(context)) {}
  Keystroke keystroke_;
  AnyAction action_;
  std::optional<ContextPredicate> context_;
};

// The bindings of an application, in registration order (the built-in ones first).
class Keymap {
 public:
  Keymap();
  void add(std::vector<KeyBinding> bindings);
  std::span<const KeyBinding> bindings() const { return bindings_; }

  // Every binding of `keystroke` that is true for `stack`, in precedence order, NoAction
  // ones included.
  std::vector<const KeyBinding*> bindings_for(const Keystroke& keystroke,
                                              std::span<const KeyContext> stack) const;
  // The binding of `action` that would fire first for `stack`: the greatest depth, then
  // the latest; none when every one is false or shadowed by NoAction.
  std::optional<KeyBinding> highest_for(const AnyAction& action,
                                        std::span<const KeyContext> stack) const;

 private:
  std::vector<KeyBinding> bindings_;
};

} // namespace ui
