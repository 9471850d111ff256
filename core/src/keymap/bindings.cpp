/*
 * Reads key bindings from JSON text, checks them and writes them back as JSON. parse_bindings_json
 * looks only at structure and stops at the first error, while validate_bindings takes the
 * resulting list, checks what the keys and commands mean, and collects problems for the whole
 * list. Each problem carries the index of its binding, which is also what orders the result. The
 * text_key functions turn both kinds of failure into message keys.
 */
#include <tembro_core/keymap/bindings.hpp>

#include <algorithm>
#include <utility>

#include <tembro_core/keymap/keymap.hpp>
#include <tembro_core/settings/json.hpp>
#include <tembro_core/text/unicode.hpp>

namespace tembro_core::keymap {
namespace {

using settings::json::Json;

// A member that is a string with at least one character besides white space.
const std::string* non_blank_string(const Json& item, const char* member) {
  // The returned pointer refers into item, so it is good only while the JSON document lives. The
  // text itself is handed back untrimmed; trimming serves the blank check alone.
  auto found = item.find(member);
  if (found == item.end() || !found->is_string()) return nullptr;
  const std::string& text = found->get_ref<const std::string&>();
  if (text::trim(text).empty()) return nullptr;
  return &text;
}

// Gathers the call operators of several lambdas into one object, so std::visit picks the lambda by
// the type held. A variant type without a matching lambda fails to compile.
template <class... Fs> struct Overloaded : Fs... { using Fs::operator()...; };
template <class... Fs> Overloaded(Fs...) -> Overloaded<Fs...>;

} // namespace

std::string_view BindingsJsonError::text_key() const {
  switch (kind) {
  case BindingsJsonErrorKind::Empty:
    return "settings.keys.error.empty";
  case BindingsJsonErrorKind::Syntax:
    return "settings.keys.error.syntax";
  case BindingsJsonErrorKind::NotArray:
    return "settings.keys.error.not_array";
  case BindingsJsonErrorKind::MissingField:
    return "settings.keys.error.missing_field";
  }
  return {};
}

// The generic lambda compiles only if every alternative has an index member, so a new problem type
// needs one too.
std::size_t problem_index(const BindingProblem& problem) {
  return std::visit([](const auto& p) { return p.index; }, problem);
}

std::string_view text_key(const BindingProblem& problem) {
  return std::visit(Overloaded{
                        [](const UnknownCommand&) { return "settings.keys.error.unknown_command"; },
                        [](const InvalidKey&) { return "settings.keys.error.invalid_key"; },
                        [](const Duplicate&) { return "settings.keys.error.duplicate"; },
                        [](const Unreachable&) { return "settings.keys.error.unreachable"; },
                    },
                    problem);
}

tl::expected<std::vector<settings::KeyBinding>, BindingsJsonError>
parse_bindings_json(std::string_view text) {
  if (text::trim(text).empty()) return tl::unexpected(BindingsJsonError{});
  auto document = settings::json::parse(text);
  if (!document) {
    return tl::unexpected(BindingsJsonError{BindingsJsonErrorKind::Syntax, document.error().line,
                                            document.error().column, 0});
  }
  if (!document->is_array()) {
    return tl::unexpected(BindingsJsonError{BindingsJsonErrorKind::NotArray});
  }
  std::vector<settings::KeyBinding> bindings;
  bindings.reserve(document->size());
  for (std::size_t i = 0; i < document->size(); ++i) {
    const Json& item = (*document)[i];
    // An item that is not an object, such as a bare number, leaves both pointers null and is
    // reported as a missing field.
    const std::string* key = item.is_object() ? non_blank_string(item, "key") : nullptr;
    const std::string* command = item.is_object() ? non_blank_string(item, "command") : nullptr;
    if (!key || !command) {
      // One bad item rejects the whole text, and the bindings read so far are dropped. Line and
      // column stay 0 because the syntax was fine; i tells which item is meant.
      return tl::unexpected(BindingsJsonError{BindingsJsonErrorKind::MissingField, 0, 0, i});
    }
    bindings.push_back({*key, *command});
  }
  return bindings;
}

std::vector<BindingProblem> validate_bindings(std::span<const settings::KeyBinding> bindings) {
  // Invalid and duplicate bindings are not remembered, so a position in this list can differ from
  // the position in bindings; index keeps the latter.
  struct Remembered {
    std::size_t index;
    KeySequence sequence;
  };
  std::vector<BindingProblem> problems;
  std::vector<Remembered> remembered;

  for (std::size_t i = 0; i < bindings.size(); ++i) {
    const settings::KeyBinding& binding = bindings[i];
    // No continue here: the key is still checked, so one binding can yield two problems, and its
    // sequence still takes part in the later checks.
    if (!command_from_name(binding.command)) problems.push_back(UnknownCommand{i, binding.command});
    auto sequence = parse_sequence(binding.key);
    if (!sequence) {
      problems.push_back(InvalidKey{i, binding.key, std::move(sequence.error())});
      continue;
    }
    auto earlier = std::find_if(remembered.begin(), remembered.end(),
                                [&](const Remembered& r) { return r.sequence == *sequence; });
    if (earlier != remembered.end()) {
      problems.push_back(Duplicate{i, canonical_text(*sequence), earlier->index});
      // Skipping the duplicate keeps the first binding as the reference: with "ctrl+k" at 0, 2 and
      // 4, both 2 and 4 are reported against 0.
      continue;
    }
    remembered.push_back({i, std::move(*sequence)});
  }

  // The matcher fires a chord bound alone at once, so a sequence that starts with it
  // can never complete.
  for (const Remembered& pair : remembered) {
    // This needs the complete list, since the single chord may come later: "g m" at 1 and "g" at 3
    // report 1 as unreachable because of 3. parse_sequence allows at most two chords, so only
    // pairs can be blocked.
    if (pair.sequence.size() != 2) continue;
    auto single = std::find_if(remembered.begin(), remembered.end(), [&](const Remembered& r) {
      return r.sequence.size() == 1 && r.sequence.front() == pair.sequence.front();
    });
    if (single != remembered.end()) {
      problems.push_back(Unreachable{pair.index, canonical_text(pair.sequence), single->index});
    }
  }

  // Unreachable problems were appended after the others; sorting puts them back in binding order.
  // Stability keeps an unknown command ahead of an invalid key for the same binding.
  std::stable_sort(problems.begin(), problems.end(),
                   [](const BindingProblem& a, const BindingProblem& b) {
                     return problem_index(a) < problem_index(b);
                   });
  return problems;
}

std::string bindings_to_json(std::span<const settings::KeyBinding> bindings) {
  // Starting from an explicit array makes an empty list come out as [] and not null.
  Json array = Json::array();
  for (const settings::KeyBinding& binding : bindings) {
    Json item = Json::object();
    item["key"] = binding.key;
    item["command"] = binding.command;
    array.push_back(std::move(item));
  }
  // Indents by two spaces and leaves non-ASCII characters as they are. Invalid UTF-8 is replaced,
  // where the default handler would throw.
  return array.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
}

} // namespace tembro_core::keymap
