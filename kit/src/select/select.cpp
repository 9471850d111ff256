/*
 * Draws a field that opens a list of options, and runs its focus, highlight and type-ahead. The
 * open flag, highlight, search text, focus handles and scroll handle live in a SelectState kept
 * between frames, while the chosen index belongs to the caller. Each render packs the state and
 * its inputs into a constant Frame, which the handlers share; they change the state and notify,
 * and the next render shows the result. Focus belongs on the trigger while closed and on the list
 * while open, and a render that finds an open list with focus on neither closes it.
 */
#include <kelvane/select/select.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <base/ascii.hpp>
#include <kelvane/actions.hpp>
#include <kelvane/field/shell.hpp>
#include <kelvane/icon.hpp>
#include <kelvane/keymap.hpp>
#include <kelvane/overlay/anchored.hpp>
#include <kelvane/tabs/step_index.hpp>
#include <kelvane/theme/control_colors.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/animation.hpp>
#include <ui/app.hpp>
#include <ui/elements/anchored.hpp>
#include <ui/elements/deferred.hpp>
#include <ui/elements/text.hpp>
#include <ui/input.hpp>
#include <ui/widgets/presence.hpp>
#include <ui/widgets/select.hpp>
#include <ui/window.hpp>

namespace kelvane::select {

namespace {

constexpr auto kPanelTime = std::chrono::milliseconds(150);
constexpr auto kTypeAheadPause = std::chrono::milliseconds(500);
constexpr float kPlacementMargin = 8;
constexpr float kMaxListHeight = 232;

using Options = std::shared_ptr<const std::vector<SelectOption>>;

// The next enabled option from `current` in `direction`, wrapping; from none, the first
// (forward) or the last (backward) enabled one.
std::optional<std::size_t> roving_index(std::span<const SelectOption> options,
                                        std::optional<std::size_t> current, int direction) {
  // The disabled flags sit inside the option structs, while step_index reads a plain run of bools,
  // so they are copied out. No options gives an empty view.
  std::unique_ptr<bool[]> flags(new bool[options.size()]);
  for (std::size_t i = 0; i < options.size(); ++i) flags[i] = options[i].disabled;
  const std::span<const bool> view(flags.get(), options.size());
  if (!current) {
    return tabs::step_index(direction > 0 ? tabs::Direction::First : tabs::Direction::Last, view,
                            std::nullopt);
  }
  return tabs::step_index(direction > 0 ? tabs::Direction::Next : tabs::Direction::Previous, view,
                          current);
}

// Trimmed of white space and lower-cased, scalar by scalar; a malformed byte reads as
// U+FFFD and the walk never goes past the end.
std::u32string folded(std::string_view text) {
  std::u32string out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  // U8_NEXT moves i on by the bytes it reads, one to four for a well-formed scalar, which is why
  // the loop has no step of its own.
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) c = 0xFFFD;
    out.push_back(static_cast<char32_t>(u_tolower(c)));
  }
  // Only the ends are trimmed: "  New York " becomes "new york" with its inner space kept, and
  // text made of white space alone becomes empty, which callers treat as nothing to search for.
  const auto space = [](char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; };
  while (!out.empty() && space(out.back())) out.pop_back();
  std::size_t first = 0;
  while (first < out.size() && space(out[first])) ++first;
  return out.substr(first);
}

ui::Fn<float(float)> panel_curve() {
  return ui::ease::cubic_bezier(0.0f, 0.0f, 0.58f, 1.0f);
}

// Focus moves once the current update is over. The window is held by handle because the reference
// is only good during the call, and the result of the update is dropped, so a window closed in the
// meantime goes unreported.
void focus_later(ui::App& app, ui::AnyWindowHandle window, ui::FocusHandle focus) {
  app.defer([window, focus = std::move(focus)](ui::App& cx) {
    (void)window.update(cx, [&](ui::Window& w, ui::App&) { focus.focus(w); });
  });
}

