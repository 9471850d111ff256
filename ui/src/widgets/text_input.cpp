/*
 * Implements an editable text field, with one line or many, from its state through its painting to
 * its key and pointer handlers. The state holds UTF-8 text, a selection in byte offsets and an
 * optional composition, which is displayed in place of the selection but is not part of the text.
 * Typed edits are built as a whole new text and shown to the validator, if there is one, before
 * they are stored. Painting leaves the laid-out lines and the scroll position in a geometry object
 * that up, down and pointer hits read later, so those work from the last frame.
 */
#include <ui/widgets/text_input.hpp>

#include <algorithm>
#include <cmath>

#include <base/utf8.hpp>
#include <ui/app.hpp>
#include <ui/clipboard.hpp>
#include <ui/keymap.hpp>
#include <ui/style.hpp>
#include <ui/window.hpp>
#include <ui/widgets/scrollbar.hpp>
#include <ui/widgets/theme.hpp>

namespace ui::widgets {

namespace te = text_edit;

namespace {

// Text for a single-line input keeps no line breaks.
std::string one_line(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      // CRLF counts as one break: "a\r\nb" becomes "a b", while "a\n\nb" keeps two spaces.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += ' ';
    } else if (text[i] == '\n') {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

// Marker kept as an app global, so that init_text_input() binds the keys once per App however many
// inputs are made.
struct InputBindingsInstalled {};

// Wraps each paragraph on its own: an edit leaves the other paragraphs' shapes in the
// text system's cache, and each wrap slices only its own paragraph's glyphs.
std::vector<WrappedLine> wrap_paragraphs(TextSystem& system, std::string_view text, float font_px,
                                         const TextRun& style, float width,
                                         TextInputGeometry::WrapCache* cache = nullptr) {
  using Paragraph = TextInputGeometry::WrapCache::Paragraph;
  std::vector<WrappedLine> out;
  std::vector<Paragraph> old;
  if (cache) {
    // Cached lines hold only for the width and font size they were wrapped at. They are moved out,
    // and the cache is refilled below with this text's paragraphs alone, so it does not grow with
    // old ones.
    if (cache->width == width && cache->font_px == font_px) old = std::move(cache->paragraphs);
    cache->width = width;
    cache->font_px = font_px;
    cache->paragraphs.clear();
  }
  // Old paragraphs are matched in order; an edit that adds or joins lines shifts the rest
  // by one, so the next old paragraph and the one after are tried too.
  std::size_t next_old = 0;
  // A miss leaves next_old where it was, so a new paragraph costs only itself: with old a, b, c
  // and new a, x, b, c, x finds nothing and b still matches at 1. With b deleted instead, c is
  // found one further on. A hit moves the entry out and steps past it, so no entry is used twice.
  auto take_old = [&](std::string_view paragraph) -> std::optional<Paragraph> {
    for (std::size_t k = next_old; k < old.size() && k <= next_old + 2; ++k) {
      if (old[k].text == paragraph) {
        next_old = k + 1;
        return std::move(old[k]);
      }
    }
    return std::nullopt;
  };
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', start);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    // The newline belongs to no line: it lies between one paragraph's end and the next one's
    // start. A text ending in a newline therefore gets a last, empty paragraph.
    const std::string_view paragraph = text.substr(start, end - start);
    std::optional<Paragraph> entry = cache ? take_old(paragraph) : std::nullopt;
    if (!entry) {
      TextRun run{paragraph.size(), style.font, style.color};
      entry = Paragraph{std::string(paragraph), system.wrap(paragraph, font_px, {&run, 1}, width)};
    }
    // Cached lines are counted from their paragraph's start, so they stay valid when an edit
    // further up moves the paragraph. Here they are shifted to offsets of the whole text.
    for (const WrappedLine& w : entry->lines)
      out.push_back(WrappedLine{w.start + start, w.end + start, w.line});
    if (cache) cache->paragraphs.push_back(std::move(*entry));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

} // namespace

void init_text_input(App& app) {
  if (app.has_global<InputBindingsInstalled>()) return;
  app.set_global(InputBindingsInstalled{});
  std::vector<KeyBinding> bindings;
  auto add = [&](std::string_view keys, AnyAction action, std::string_view context) {
    Result<KeyBinding> binding = KeyBinding::make(keys, std::move(action), context);
    if (binding) bindings.push_back(std::move(*binding));
  };
  add("left", MoveLeft{}, "Input");
  add("right", MoveRight{}, "Input");
  add("shift-left", SelectLeft{}, "Input");
  add("shift-right", SelectRight{}, "Input");
  add("ctrl-left", MoveWordLeft{}, "Input");
  add("ctrl-right", MoveWordRight{}, "Input");
  add("ctrl-shift-left", SelectWordLeft{}, "Input");
  add("ctrl-shift-right", SelectWordRight{}, "Input");
  add("home", MoveHome{}, "Input");
  add("end", MoveEnd{}, "Input");
  add("shift-home", SelectHome{}, "Input");
  add("shift-end", SelectEnd{}, "Input");
  // The whole text's start and end, in a text area as in a one-line input.
  add("ctrl-home", MoveToStart{}, "Input");
  add("ctrl-end", MoveToEnd{}, "Input");
  add("up", MoveUp{}, "Input");
  add("down", MoveDown{}, "Input");
  add("shift-up", SelectUp{}, "Input");
  add("shift-down", SelectDown{}, "Input");
  add("backspace", Backspace{}, "Input");
  add("delete", Delete{}, "Input");
  add("ctrl-a", SelectAll{}, "Input");
  add("ctrl-c", Copy{}, "Input");
  add("ctrl-x", Cut{}, "Input");
  add("ctrl-v", Paste{}, "Input");
  add("enter", Enter{}, "Input");
  add("ctrl-enter", SecondaryEnter{}, "Input");
  // A text area sits inside its input's context, so these win there.
  add("enter", Newline{}, "TextArea");
  add("tab", Indent{}, "TextArea");
  add("shift-tab", Outdent{}, "TextArea");
  app.bind_keys(std::move(bindings));
}

// ---------------------------------------------------------------------------------------
// The state

TextInputState::TextInputState(Context<TextInputState>& cx, bool multi_line)
    : multi_line_(multi_line), rows_(multi_line ? Rows::fixed(3) : Rows::fixed(1)),
      focus_(cx.app().focus_handle()) {
  focus_.tab_stop(true);
  accessibility_.role = Role::TextInput;
  const Theme& theme = Theme::get(cx.app());
  look_.foreground = look_.caret = look_.composition_underline = theme.foreground;
  look_.placeholder = theme.muted_foreground;
  look_.selection = theme.selection;
  look_.blink_period = theme.caret_blink_period;
}

Entity<TextInputState> TextInputState::make(App& app, bool multi_line) {
  init_text_input(app);
  return app.new_entity<TextInputState>(
      [multi_line](Context<TextInputState>& cx) { return TextInputState(cx, multi_line); });
}

// The view points into text_, so it is good only until the next edit.
std::string_view TextInputState::selected_text() const {
  return std::string_view(text_).substr(selection_.start(), selection_.end() - selection_.start());
}

// With text "hello", selection 1 to 3 and composition "XY" this gives "hXYlo", while text_ stays
// "hello" until insert() commits something.
std::string TextInputState::shown_text() const {
  if (!composition_) return text_;
  std::string shown = text_.substr(0, selection_.start());
  shown += *composition_;
  shown += text_.substr(selection_.end());
  return shown;
}

void TextInputState::set_text(std::string_view text, Context<TextInputState>& cx) {
  set_text_at(text, text.size(), cx);
}

// Replaces the text from code, so neither the validator nor the disabled flag is asked. An open
// composition ends and the selection collapses to the caret. Change is emitted only when the
// cleaned text differs.
void TextInputState::set_text_at(std::string_view text, std::size_t caret,
                                 Context<TextInputState>& cx) {
  std::string next = base::utf8::to_valid(text);
  if (!multi_line_) next = one_line(std::move(next));
  const bool changed = next != text_;
  text_ = std::move(next);
  composition_.reset();
  // The caret was given for the raw text, which cleaning may have shortened: "a\r\nb" has 4 bytes
  // but becomes "a b" in a single-line input, so a caret of 4 is cut to 3.
  const std::size_t at = te::grapheme_floor(text_, std::min(caret, text_.size()));
  selection_ = {at, at};
  if (changed) cx.emit(InputEvent{InputEvent::Kind::Change});
  cx.notify();
}

// Also takes the focus and, unlike set_text(), emits Change even if there was nothing to clear.
void TextInputState::clear(Window& window, Context<TextInputState>& cx) {
  text_.clear();
  composition_.reset();
  selection_ = {};
  focus_.focus(window);
  restart_blink(cx);
  cx.emit(InputEvent{InputEvent::Kind::Change});
  cx.notify();
}

void TextInputState::set_placeholder(std::string text, Context<TextInputState>& cx) {
  placeholder_ = std::move(text);
  cx.notify();
}

void TextInputState::set_disabled(bool disabled, Context<TextInputState>& cx) {
  disabled_ = disabled;
  accessibility_.disabled = disabled;
  focus_.tab_stop(!disabled);
  cx.notify();
}

void TextInputState::set_validator(Fn<bool(std::string_view)> validator) {
  validator_ = std::move(validator);
}

void TextInputState::set_rows(Rows rows, Context<TextInputState>& cx) {
  rows_ = rows;
  cx.notify();
}

void TextInputState::set_look(TextInputLook look, Context<TextInputState>& cx) {
  // Wrapped lines keep the colour they were shaped in.
  if (!(look.foreground == look_.foreground)) geometry_->wraps = TextInputGeometry::WrapCache{};
  look_ = look;
  cx.notify();
}

void TextInputState::set_accessibility(std::string name, std::string placeholder,
                                       std::string description, Role role, bool required) {
  // The tree has a label only: the name, else the placeholder, else the description.
  std::string label = !name.empty() ? std::move(name)
                      : !placeholder.empty() ? std::move(placeholder)
                                             : std::move(description);
  if (required && !label.empty()) label += " (required)";
  accessibility_.label = SharedString(std::move(label));
  accessibility_.role = role;
}

// Caret moves and pointer selections end here. Both ends are floored to grapheme starts, which
// also clamps them to the text, and the caret is made visible again at once.
void TextInputState::select(TextSelection selection, Context<TextInputState>& cx) {
  selection.anchor = te::grapheme_floor(text_, selection.anchor);
  selection.head = te::grapheme_floor(text_, selection.head);
  selection_ = selection;
  restart_blink(cx);
  cx.notify();
}

void TextInputState::move_to(std::size_t offset, bool extend, Context<TextInputState>& cx) {
  offset = te::grapheme_floor(text_, offset);
  select(extend ? TextSelection{selection_.anchor, offset} : TextSelection{offset, offset}, cx);
}

// Without `extend`, a selection collapses to its near edge instead of stepping: with 2 to 5
// selected, left goes to 2 and right to 5.
void TextInputState::move_left(bool extend, Context<TextInputState>& cx) {
  if (!extend && !selection_.empty()) return move_to(selection_.start(), false, cx);
  move_to(te::prev_grapheme(text_, selection_.head), extend, cx);
}

void TextInputState::move_right(bool extend, Context<TextInputState>& cx) {
  if (!extend && !selection_.empty()) return move_to(selection_.end(), false, cx);
  move_to(te::next_grapheme(text_, selection_.head), extend, cx);
}

// Steps from the head even when there is a selection, unlike move_left().
void TextInputState::move_word_left(bool extend, Context<TextInputState>& cx) {
  move_to(te::prev_word_start(text_, selection_.head), extend, cx);
}

void TextInputState::move_word_right(bool extend, Context<TextInputState>& cx) {
  move_to(te::next_word_end(text_, selection_.head), extend, cx);
}

// Lines here are those between newlines, not wrapped ones, so Home in a wrapped paragraph goes to
// the paragraph's start.
std::size_t TextInputState::line_start(std::size_t offset) const {
  if (!multi_line_ || offset == 0) return 0;
  // The search begins at offset - 1 so that a newline right at the caret, which ends this line, is
  // not taken for its start: in "ab\ncd" offset 2 gives 0 and offset 3 gives 3.
  std::size_t nl = text_.rfind('\n', offset - 1);
  return nl == std::string::npos ? 0 : nl + 1;
}

std::size_t TextInputState::line_end(std::size_t offset) const {
  if (!multi_line_) return text_.size();
  std::size_t nl = text_.find('\n', offset);
  return nl == std::string::npos ? text_.size() : nl;
}

void TextInputState::move_home(bool extend, Context<TextInputState>& cx) {
  move_to(line_start(selection_.head), extend, cx);
}

void TextInputState::move_end(bool extend, Context<TextInputState>& cx) {
  move_to(line_end(selection_.head), extend, cx);
}

// Moves by painted lines, wrapped ones included, and aims for the same horizontal position. It
// reads the last paint's geometry. With nothing painted yet, or with a composition open, when the
// stored lines are a single unwrapped one, it falls back to Home and End.
void TextInputState::move_vertically(int direction, bool extend, Context<TextInputState>& cx) {
  const TextInputGeometry& g = *geometry_;
  const std::size_t head = selection_.head;
  if (g.lines.empty() || composition_) {
    return direction < 0 ? move_home(extend, cx) : move_end(extend, cx);
  }
  // The last line starting at or before the head wins, so a head on a wrap point, the end of one
  // line and the start of the next, counts as being on the later one.
  std::size_t line = 0;
  for (std::size_t i = 0; i < g.lines.size(); ++i)
    if (g.lines[i].start <= head) line = i;
  const auto& from = g.lines[line];
  const float x = from.shaped.x_for_index(std::min(head, from.end) - from.start);
  if (direction < 0 && line == 0) return move_to(0, extend, cx);
  if (direction > 0 && line + 1 >= g.lines.size()) return move_to(text_.size(), extend, cx);
  const auto& to = g.lines[direction < 0 ? line - 1 : line + 1];
  const std::size_t offset = to.start + std::min(to.shaped.index_for_x(x), to.end - to.start);
  // The geometry may be older than the text, so the offset is clamped to the present size.
  move_to(std::min(offset, text_.size()), extend, cx);
}

void TextInputState::move_up(bool extend, Context<TextInputState>& cx) {
  move_vertically(-1, extend, cx);
}

void TextInputState::move_down(bool extend, Context<TextInputState>& cx) {
  move_vertically(1, extend, cx);
}

void TextInputState::select_all(Context<TextInputState>& cx) {
  select({0, text_.size()}, cx);
}

// The common path of typing, deleting, cutting and pasting: it builds the whole new text, lets the
// validator judge it, and only then stores it, so a refusal leaves text and selection untouched.
// It returns false only for a refusal; a replacement that changes nothing returns true without a
// Change event. `start` and `end` must be in order and within the text.
bool TextInputState::replace(std::size_t start, std::size_t end, std::string_view with,
                             Context<TextInputState>& cx) {
  std::string insert = base::utf8::to_valid(with);
  if (!multi_line_) insert = one_line(std::move(insert));
  std::string proposed = text_.substr(0, start);
  proposed += insert;
  proposed += text_.substr(end);
  if (validator_ && !validator_(proposed)) return false;
  const bool changed = proposed != text_;
  text_ = std::move(proposed);
  // Measured after cleaning, so the caret lands behind what was really inserted: "XY" over 1 to 3
  // of "hello" gives "hXYlo" and caret 3.
  const std::size_t caret = start + insert.size();
  selection_ = {caret, caret};
  if (changed) edited(cx);
  restart_blink(cx);
  cx.notify();
  return true;
}

void TextInputState::edited(Context<TextInputState>& cx) {
  cx.emit(InputEvent{InputEvent::Kind::Change});
}

// Puts text over the selection, the same range an open composition was covering. The composition
// is dropped first, so it is gone even if the validator then refuses.
bool TextInputState::insert(std::string_view text, Context<TextInputState>& cx) {
  if (disabled_) return false;
  composition_.reset();
  return replace(selection_.start(), selection_.end(), text, cx);
}

// Deletes the selection, or else the whole grapheme before the caret, so "e" with a combining
// accent goes in one press. At the start of the text it returns before the validator is asked.
void TextInputState::backspace(Context<TextInputState>& cx) {
  if (disabled_) return;
  if (!selection_.empty()) {
    replace(selection_.start(), selection_.end(), "", cx);
    return;
  }
  if (selection_.head == 0) return;
  replace(te::prev_grapheme(text_, selection_.head), selection_.head, "", cx);
}

void TextInputState::delete_forward(Context<TextInputState>& cx) {
  if (disabled_) return;
  if (!selection_.empty()) {
    replace(selection_.start(), selection_.end(), "", cx);
    return;
  }
  if (selection_.head >= text_.size()) return;
  replace(selection_.head, te::next_grapheme(text_, selection_.head), "", cx);
}

void TextInputState::copy(Context<TextInputState>& cx) const {
  // An empty selection leaves the clipboard as it was. A disabled input can still be copied from.
  if (selection_.empty()) return;
  cx.app().write_clipboard_text(selected_text());
}

void TextInputState::cut(Context<TextInputState>& cx) {
  if (disabled_ || selection_.empty()) return;
  copy(cx);
  replace(selection_.start(), selection_.end(), "", cx);
}

void TextInputState::paste(Context<TextInputState>& cx) {
  if (disabled_) return;
  // The clipboard's owner answers in its own time; the text goes in where the selection
  // is when it arrives.
  cx.spawn([](WeakEntity<TextInputState> self, AsyncApp async) -> Task<void> {
      Result<Task<ClipboardContents>> reading =
          async.update([](App& app) { return read_clipboard(app); });
      if (!reading) co_return;
      Task<ClipboardContents> pending = std::move(*reading);
      const ClipboardContents contents = co_await std::move(pending);
      std::optional<std::string> text = contents.text();
      if (!text || text->empty()) co_return;
      (void)async.update(self, [&](TextInputState& state, Context<TextInputState>& scx) {
        // Checked again, as the input may have been disabled while the clipboard was being read.
        // The task holds the state weakly, and a failed update is ignored.
        if (!state.disabled_) state.insert(*text, scx);
      });
    }).detach();
}

// Builds the new text line by line and counts, for each end of the selection, the spaces put
// before it. With "ab\ncd" and 1 to 4 selected, both lines are indented; the anchor gains 2 and
// becomes 3, the head gains 4 and becomes 8.
void TextInputState::indent(Context<TextInputState>& cx) {
  if (disabled_ || !multi_line_) return;
  // Each line the selection touches gets two spaces in front.
  const std::size_t first = line_start(selection_.start());
  std::string proposed = text_.substr(0, first);
  std::size_t added_before_head = 0, added_before_anchor = 0;
  for (std::size_t at = first;;) {
    proposed += "  ";
    // `at` and the selection are both offsets of the old text. Equality counts, so a caret at the
    // start of a line moves along with the line's text.
    if (at <= selection_.head) added_before_head += 2;
    if (at <= selection_.anchor) added_before_anchor += 2;
    const std::size_t end = line_end(at);
    proposed += text_.substr(at, end - at);
    // The last line is the one whose end reaches the selection's end, so a selection that stops
    // right after a newline includes the line that begins there.
    if (end >= text_.size() || end >= selection_.end()) {
      proposed += text_.substr(end);
      break;
    }
    proposed += '\n';
    at = end + 1;
  }
  if (validator_ && !validator_(proposed)) return;
  text_ = std::move(proposed);
  selection_ = {selection_.anchor + added_before_anchor, selection_.head + added_before_head};
  edited(cx);
  restart_blink(cx);
  cx.notify();
}

void TextInputState::outdent(Context<TextInputState>& cx) {
  if (disabled_ || !multi_line_) return;
  const std::size_t first = line_start(selection_.start());
  std::string proposed = text_.substr(0, first);
  std::size_t anchor = selection_.anchor, head = selection_.head;
  for (std::size_t at = first;;) {
    const std::size_t end = line_end(at);
    // Counts up to two leading spaces, or one tab when there is no leading space: three spaces
    // before "x" lose two, "\tx" loses one and " \tx" only its space. The bound `end` keeps the
    // search inside the line.
    std::size_t strip = 0;
    while (strip < 2 && at + strip < end && text_[at + strip] == ' ')
      ++strip;
    if (strip == 0 && at < end && text_[at] == '\t') strip = 1;
    auto shift = [&](std::size_t& offset) {
      if (offset > at) offset -= std::min(strip, offset - at);
    };
    proposed += text_.substr(at + strip, end - at - strip);
    if (end >= text_.size() || end >= selection_.end()) {
      proposed += text_.substr(end);
      shift(anchor);
      shift(head);
      break;
    }
    proposed += '\n';
    shift(anchor);
    shift(head);
    at = end + 1;
  }
  // With nothing to remove there is no Change event and the selection stays.
  if (proposed == text_) return;
  if (validator_ && !validator_(proposed)) return;
  text_ = std::move(proposed);
  selection_ = {te::grapheme_floor(text_, std::min(anchor, text_.size())),
                te::grapheme_floor(text_, std::min(head, text_.size()))};
  edited(cx);
  restart_blink(cx);
  cx.notify();
}

// Only reports the key; the text does not change. In a text area plain enter is bound to Newline
// instead, while ctrl-enter still arrives here with `secondary` set.
void TextInputState::press_enter(bool secondary, Context<TextInputState>& cx) {
  cx.emit(InputEvent{InputEvent::Kind::PressEnter, secondary});
}

// Keeps unfinished text beside text_, for shown_text() to merge; empty text ends the composition
// with nothing inserted. `caret` is a byte offset within the composition and is clamped to its
// cleaned size.
void TextInputState::set_composition(std::string_view text, int caret,
                                     Context<TextInputState>& cx) {
  if (disabled_) return;
  if (text.empty()) {
    composition_.reset();
  } else {
    composition_ = base::utf8::to_valid(text);
    composition_caret_ = std::clamp(caret, 0, static_cast<int>(composition_->size()));
  }
  restart_blink(cx);
  cx.notify();
}

// Turns a pointer position into an offset of text_ by way of the last painted lines. A point above
// them hits the first line and one below hits the last; the result cannot pass the end of the line
// that was hit.
std::size_t TextInputState::offset_at(Point point) const {
  const TextInputGeometry& g = *geometry_;
  if (g.lines.empty()) return 0;
  std::size_t line = 0;
  for (std::size_t i = 0; i < g.lines.size(); ++i)
    if (point.y >= g.lines[i].y) line = i;
  const auto& l = g.lines[line];
  std::size_t offset = l.start + std::min(l.shaped.index_for_x(point.x - g.origin_x), l.end - l.start);
  if (composition_) offset = std::min(offset, text_.size());
  return te::grapheme_floor(text_, std::min(offset, text_.size()));
}

// paint() defers a call here whenever the focus differs from was_focused_, and a second paint may
// queue another before the first has run, so a repeat is ignored. Losing focus throws away an
// unfinished composition without inserting it.
void TextInputState::focus_changed(bool focused, Context<TextInputState>& cx) {
  if (focused == was_focused_) return;
  was_focused_ = focused;
  if (focused) {
    restart_blink(cx);
  } else {
    blink_.reset();
    composition_.reset();
  }
  cx.emit(InputEvent{focused ? InputEvent::Kind::Focus : InputEvent::Kind::Blur});
  cx.notify();
}

// Shows the caret at once and starts the period again, so that it stays solid while the user types
// or moves. Without focus, or with a period of zero or less, no new task is started, which is why
// focus_changed() sets was_focused_ before calling this.
void TextInputState::restart_blink(Context<TextInputState>& cx) {
  caret_visible_ = true;
  if (!was_focused_) return;
  const Duration period = look_.blink_period;
  if (period <= Duration::zero()) return;
  // Each task remembers the number it started with. One that wakes after a newer task has begun
  // sees another number and ends without toggling, so two cannot flip the caret against each
  // other.
  const std::uint64_t generation = ++blink_generation_;
  blink_ = cx.spawn([period, generation](WeakEntity<TextInputState> self,
                                         AsyncApp app) -> Task<void> {
    for (;;) {
      co_await app.timer(period);
      Result<bool> going = app.update(self, [&](TextInputState& s, Context<TextInputState>& c) {
        if (s.blink_generation_ != generation || !s.was_focused_) return false;
        s.caret_visible_ = !s.caret_visible_;
        c.notify();
        return true;
      });
      if (!going || !*going) co_return;
    }
  });
}

// ---------------------------------------------------------------------------------------
// The element

namespace {

// Passes typed text and compositions on to the state. Each paint of a focused, enabled input makes
// a new one, holding the caret's place in that frame and only a weak handle to the state.
class Client final : public TextInputClient {
 public:
  Client(WeakEntity<TextInputState> state, std::optional<Bounds> caret)
      : state_(std::move(state)), caret_(caret) {}
  // The first byte is compared as unsigned, because the bytes of non-ASCII UTF-8 may be negative
  // as plain char and would then pass for control characters.
  void insert_text(std::string_view text, Window&, App& app) override {
    (void)state_.update(app, [&](TextInputState& s, Context<TextInputState>& cx) {
      // Text typed with a control character (enter, tab, backspace) is the key's job.
      if (text.empty() || static_cast<unsigned char>(text[0]) < 0x20) {
        // Such text inserts nothing but still closes an open composition, which would otherwise
        // stay on screen.
        if (s.composition()) s.set_composition("", 0, cx);
        return;
      }
      s.insert(text, cx);
    });
  }
  void set_composition(const CompositionEvent& composition, Window&, App& app) override {
    (void)state_.update(app, [&](TextInputState& s, Context<TextInputState>& cx) {
      s.set_composition(composition.text, composition.caret, cx);
    });
  }
  std::optional<Bounds> caret_bounds() const override { return caret_; }

 private:
  WeakEntity<TextInputState> state_;
  std::optional<Bounds> caret_;
};

} // namespace

// Measures, shapes and paints the text, the selection and the caret.
class TextInputBody final : public Element {
 public:
  explicit TextInputBody(Entity<TextInputState> state) : state_(std::move(state)) {}
  // Takes over only the state handle, as request_layout() fills in the rest. A move therefore
  // belongs before layout.
  TextInputBody(TextInputBody&& other) noexcept
      : Element(std::move(other)), state_(std::move(other.state_)) {}

  LayoutId request_layout(Window& window, App& app) override {
    const TextInputState& s = state_.read(app);
    const float rem = window.rem_size();
    text_style_ = window.text_style();
    font_px_ = font_size_px(text_style_, rem);
    line_px_ = line_height_px(text_style_, rem);
    system_ = &window.text_system();
    multi_line_ = s.multi_line();
    rows_ = s.rows();
    shown_ = s.shown_text();
    LayoutStyle style;
    style.flex_grow = 1;
    style.flex_shrink = 1;
    style.min_width = px(0);
    // Measuring reaches this element through a raw pointer, so the element must stay where it is
    // until layout is done.
    measure_.body = this;
    return window.request_measured_layout(style, MeasureFn(measure_));
  }

  void paint(const Bounds& bounds, Window& window, App& app) override {
    const TextInputState& s = state_.read(app);
    const bool focused = s.focus_handle().is_focused(window);
    if (focused != s.was_focused()) {
      // Deferred because the state is being read for this paint, while focus_changed() alters it
      // and emits events.
      app.defer([weak = state_.downgrade(), focused](App& a) {
        (void)weak.update(a, [&](TextInputState& st, Context<TextInputState>& cx) {
          st.focus_changed(focused, cx);
        });
      });
    }
    const TextInputLook& look = s.look();
    // The state is const here, but what geometry_ points at may be written. This is how paint()
    // leaves lines, scroll position and caret for later input handling.
    TextInputGeometry& g = *s.geometry_;
    const bool composing = s.composition().has_value();
    const TextSelection sel = s.selection();
    // The caret is an offset of shown_: with a selection starting at 1 and a composition caret of
    // 2, it is 3.
    const std::size_t caret =
        composing ? sel.start() + static_cast<std::size_t>(s.composition_caret_) : sel.head;
    // Tests shown_ and not the text, so a composition in an empty input hides the placeholder.
    const bool show_placeholder = shown_.empty() && !s.placeholder().empty();
    const std::string_view painted = show_placeholder ? std::string_view(s.placeholder())
                                                      : std::string_view(shown_);
    const Hsla color = show_placeholder ? look.placeholder : look.foreground;
    TextRun run{painted.size(), text_style_.font, color};

    // Lines of the text in the shown text's offsets.
    std::vector<TextInputGeometry::Line> lines;
    if (multi_line_) {
      // The placeholder is wrapped without the cache, where it would push out the text's
      // paragraphs and leave its own colour behind.
      for (WrappedLine& w : wrap_paragraphs(*system_, painted, font_px_, run, bounds.size.width,
                                             show_placeholder ? nullptr : &g.wraps))
        lines.push_back({w.start, w.end, std::move(w.line), 0});
    } else {
      lines.push_back({0, painted.size(), system_->shape_line(painted, font_px_, {&run, 1}), 0});
    }
    if (show_placeholder) {
      // The caret sits at the start; the placeholder's glyphs are no offsets of the text.
      for (auto& l : lines)
        l.start = l.end = 0;
    }
    std::size_t caret_line = 0;
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].start <= caret) caret_line = i;
    const auto& cl = lines[caret_line];
    const float caret_x =
        show_placeholder ? 0 : cl.shaped.x_for_index(std::min(caret, cl.end) - cl.start);

    // Keep the caret in view.
    if (multi_line_) {
      ui::detail::ScrollState& scroll = g.scroll.state();
      // The scrollbar or the wheel moved it since the last paint.
      if (scroll.offset.y != -g.scroll_written) g.scroll_y = -scroll.offset.y;
      // The view follows only when the caret or the length of the text has changed. Otherwise each
      // repaint, for a caret blink say, would undo the user's scrolling.
      const std::pair<std::size_t, std::size_t> followed{caret, shown_.size()};
      if (g.followed != followed) {
        g.followed = followed;
        const float top = line_px_ * static_cast<float>(caret_line);
        if (top < g.scroll_y) g.scroll_y = top;
        // With 20 px lines, a height of 60 and the caret on line index 4, top is 80 and scroll_y
        // becomes 40, which puts that line at the bottom edge.
        if (top + line_px_ > g.scroll_y + bounds.size.height)
          g.scroll_y = top + line_px_ - bounds.size.height;
      }
      const float max_y =
          std::max(0.0f, line_px_ * static_cast<float>(lines.size()) - bounds.size.height);
      g.scroll_y = std::clamp(g.scroll_y, 0.0f, max_y);
      g.scroll_x = 0;
      // The scrollbar lays itself out before this paint: when there is newly something to
      // scroll (or no longer), it shows in the next frame.
      if ((scroll.max_offset.y > 0) != (max_y > 0)) window.refresh();
      scroll.bounds = bounds;
      scroll.max_offset = {0, max_y};
      scroll.offset = {0, -g.scroll_y};
      // Must match the offset just stored, or the next paint would take the difference for a
      // scroll by the user.
      g.scroll_written = g.scroll_y;
    } else {
      // Leaves space for the caret behind the last glyph. With width 100 and a 2 px caret, room is
      // 98; a caret at 150 scrolls to 52, which is also the most allowed for a text 150 wide.
      const float room = std::max(0.0f, bounds.size.width - look.caret_width);
      if (caret_x - g.scroll_x > room) g.scroll_x = caret_x - room;
      if (caret_x < g.scroll_x) g.scroll_x = caret_x;
      const float max_x = std::max(0.0f, lines[0].shaped.width() - room);
      g.scroll_x = std::clamp(g.scroll_x, 0.0f, max_x);
      g.scroll_y = 0;
    }
    g.origin_x = bounds.origin.x - g.scroll_x;
    g.line_height = line_px_;
    for (std::size_t i = 0; i < lines.size(); ++i)
      lines[i].y = bounds.origin.y - g.scroll_y + line_px_ * static_cast<float>(i);

    const Bounds caret_bounds{{g.origin_x + caret_x, lines[caret_line].y},
                              {look.caret_width, line_px_}};
    g.caret = caret_bounds;

    window.with_content_mask(ContentMask{bounds, std::nullopt}, [&] {
      // The selection, under the glyphs.
      if (!composing && !sel.empty() && !show_placeholder) {
        for (const auto& l : lines) {
          const std::size_t a = std::max(sel.start(), l.start);
          const std::size_t b = std::min(sel.end(), l.end);
          // A selection running on past this line also marks the line's end, which makes empty
          // lines visible: with "ab\n\ncd" all selected, the empty line at 3 has a and b both 3
          // and still gets its sliver. A line that starts where the selection ends also has a
          // equal to b, but is skipped.
          const bool takes_newline = multi_line_ && sel.end() > l.end && sel.start() <= l.end;
          if (a > b || (a == b && !takes_newline)) continue;
          const float x0 = l.shaped.x_for_index(a - l.start);
          float x1 = l.shaped.x_for_index(b - l.start);
          if (takes_newline) x1 += font_px_ * 0.3f; // the line break shows as a sliver
          PaintQuad quad;
          quad.bounds = {{g.origin_x + x0, l.y}, {x1 - x0, line_px_}};
          quad.background = look.selection;
          window.paint_quad(quad);
        }
      }
      for (const auto& l : lines) {
        if (l.y + line_px_ < bounds.origin.y || l.y > bounds.origin.y + bounds.size.height) continue;
        window.paint_text(l.shaped, {g.origin_x, l.y}, line_px_);
      }
      if (composing) {
        const std::size_t a = sel.start(), b = sel.start() + s.composition()->size();
        for (const auto& l : lines) {
          // A composition may wrap, so each line underlines only its own share.
          const std::size_t from = std::max(a, l.start), to = std::min(b, l.end);
          if (from >= to) continue;
          const float x0 = l.shaped.x_for_index(from - l.start);
          const float x1 = l.shaped.x_for_index(to - l.start);
          window.paint_underline({g.origin_x + x0, l.y + l.shaped.baseline_in(line_px_) + 2},
                                 x1 - x0, 1, look.composition_underline);
        }
      }
      if (focused && !s.disabled() && s.caret_visible()) {
        PaintQuad quad;
        quad.bounds = caret_bounds;
        quad.background = look.caret;
        window.paint_quad(quad);
      }
    });

    // Pointer positions and up / down use what was painted, in the text's offsets.
    if (composing) {
      // The painted lines count the composition's bytes, which the text does not have, so a single
      // unwrapped line of the text takes their place. `cl` refers into the old lines and may not
      // be used from here on.
      lines.assign(1, TextInputGeometry::Line{0, s.text().size(),
                                              system_->shape_line(s.text(), font_px_, {&run, 1}),
                                              bounds.origin.y});
    }
    g.lines = std::move(lines);

    // Registered again by each paint with focus; a disabled input registers nothing.
    if (focused && !s.disabled()) {
      window.handle_text_input(s.focus_handle(),
                               std::make_shared<Client>(state_.downgrade(), caret_bounds));
    }
  }

