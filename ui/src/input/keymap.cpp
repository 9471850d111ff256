/*
 * Parses context predicates and finds the bindings that apply to a keystroke or an action. A
 * predicate is matched against a stack of contexts and yields a depth; bindings rank by depth,
 * then by how late they were added. The lookup by action reuses the lookup by keystroke to see
 * which bindings a NoAction masks.
 */
#include <ui/keymap.hpp>

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include <ui/detail/assert.hpp>

namespace ui {

namespace {

bool is_ident_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == ':';
}

} // namespace

// Grammar: names joined by &&, each with optional leading exclamation marks, and spaces allowed
// between tokens. Empty text, a trailing && and a single & all fail.
Result<ContextPredicate> ContextPredicate::parse(std::string_view text) {
  auto fail = [&] {
    return tl::unexpected(Error::platform(fmt::format("invalid key context: {}", text)));
  };
  ContextPredicate predicate;
  std::size_t i = 0;
  auto skip_space = [&] {
    while (i < text.size() && text[i] == ' ')
      ++i;
  };
  for (;;) {
    skip_space();
    Term term;
    while (i < text.size() && text[i] == '!') {
      // Toggles, so a doubled negation cancels out: !!a is the same as a.
      term.negated = !term.negated;
      ++i;
      skip_space();
    }
    std::size_t start = i;
    while (i < text.size() && is_ident_char(text[i]))
      ++i;
    if (i == start) return fail();
    term.name = std::string(text.substr(start, i - start));
    predicate.terms_.push_back(std::move(term));
    skip_space();
    if (i == text.size()) break;
    if (text.substr(i, 2) != "&&") return fail();
    i += 2;
  }
  return predicate;
}

// All terms must hold. The result is the highest index among the positive terms, each taken at its
// innermost occurrence: with the stack [a, b], "a && b" gives 1, "a" gives 0, and "!c" alone also
// gives 0.
std::optional<int> ContextPredicate::match(std::span<const KeyContext> stack) const {
  int depth = 0;
  for (const Term& term : terms_) {
    int found = -1;
    for (std::size_t d = stack.size(); d-- > 0;) {
      if (stack[d].name() == term.name) {
        found = static_cast<int>(d);
        break;
      }
    }
    if (term.negated) {
      if (found >= 0) return std::nullopt;
    } else {
      if (found < 0) return std::nullopt;
      depth = std::max(depth, found);
    }
  }
  return depth;
}

std::string ContextPredicate::to_string() const {
  std::string out;
  for (const Term& term : terms_) {
    if (!out.empty()) out += " && ";
    if (term.negated) out += '!';
    out += term.name;
  }
  return out;
}

Result<KeyBinding> KeyBinding::make(std::string_view keystroke, AnyAction action,
                                    std::optional<std::string_view> context) {
  Result<Keystroke> parsed = Keystroke::parse(keystroke);
  if (!parsed) return tl::unexpected(std::move(parsed.error()));
  std::optional<ContextPredicate> predicate;
  if (context) {
    Result<ContextPredicate> p = ContextPredicate::parse(*context);
    if (!p) return tl::unexpected(std::move(p.error()));
    predicate = std::move(*p);
  }
  return KeyBinding(std::move(*parsed), action, std::move(predicate));
}

std::optional<int> KeyBinding::match(std::span<const KeyContext> stack) const {
  // Below every depth a predicate can return, so a binding without a context loses to any matching
  // one that has a context.
  if (!context_) return -1;
  return context_->match(stack);
}

// The built-in bindings have no context and the lowest indices, so any other matching binding for
// tab or shift-tab outranks them.
Keymap::Keymap() {
  auto builtin = [](std::string_view keys, AnyAction action) {
    Result<KeyBinding> binding = KeyBinding::make(keys, action, std::nullopt);
    if (!binding) detail::fatal(binding.error().full_text());
    return std::move(*binding);
  };
  bindings_.push_back(builtin("tab", FocusNext{}));
  bindings_.push_back(builtin("shift-tab", FocusPrev{}));
}

void Keymap::add(std::vector<KeyBinding> bindings) {
  bindings_.reserve(bindings_.size() + bindings.size());
  for (KeyBinding& binding : bindings)
    bindings_.push_back(std::move(binding));
}

// The returned pointers refer to elements of bindings_, so they are valid only until the keymap
// next changes.
std::vector<const KeyBinding*> Keymap::bindings_for(const Keystroke& keystroke,
                                                    std::span<const KeyContext> stack) const {
  struct Found {
    int depth;
    std::size_t index;
  };
  std::vector<Found> found;
  for (std::size_t i = 0; i < bindings_.size(); ++i) {
    const KeyBinding& binding = bindings_[i];
    if (!binding.keystroke().matches(keystroke)) continue;
    if (std::optional<int> depth = binding.match(stack)) found.push_back({*depth, i});
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    // Deeper context first; at equal depth the later addition wins, which lets bindings added
    // later override earlier ones.
    return a.depth != b.depth ? a.depth > b.depth : a.index > b.index;
  });
  std::vector<const KeyBinding*> out;
  out.reserve(found.size());
  for (const Found& f : found)
    out.push_back(&bindings_[f.index]);
  return out;
}

// Finds the binding that would be shown for an action: masked ones are skipped, then the deepest
// wins.
std::optional<KeyBinding> Keymap::highest_for(const AnyAction& action,
                                              std::span<const KeyContext> stack) const {
  std::optional<int> best_depth;
  const KeyBinding* best = nullptr;
  for (const KeyBinding& binding : bindings_) {
    if (binding.action() != action) continue;
    std::optional<int> depth = binding.match(stack);
    if (!depth) continue;
    // Shadowed when a NoAction binding of the same keystroke comes before it.
    bool shadowed = false;
    for (const KeyBinding* other : bindings_for(binding.keystroke(), stack)) {
      if (other == &binding) break;
      if (other->action().is<NoAction>()) {
        shadowed = true;
        break;
      }
    }
    if (shadowed) continue;
    // Accepting equality makes the later of two equally deep bindings win, the same tie rule as in
    // bindings_for.
    if (!best_depth || *depth >= *best_depth) {
      best_depth = depth;
      best = &binding;
    }
  }
  if (!best) return std::nullopt;
  return *best;
}

} // namespace ui