// What every handler of one frame shares.
struct Frame {
  ui::Entity<SelectState> state;
  // Shared ownership keeps the options alive for the handlers after the Select that brought them
  // is gone.
  Options options;
  // Already range-checked by render, so it can index options directly.
  std::optional<std::size_t> selected;
  ChangeCallback on_change;
  ui::FocusHandle trigger_focus;
  ui::FocusHandle list_focus;
  ui::ScrollHandle scroll;
  // The open flag as this frame painted it. The panel stays mounted while it fades out, and its
  // handlers use this flag to tell that time from a list really open.
  bool open_at_render = false;
  // Copied before this frame's probe has measured, so these bounds come from an earlier layout.
  ui::Bounds trigger_bounds;
};
using FramePtr = std::shared_ptr<const Frame>;

// Changes the state but not the focus. A caller must move focus to match, since render closes an
// open list that has focus on neither handle.
void apply_open(const Frame& f, bool open, ui::App& app) {
  f.state.update(app, [&](SelectState& s, ui::Context<SelectState>& cx) {
    set_open(s, open, *f.options, f.selected, cx);
  });
}

// Closes the list first and tells the caller last, so on_change finds the state already closed. An
// empty choice, or the one already selected, just closes: with option 2 selected, confirming
// option 2 makes no call.
void commit(const Frame& f, std::optional<std::size_t> choice, ui::Window& window, ui::App& app) {
  f.state.update(app, [](SelectState& s, ui::Context<SelectState>& cx) {
    s.open = false;
    s.type_ahead.clear();
    s.last_type_ahead_at.reset();
    cx.notify();
  });
  focus_later(app, window.handle(), f.trigger_focus);
  if (choice && f.on_change && *f.on_change && (!f.selected || *choice != *f.selected)) {
    // The local copy keeps the function alive while it runs, even if the call leads to this frame
    // being dropped.
    ChangeCallback held = f.on_change;
    (*held)(*choice, window, app);
  }
}

void highlight(const Frame& f, std::size_t index, ui::App& app) {
  // The frame is const, so scrolling goes through a copy of the handle.
  ui::ScrollHandle scroll = f.scroll;
  scroll.scroll_to_item(index);
  f.state.update(app, [&](SelectState& s, ui::Context<SelectState>& cx) {
    // Mouse moves within one row come here again and again; only a change of row asks for a
    // redraw.
    if (s.highlighted == index) return;
    s.highlighted = index;
    cx.notify();
  });
}

// Adds the typed text to the running query and looks for a match. With the list open a match only
// moves the highlight; with it closed the match is reported at once as the new choice, without
// opening the list.
void on_type_ahead(const Frame& f, const ui::KeyDownEvent& event, ui::Window& window,
                   ui::App& app) {
  const ui::Keystroke& k = event.keystroke;
  // Shift is let through, since it takes part in typing capitals.
  if (!k.key_char || k.modifiers.control || k.modifiers.alt || k.modifiers.platform) return;
  const std::u32string typed = folded(*k.key_char);
  // A space folds to nothing, so it never joins the query, and the key is left to other handlers.
  if (typed.empty()) return;
  // The trimmed typed text, as UTF-8 again.
  const std::string text(base::ascii::trim(*k.key_char, " \t\r\n"));
  const ui::Instant now = app.now();
  const std::string query =
      f.state.update(app, [&](SelectState& s, ui::Context<SelectState>&) {
        // The query starts afresh after a pause of 500 ms. "b" at 0 ms and "e" at 300 ms make
        // "be"; an "r" at 800 ms comes exactly 500 ms later and starts again as "r". A clock
        // reading earlier than the last one counts as no pause.
        if (!s.last_type_ahead_at || (now >= *s.last_type_ahead_at &&
                                      now - *s.last_type_ahead_at >= kTypeAheadPause)) {
          s.type_ahead.clear();
        }
        s.type_ahead += text;
        s.last_type_ahead_at = now;
        return s.type_ahead;
      });
  const SelectState& s = f.state.read(app);
  // An open list searches from the highlight, a closed one from the selected option.
  const std::optional<std::size_t> from = f.open_at_render ? s.highlighted : f.selected;
  const std::optional<std::size_t> match = type_ahead_match(*f.options, query, from);
  if (!match) return;
  // Only a match claims the key. One that fits no option goes on to other handlers, though its
  // text stays in the query until a pause or a reset.
  app.stop_propagation();
  if (f.open_at_render) {
    highlight(f, *match, app);
  } else if ((!f.selected || *match != *f.selected) && f.on_change && *f.on_change) {
    ChangeCallback held = f.on_change;
    (*held)(*match, window, app);
  }
}

} // namespace