 private:
  struct Measure {
    TextInputBody* body = nullptr;
    Size operator()(AvailableSize space) const {
      TextInputBody& b = *body;
      TextRun run{b.shown_.size(), b.text_style_.font, b.text_style_.color};
      if (!b.multi_line_) {
        const float width = space.width.is_definite()
                                ? space.width.value
                                : b.system_->max_content_width(b.shown_, b.font_px_, {&run, 1});
        return {width, b.line_px_};
      }
      int lines = b.rows_.min;
      if (b.rows_.kind == Rows::Kind::AutoGrow) {
        const float width = space.width.is_definite() ? space.width.value : 1e6f;
        // No cache is passed: a measuring width that differs from the painted one would empty the
        // cache that paint() relies on.
        const int wrapped =
            static_cast<int>(wrap_paragraphs(*b.system_, b.shown_, b.font_px_, run, width).size());
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires. For rows 2 to 6, 4 wrapped lines give 4 and 9 give 6.
        lines = std::clamp(wrapped, b.rows_.min, std::max(b.rows_.min, b.rows_.max));
      }
      const float width = space.width.is_definite() ? space.width.value : 0;
      return {width, b.line_px_ * static_cast<float>(std::max(1, lines))};
    }
  };

  Entity<TextInputState> state_;
  TextStyle text_style_;
  float font_px_ = 16, line_px_ = 20;
  TextSystem* system_ = nullptr;
  bool multi_line_ = false;
  Rows rows_;
  std::string shown_;
  Measure measure_;
};

// Builds two nested elements: the outer one carries the id, the "Input" context and the actions,
// the inner one the focus, the pointer handlers and the text body. It uses up the TextInput, whose
// id is moved out.
Div TextInput::render(Window&, App& app) && {
  const Entity<TextInputState> state = state_;
  const TextInputState& s = state.read(app);
  const bool multi = s.multi_line();
  const TextInputLook look = s.look();
  auto update = [state](App& a, auto f) {
    (void)state.update(a, [&](TextInputState& st, Context<TextInputState>& cx) { f(st, cx); });
  };
  Div outer = div().id(std::move(id_)).key_context("Input");
  // The first argument only names the action's type. The handler keeps its own copy of `f` and
  // runs it inside an update of the state.
  auto bind = [&]<class A>(A, auto f) {
    outer.on_action<A>([update, f](const A&, Window&, App& a) {
      update(a, [&](TextInputState& st, Context<TextInputState>& cx) { f(st, cx); });
    });
  };
  using S = TextInputState;
  using C = Context<TextInputState>;
  bind(MoveLeft{}, [](S& st, C& cx) { st.move_left(false, cx); });
  bind(MoveRight{}, [](S& st, C& cx) { st.move_right(false, cx); });
  bind(SelectLeft{}, [](S& st, C& cx) { st.move_left(true, cx); });
  bind(SelectRight{}, [](S& st, C& cx) { st.move_right(true, cx); });
  bind(MoveWordLeft{}, [](S& st, C& cx) { st.move_word_left(false, cx); });
  bind(MoveWordRight{}, [](S& st, C& cx) { st.move_word_right(false, cx); });
  bind(SelectWordLeft{}, [](S& st, C& cx) { st.move_word_left(true, cx); });
  bind(SelectWordRight{}, [](S& st, C& cx) { st.move_word_right(true, cx); });
  bind(MoveHome{}, [](S& st, C& cx) { st.move_home(false, cx); });
  bind(MoveEnd{}, [](S& st, C& cx) { st.move_end(false, cx); });
  bind(SelectHome{}, [](S& st, C& cx) { st.move_home(true, cx); });
  bind(SelectEnd{}, [](S& st, C& cx) { st.move_end(true, cx); });
  bind(MoveToStart{}, [](S& st, C& cx) { st.move_to(0, false, cx); });
  bind(MoveToEnd{}, [](S& st, C& cx) { st.move_to(st.text().size(), false, cx); });
  bind(Backspace{}, [](S& st, C& cx) { st.backspace(cx); });
  bind(Delete{}, [](S& st, C& cx) { st.delete_forward(cx); });
  bind(SelectAll{}, [](S& st, C& cx) { st.select_all(cx); });
  bind(Copy{}, [](S& st, C& cx) { st.copy(cx); });
  bind(Cut{}, [](S& st, C& cx) { st.cut(cx); });
  bind(Paste{}, [](S& st, C& cx) { st.paste(cx); });
  bind(Enter{}, [](S& st, C& cx) { st.press_enter(false, cx); });
  bind(SecondaryEnter{}, [](S& st, C& cx) { st.press_enter(true, cx); });
  // Up and down only where there are lines: a single-line input lets them go on (to a
  // list around it, say).
  if (multi) {
    bind(MoveUp{}, [](S& st, C& cx) { st.move_up(false, cx); });
    bind(MoveDown{}, [](S& st, C& cx) { st.move_down(false, cx); });
    bind(SelectUp{}, [](S& st, C& cx) { st.move_up(true, cx); });
    bind(SelectDown{}, [](S& st, C& cx) { st.move_down(true, cx); });
    // Goes through insert(), so a newline replaces the selection and needs the validator's consent
    // like typed text.
    bind(Newline{}, [](S& st, C& cx) { st.insert("\n", cx); });
    bind(Indent{}, [](S& st, C& cx) { st.indent(cx); });
    bind(Outdent{}, [](S& st, C& cx) { st.outdent(cx); });
  }
  outer.style().refine(style_);

  Div inner = div()
                  .size_full()
                  .flex_col()
                  .p_x(px(look.inset_x))
                  .p_y(px(look.inset_y))
                  .cursor(CursorStyle::IBeam)
                  .overflow_hidden()
                  .track_focus(s.focus_handle())
                  .on_mouse_down(MouseButton::Left,
                                 [update](const MouseDownEvent& e, Window& w, App& a) {
                                   update(a, [&](S& st, C& cx) {
                                     if (st.disabled()) return;
                                     const std::size_t at = st.offset_at(e.position);
                                     if (e.click_count == 2) {
                                       auto [from, to] = text_edit::word_at(st.text(), at);
                                       st.select({from, to}, cx);
                                     } else if (e.click_count >= 3) {
                                       st.select_all(cx);
                                     } else {
                                       st.move_to(at, e.modifiers.shift, cx);
                                     }
                                   });
                                   // Captured so that a drag can go on outside the input; the move
                                   // handler reacts only while this element holds the pointer.
                                   w.capture_pointer(w.current_global_id());
                                 })
                  .on_mouse_move([update](const MouseMoveEvent& e, Window& w, App& a) {
                    if (!e.pressed_button || w.captured_pointer() != w.current_global_id()) return;
                    update(a, [&](S& st, C& cx) {
                      const std::size_t at = st.offset_at(e.position);
                      // Moves that stay on the same offset are dropped, since each move_to()
                      // restarts the blink and notifies.
                      if (at != st.selection().head) st.move_to(at, true, cx);
                    });
                  });
  if (multi) {
    inner.key_context("TextArea");
    // The wheel scrolls the lines; the caret stays where it is.
    ScrollHandle scroll = s.scroll_handle();
    inner.on_scroll_wheel([scroll, state](const ScrollWheelEvent& e, Window& w, App& a) mutable {
      const float dy = e.delta.pixels(state.read(a).geometry().line_height).y;
      const float max_y = scroll.max_offset().y;
      // Offsets run from -max_y at the bottom to 0 at the top. The new one is only stored in the
      // scroll handle; the next paint() sees that it differs from what it wrote and moves the
      // lines. At either end nothing changes and no frame is asked for.
      const float next = std::clamp(scroll.offset().y + dy, -max_y, 0.0f);
      if (next == scroll.offset().y) return;
      scroll.set_offset({0, next});
      w.refresh();
    });
  }
  const AccessibilityProperties& a11y = s.accessibility();
  if (a11y.role) outer.role(*a11y.role);
  if (!a11y.label.empty()) outer.a11y_label(a11y.label);
  inner.child(AnyElement::make(TextInputBody(state)));
  if (!multi) return std::move(outer).child(std::move(inner));
  // The scrollbar works on the same scroll handle as the wheel, so paint() picks up its changes in
  // the same way.
  return std::move(outer).relative().child(std::move(inner)).child(
      scrollbar(s.scroll_handle(), Axis::Vertical).id("text-scrollbar"));
}

} // namespace ui::widgets
