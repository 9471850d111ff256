/*
 * Lets the user edit the key bindings as JSON text and judges that text on request. The load step
 * writes the stored bindings into the text area and remembers them; check then parses and
 * validates what stands there and answers whether it is refused, unchanged, equal to the defaults
 * or custom. The problem_text overloads turn a refusal into a translated message. Nothing here
 * stores the result, which goes back to the caller of check. The error_shown_ flag records that a
 * message is on display, so that the next edit can take it away.
 */
#include <tembro/views/settings/keybindings.hpp>

#include <string_view>
#include <utility>
#include <variant>

#include <kelvane/badge/badge.hpp>
#include <kelvane/button/button.hpp>
#include <kelvane/theme/theme.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <tembro_core/keymap/keymap.hpp>

#include "views/settings/text.hpp"

namespace tembro::views::settings::keybindings {
namespace {

namespace i18n = tembro_core::i18n;
namespace keymap = tembro_core::keymap;
using tembro_core::settings::KeyBinding;

// Messages count entries from 1 while the code counts from 0, so index 0 is shown as 1.
std::string number(std::size_t index) {
  return std::to_string(index + 1);
}

} // namespace

std::string problem_text(const keymap::BindingsJsonError& error) {
  switch (error.kind) {
  case keymap::BindingsJsonErrorKind::Empty:
  case keymap::BindingsJsonErrorKind::NotArray:
    return std::string(i18n::t(error.text_key()));
  case keymap::BindingsJsonErrorKind::Syntax: {
    const std::string line = std::to_string(error.line);
    const std::string column = std::to_string(error.column);
    return i18n::t_with(error.text_key(), {{"line", line}, {"column", column}});
  }
  case keymap::BindingsJsonErrorKind::MissingField:
    return i18n::t_with(error.text_key(), {{"number", number(error.index)}});
  }
  // Reached only if kind holds a value without a case above; the message then goes out with no
  // details filled in.
  return std::string(i18n::t(error.text_key()));
}

// Names the entry at fault and adds what its kind of problem needs. A Duplicate at index 4 whose
// earlier entry is 1 is reported as entry 5 clashing with entry 2.
std::string problem_text(const keymap::BindingProblem& problem) {
  const std::string_view key = keymap::text_key(problem);
  const std::string item = number(keymap::problem_index(problem));
  if (const auto* p = std::get_if<keymap::UnknownCommand>(&problem))
    return i18n::t_with(key, {{"number", item}, {"command", p->command}});
  if (const auto* p = std::get_if<keymap::InvalidKey>(&problem))
    return i18n::t_with(key, {{"number", item}, {"key", p->key}});
  if (const auto* p = std::get_if<keymap::Duplicate>(&problem))
    return i18n::t_with(key, {{"number", item}, {"key", p->key}, {"first", number(p->earlier)}});
  // Unreachable is the one kind left over. If the variant gains another alternative without a
  // branch above, std::get throws std::bad_variant_access here.
  const auto& p = std::get<keymap::Unreachable>(problem);
  return i18n::t_with(key, {{"number", item}, {"key", p.key}, {"prefix", number(p.prefix)}});
}

// Starting from the defaults gives check something to compare with before load has run.
KeybindingsPanel::KeybindingsPanel(ui::Entity<TextArea> textarea)
    : bindings_(keymap::default_bindings()), textarea_(std::move(textarea)) {}

ui::Entity<KeybindingsPanel> KeybindingsPanel::create(ui::Window& window, ui::App& app) {
  return app.new_entity<KeybindingsPanel>([&](Cx& cx) {
    // The panel owns the text area and the text area owns this callback, so a strong handle here
    // would make a cycle that keeps both alive.
    ui::WeakEntity<KeybindingsPanel> weak = cx.weak_entity();
    ui::Entity<TextArea> area = app.new_entity<TextArea>([&](ui::Context<TextArea>& acx) {
      // Twelve rows show the eleven default bindings' lines without scrolling the
      // array's brackets away; longer lists scroll.
      return TextArea::create("settings-keybindings", window, acx)
          .rows(12)
          .label(tr("settings.keys.area_label"))
          .hint(tr("settings.keys.hint"))
          .on_change(kelvane::field::text_callback(
              [weak](const ui::SharedString&, ui::Window&, ui::App& a) {
                (void)weak.update(a, [](KeybindingsPanel& p, Cx& pcx) { p.on_text_changed(pcx); });
              }));
    });
    return KeybindingsPanel(std::move(area));
  });
}

// Makes the given settings the new point of comparison for check and replaces whatever was typed.
void KeybindingsPanel::load(const tembro_core::settings::Settings& settings, ui::Window& window,
                            Cx& cx) {
  bindings_ = settings.key_bindings();
  const std::string text = keymap::bindings_to_json(bindings_);
  textarea_.update(cx.app(), [&](TextArea& area, ui::Context<TextArea>& acx) {
    area.set_value(text, window, acx);
    // A message about the old text must not stay beside the new one.
    area.set_error(std::nullopt, acx);
  });
  error_shown_ = false;
  cx.notify();
}

// Lowers the flag at once but clears the message later, so further edits before the deferred call
// runs do not queue another one.
void KeybindingsPanel::clear_error_later(Cx& cx) {
  error_shown_ = false;
  // The text area is the one being updated when its change reaches us.
  cx.defer([](KeybindingsPanel& panel, Cx& pcx) {
    panel.textarea_.update(pcx.app(), [](TextArea& area, ui::Context<TextArea>& acx) {
      area.set_error(std::nullopt, acx);
    });
  });
}

// Any edit removes the message, even one that leaves the mistake in place, because the text is not
// judged again until check runs.
void KeybindingsPanel::on_text_changed(Cx& cx) {
  if (error_shown_) clear_error_later(cx);
}

// Changes the text only. The loaded list stays in bindings_, so a check after the reset answers
// UseDefaults if that list was custom, and Unchanged if it was the defaults already.
void KeybindingsPanel::reset_to_defaults(ui::Window& window, Cx& cx) {
  const std::string text = keymap::bindings_to_json(keymap::default_bindings());
  textarea_.update(cx.app(), [&](TextArea& area, ui::Context<TextArea>& acx) {
    area.set_value(text, window, acx);
  });
  // If set_value has already reported the change, on_text_changed has lowered the flag and nothing
  // is left to do.
  if (error_shown_) clear_error_later(cx);
}

BindingsCheck KeybindingsPanel::check(Cx& cx) {
  const ui::SharedString text = textarea_.read(cx.app()).text(cx.app());
  // Displays the message and returns a default BindingsCheck, which is the answer for refused
  // text.
  auto show = [&](std::string message) {
    error_shown_ = true;
    textarea_.update(cx.app(), [&](TextArea& area, ui::Context<TextArea>& acx) {
      area.set_error(ui::SharedString(std::move(message)), acx);
    });
    cx.notify();
    return BindingsCheck{};
  };
  auto parsed = keymap::parse_bindings_json(text.view());
  if (!parsed) return show(problem_text(parsed.error()));
  const std::vector<keymap::BindingProblem> problems = keymap::validate_bindings(*parsed);
  // Only the first problem is shown, so a text with three mistakes takes three rounds to correct.
  if (!problems.empty()) return show(problem_text(problems.front()));
  // Compared before the defaults, so default bindings that were loaded as such count as unchanged.
  if (*parsed == bindings_) return {BindingsCheck::Kind::Unchanged, {}};
  if (*parsed == keymap::default_bindings()) return {BindingsCheck::Kind::UseDefaults, {}};
  return {BindingsCheck::Kind::Custom, std::move(*parsed)};
}

ui::Div KeybindingsPanel::render(ui::Window& window, Cx& cx) {
  ui::App& app = cx.app();
  const auto& colors = kelvane::theme::Theme::global(app).colors;
  ui::WeakEntity<KeybindingsPanel> weak = cx.weak_entity();

  ui::Div badges = ui::div();
  badges.flex_row().flex_wrap().gap(ui::rems(0.5f)).text_size(ui::px(12));
  // The cast relies on the Command values running from 0 to kCommandCount - 1 without gaps.
  for (std::size_t i = 0; i < keymap::kCommandCount; ++i) {
    const std::string_view name = keymap::name(static_cast<keymap::Command>(i));
    badges.child(kelvane::badge::Badge{.label = ui::SharedString(std::string(name))});
  }

  ui::Div root = ui::div();
  root.w_full().flex_col().gap(ui::rems(0.75f)).text_color(colors.on_surface);
  root.child(textarea_);
  root.child(std::move(ui::div().flex_row().justify_end().child(
      kelvane::button::Button("settings-keys-reset", tr("settings.keys.reset"))
          .kind(kelvane::button::ButtonKind::Outlined)
          .on_click([weak](const ui::ClickEvent&, ui::Window& w, ui::App& a) {
            (void)weak.update(a,
                              [&](KeybindingsPanel& p, Cx& pcx) { p.reset_to_defaults(w, pcx); });
          }))));
  root.child(std::move(ui::div()
                           .flex_col()
                           .gap(ui::rems(0.5f))
                           .child(ui::text(tr("settings.keys.commands")))
                           .child(std::move(badges))));
  (void)window;
  return root;
}

} // namespace tembro::views::settings::keybindings