// Finds the next enabled option whose folded label starts with the folded query, wrapping once
// round the list. Returns nothing for an empty list, a blank query or no match.
std::optional<std::size_t> type_ahead_match(std::span<const SelectOption> options,
                                            std::string_view query,
                                            std::optional<std::size_t> current) {
  const std::u32string q = folded(query);
  if (options.empty() || q.empty()) return std::nullopt;
  // One character, alone or repeated, steps through the options that start with it. With Bern,
  // Bonn and Cork and Bern current, "b" or "bb" searches for "b" from index 1 and finds Bonn.
  const bool repeated = std::all_of(q.begin(), q.end(), [&](char32_t c) { return c == q[0]; });
  const std::u32string needle = repeated ? q.substr(0, 1) : q;
  const std::size_t n = options.size();
  std::size_t start = 0;
  // A longer query starts at the current option itself, so typing on keeps an option that still
  // fits: with Bonn current, "bo" stays on Bonn. The repeated case starts one further on and comes
  // back to the current option last. A current index past the end is ignored and the search starts
  // at 0.
  if (current && *current < n) start = repeated ? (*current + 1) % n : *current;
  for (std::size_t step = 0; step < n; ++step) {
    const std::size_t i = (start + step) % n;
    if (options[i].disabled) continue;
    const std::u32string label = folded(options[i].label.view());
    if (label.starts_with(needle)) return i;
  }
  return std::nullopt;
}

// Both ways clear the type-ahead, so a new opening never continues an old query. Closing leaves
// the highlight alone, and the list fades out looking as it did.
void set_open(SelectState& state, bool open, std::span<const SelectOption> options,
              std::optional<std::size_t> selected, ui::Context<SelectState>& cx) {
  state.open = open;
  state.type_ahead.clear();
  state.last_type_ahead_at.reset();
  if (open) {
    // The highlight starts on the selected option if that exists and is enabled, otherwise on the
    // first enabled one. If every option is disabled it stays empty and nothing is scrolled.
    if (selected && *selected < options.size() && !options[*selected].disabled) {
      state.highlighted = selected;
    } else {
      state.highlighted = roving_index(options, std::nullopt, +1);
    }
    if (state.highlighted) state.scroll.scroll_to_item(*state.highlighted);
  }
  cx.notify();
}

ui::Entity<SelectState> Select::use_state(const ui::ElementId& id, ui::Window& window,
                                          ui::App& app) {
  return use_select_state(child_id(id, "state"), window, app);
}

ui::Div Select::render(ui::Window& window, ui::App& app) && {
  ensure_key_bindings(app);
  const ui::Entity<SelectState> state = use_state(id_, window, app);

  // Focus that left both the trigger and the list closes the panel; nothing is told.
  {
    const SelectState& s = state.read(app);
    // Opening moves focus from the trigger to the list, so focus on either one keeps the list
    // open. A select disabled while open is closed here too.
    if (s.open && (disabled_ || !(s.trigger_focus.is_focused(window) ||
                                  s.list_focus.is_focused(window)))) {
      // No notify is needed: this render is under way and reads the closed state just below.
      state.update(app, [](SelectState& st, ui::Context<SelectState>&) {
        st.open = false;
        st.type_ahead.clear();
        st.last_type_ahead_at.reset();
      });
    }
  }
  const SelectState& s = state.read(app);
  const bool open = s.open;
  const std::optional<std::size_t> highlighted = s.highlighted;

  const std::optional<std::size_t> valid =
      selected_ && *selected_ < options_.size() ? selected_ : std::nullopt;
  // options_ is moved out here, so valid has to be worked out first, and everything after reads
  // the options through the frame.
  const FramePtr f = std::make_shared<const Frame>(Frame{
      state, std::make_shared<const std::vector<SelectOption>>(std::move(options_)), valid,
      on_change_, s.trigger_focus, s.list_focus, s.scroll, open, *s.anchor_bounds});
  const std::vector<SelectOption>& options = *f->options;

  const theme::Theme& installed = theme::Theme::global(app);
  const theme::ThemeColors& t = installed.colors;
  const field::shell::ShellColors c = field::shell::shell_colors(t);
  const float base = installed.config.text_size;
  const float row_height = large_ ? 38.0f : 32.0f;
  const float chosen_weight = selected_weight_.value_or(installed.config.medium_weight);
  // While the list is open the focus is on it and not on the trigger, so open has to count for the
  // ring as well.
  const bool ring = !disabled_ && (open || s.trigger_focus.is_focused(window));

  // The trigger: the framework's select element, dressed as a field.
  ui::Div trigger = ui::div();
  const ui::ElementId trigger_id = child_id(id_, "trigger");
  // A disabled select gets a bare box without the open and confirm handlers.
  if (disabled_) {
    trigger.id(trigger_id).cursor_not_allowed();
  } else {
    trigger = ui::widgets::select(trigger_id, s.trigger_focus)
                  .open(open)
                  .on_set_open([f](bool v, ui::Window& w, ui::App& cx) {
                    // The state and the focus change in the same call, so the next render finds
                    // the focus where the open flag expects it.
                    apply_open(*f, v, cx);
                    (v ? f->list_focus : f->trigger_focus).focus(w);
                  })
                  .on_confirm([f](ui::Window& w, ui::App& cx) {
                    commit(*f, f->state.read(cx).highlighted, w, cx);
                  })
                  .render(window, app);
    trigger.cursor_pointer();
    ui::FocusHandle(s.trigger_focus).tab_stop(true);
  }
  if (label_) trigger.a11y_label(*label_);
  trigger.relative()
      .w_full()
      .h(ui::px(row_height))
      .flex_row()
      .items_center()
      .gap(ui::px(8))
      .p_x(ui::px(12))
      .border(1)
      .rounded(ui::px(10))
      .bg(disabled_ ? c.container_disabled : c.container)
      .border_color(ring ? c.outline_focus : c.outline)
      .text_size(ui::px(base));
  if (ring) trigger.shadow(ui::BoxShadow{c.focus_ring, {0, 0}, 0, 3});
  // The hover look is left out while the ring shows, as it would replace the focus border and
  // shadow.
  if (!ring && !disabled_) {
    trigger.hover(ui::style().border_color(c.outline_hover).shadow(
        ui::BoxShadow{c.hover_ring, {0, 0}, 0, 3}));
  }
  {
    ui::Div value = ui::div();
    // A flex child does not shrink below its content unless its minimum width is 0; without that a
    // long label would push the chevron out and never be cut with an ellipsis.
    value.flex_1().min_w(ui::px(0)).overflow_hidden().truncate().text_ellipsis();
    if (f->selected) {
      value.text_color(c.foreground).child(ui::text(options[*f->selected].label));
    } else {
      value.text_color(c.icon).child(ui::text(placeholder_.value_or(ui::SharedString())));
    }
    trigger.child(std::move(value));
  }
  trigger.child(ui::div().flex_none().child(icon::icon(
      open ? icon::IconName::ChevronUp : icon::IconName::ChevronDown, ui::px(16), c.icon)));

  // The panel, mounted while it shows and while it fades out.
  const ui::widgets::Presence presence = ui::widgets::use_presence(
      window, child_id(id_, "panel"), app, open, kPanelTime, panel_curve());
  if (presence.mounted) {
    const float p = presence.progress;
    ui::Font font = window.text_style().font;
    // Labels are measured at the heavier of the two weights, so the selected row, drawn in the
    // chosen weight, still fits.
    font.weight = ui::FontWeight{std::max(font.weight.value, chosen_weight)};
    float widest = 0;
    for (const SelectOption& o : options) {
      const ui::TextRun run{o.label.size(), font, c.foreground};
      widest = std::max(widest, app.text_system().shape_line(o.label.view(), base,
                                                             std::span(&run, 1)).width());
    }
    // The 44 is what surrounds a label: 12 px of row padding, 9 px of list padding and a 1 px
    // border, on both sides.
    const float content = std::ceil(widest + 44);
    const float viewport = window.viewport_size().width;
    // The panel is at least as wide as the trigger and grows for long labels up to the window less
    // both margins. For content of 225 px in an 800 px window, a 200 px trigger gives 225 and a
    // 300 px trigger gives 300; in a 200 px window content counts for at most 184.
    const float width = std::max(
        0.0f, std::max(f->trigger_bounds.size.width,
                       std::min(content, viewport - 2 * kPlacementMargin)));

    ui::Div rows = ui::div();
    rows.id("scroll")
        .flex_col()
        .w_full()
        .h(ui::px(std::min(static_cast<float>(options.size()) * row_height, kMaxListHeight)))
        .overflow_y_scroll()
        .track_scroll(s.scroll)
        .p_x(ui::px(9));
    const ui::Hsla highlight_bg = theme::at_alpha(t.primary, 0.1f);
    for (std::size_t i = 0; i < options.size(); ++i) {
      const SelectOption& o = options[i];
      const bool is_selected = f->selected == i;
      ui::Div row = ui::div();
      row.id(ui::ElementId(i))
          .w_full()
          .h(ui::px(row_height))
          .flex_none()
          .flex_row()
          .items_center()
          .p_x(ui::px(12))
          .rounded(ui::px(6));
      // The order sets which look wins: disabled over selected, selected over highlighted. A
      // selected row therefore looks the same with or without the highlight.
      if (o.disabled) {
        row.text_color(t.on_surface_variant).cursor_not_allowed();
      } else if (is_selected) {
        row.bg(t.primary).text_color(t.on_primary);
      } else if (highlighted == i) {
        row.bg(highlight_bg).text_color(t.on_surface);
      } else {
        row.text_color(t.on_surface);
      }
      if (is_selected) row.font_weight(ui::FontWeight{chosen_weight});
      // Rows take no mouse input while the list fades out, so a late click cannot commit a second
      // time.
      if (!o.disabled && open) {
        row.cursor_pointer()
            .on_mouse_move([f, i](const ui::MouseMoveEvent&, ui::Window&, ui::App& cx) {
              highlight(*f, i, cx);
            })
            .on_click([f, i](const ui::ClickEvent&, ui::Window& w, ui::App& cx) {
              commit(*f, i, w, cx);
            });
      }
      row.child(ui::div().min_w(ui::px(0)).overflow_hidden().truncate().text_ellipsis().child(
          ui::text(o.label)));
      rows.child(std::move(row));
    }

    ui::Hsla surface = t.surface;
    // Scales the theme's own alpha, so a surface that is already see-through becomes more so.
    if (translucent_) surface.a *= 0.85f;
    ui::Div list = ui::div();
    list.id("list")
        .flex_col()
        .key_context("KelvaneSelectList")
        .track_focus(s.list_focus)
        .w(ui::px(width))
        .m_t(ui::px((p - 1) * 4))
        .opacity(std::clamp(p, 0.0f, 1.0f))
        .p_y(ui::px(4))
        .bg(surface)
        .border(1)
        .border_color(t.surface_variant)
        .rounded(ui::px(8))
        .shadow({ui::BoxShadow{ui::hsla(0, 0, 0, 0.2f), {0, 12}, 28, 0},
                 ui::BoxShadow{ui::hsla(0, 0, 0, 0.1f), {0, 2}, 4, 0}})
        .text_size(ui::px(base))
        .on_action<kelvane::actions::kelvane_select::SelectFirst>(
            [f](const kelvane::actions::kelvane_select::SelectFirst&, ui::Window&, ui::App& cx) {
              if (auto r = roving_index(*f->options, std::nullopt, +1)) highlight(*f, *r, cx);
            })
        .on_action<kelvane::actions::kelvane_select::SelectLast>(
            [f](const kelvane::actions::kelvane_select::SelectLast&, ui::Window&, ui::App& cx) {
              if (auto r = roving_index(*f->options, std::nullopt, -1)) highlight(*f, *r, cx);
            })
        .on_action<ui::widgets::SelectPrev>(
            [f](const ui::widgets::SelectPrev&, ui::Window&, ui::App& cx) {
              if (!f->open_at_render) return;
              // The highlight is read from the live state and not from the frame, so two key
              // presses before the next render move two steps.
              const auto r = roving_index(*f->options, f->state.read(cx).highlighted, -1);
              if (r) highlight(*f, *r, cx);
            })
        .on_action<ui::widgets::SelectNext>(
            [f](const ui::widgets::SelectNext&, ui::Window&, ui::App& cx) {
              if (!f->open_at_render) return;
              const auto r = roving_index(*f->options, f->state.read(cx).highlighted, +1);
              if (r) highlight(*f, *r, cx);
            })
        .on_mouse_down_out([f](const ui::MouseDownEvent& e, ui::Window& w, ui::App& cx) {
          // A press on the trigger is left to the trigger's own click.
          if (!f->open_at_render || f->trigger_bounds.contains(e.position)) return;
          apply_open(*f, false, cx);
          f->trigger_focus.focus(w);
        })
        .child(std::move(rows));

    overlay::PlacementOptions placement;
    placement.side = overlay::Side::Bottom;
    placement.align = overlay::Align::Start;
    placement.gap = 4;
    // The same margin is taken off both sides in the width calculation above, so the two must stay
    // in step.
    placement.margin = kPlacementMargin;
    placement.flip = true;
    placement.shift = true;
    placement.fallbacks = std::vector<overlay::Candidate>{{overlay::Align::Start, overlay::Side::Top}};
    // Inside a dialog the deferred panel paints above that dialog's own layer: a deferred
    // element nested in another takes the greater priority and paints after it.
    // The kit's Anchored measures from the window's origin: stand it there.
    // A deferred panel dispatches keys on a path of its own, without the trigger: it
    // carries the select's key context and its confirm, cancel and type-ahead itself.
    ui::Div keys = ui::div();
    keys.key_context("Select")
        .on_action<ui::widgets::SelectConfirm>(
            [f](const ui::widgets::SelectConfirm&, ui::Window& w, ui::App& cx) {
              if (!f->open_at_render) return;
              commit(*f, f->state.read(cx).highlighted, w, cx);
            })
        .on_action<ui::widgets::SelectCancel>(
            [f](const ui::widgets::SelectCancel&, ui::Window& w, ui::App& cx) {
              // During the fade-out the cancel key is no longer the list's own, so it is passed on
              // to other handlers.
              if (!f->open_at_render) return cx.propagate();
              apply_open(*f, false, cx);
              f->trigger_focus.focus(w);
            })
        .on_key_down([f](const ui::KeyDownEvent& e, ui::Window& w, ui::App& cx) {
          on_type_ahead(*f, e, w, cx);
        })
        .child(std::move(list));
    // The panel is a child of the trigger but takes its place from anchor_bounds, which the probe
    // added further down measures.
    trigger.child(ui::deferred(ui::anchored().position({0, 0}).child(
                                   overlay::Anchored(s.anchor_bounds, placement)
                                       .child(std::move(keys))
                                       .block_pointer(open)))
                      .priority(100));
  }

  ui::Div outer = ui::div();
  outer.w_full().flex_col();
  outer.style().refine(style_);
  if (!disabled_) {
    // This catches typing while focus is on the trigger; the panel's own listener does so while
    // focus is in the list.
    outer.on_key_down([f](const ui::KeyDownEvent& e, ui::Window& w, ui::App& cx) {
      on_type_ahead(*f, e, w, cx);
    });
  }
  if (label_) {
    outer.child(field::shell::FieldLabel(label_weight_, std::nullopt, *label_, disabled_));
  }
  // The probe measures a wrapper of the trigger's own size, border included.
  outer.child(ui::div().relative().w_full().child(overlay::bounds_probe(s.anchor_bounds)).child(
      std::move(trigger)));
  if (hint_) outer.child(field::shell::FieldMessage(*hint_));
  return outer;
}

ui::AnyElement Select::into_any_element() && {
  return ui::into_any_element(std::move(*this));
}

} // namespace kelvane::select
