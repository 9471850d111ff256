// ui/widgets/text_input.hpp: the editor behind text fields, text areas and number fields.
//
// TextInputState holds a plain UTF-8 string, a selection (anchor and head, byte offsets
// that always sit on grapheme boundaries) and the composition an input method has under
// way. The caret moves by graphemes, so a base letter with its combining marks (NFD
// Vietnamese) is one step, exactly like its precomposed (NFC) form; word moves follow
// ICU word boundaries. The composition is shown at the caret, underlined, and is not part
// of text() until the input method commits it.
//
// text_input(state, id) is the element: it tracks the state's focus handle in key
// context "Input" (multi-line inputs also in "TextArea", inside it), takes the editing
// actions bound by init_text_input(), places the caret and selects with the pointer, and
// paints the text, the selection and the caret where the glyphs are. While focused it
// gives the window its text client, so typed text and compositions reach it.
//
// A validator sees every proposed text; a refused edit changes nothing. The caret blinks
// with the configured period on a foreground timer, and shows again on every edit and
// on focus. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <ui/accessibility.hpp>
#include <ui/action.hpp>
#include <ui/clock.hpp>
#include <ui/color.hpp>
#include <ui/elements/div.hpp>
#include <ui/entity.hpp>
#include <ui/fn.hpp>
#include <ui/focus.hpp>
#include <ui/input.hpp>
#include <ui/task.hpp>
#include <ui/text.hpp>

namespace ui {
class App;
class Window;
} // namespace ui

namespace ui::widgets {

UI_ACTION(MoveLeft, "input::MoveLeft");
UI_ACTION(MoveRight, "input::MoveRight");
UI_ACTION(SelectLeft, "input::SelectLeft");
UI_ACTION(SelectRight, "input::SelectRight");
UI_ACTION(MoveWordLeft, "input::MoveWordLeft");
UI_ACTION(MoveWordRight, "input::MoveWordRight");
UI_ACTION(SelectWordLeft, "input::SelectWordLeft");
UI_ACTION(SelectWordRight, "input::SelectWordRight");
UI_ACTION(MoveHome, "input::Home");
UI_ACTION(MoveEnd, "input::End");
UI_ACTION(SelectHome, "input::SelectToHome");
UI_ACTION(SelectEnd, "input::SelectToEnd");
UI_ACTION(MoveToStart, "input::MoveToStart");
UI_ACTION(MoveToEnd, "input::MoveToEnd");
UI_ACTION(MoveUp, "input::Up");
UI_ACTION(MoveDown, "input::Down");
UI_ACTION(SelectUp, "input::SelectUp");
UI_ACTION(SelectDown, "input::SelectDown");
UI_ACTION(Backspace, "input::Backspace");
UI_ACTION(Delete, "input::Delete");
UI_ACTION(SelectAll, "input::SelectAll");
UI_ACTION(Copy, "input::Copy");
UI_ACTION(Cut, "input::Cut");
UI_ACTION(Paste, "input::Paste");
UI_ACTION(Enter, "input::Enter");
UI_ACTION(SecondaryEnter, "input::SecondaryEnter");
UI_ACTION(Newline, "input::Newline");
UI_ACTION(Indent, "input::Indent");
UI_ACTION(Outdent, "input::Outdent");

// Installs the editing key bindings once per app.
void init_text_input(App& app);

// Grapheme and word boundaries of UTF-8 text, in bytes.
namespace text_edit {
std::size_t next_grapheme(std::string_view text, std::size_t offset);
std::size_t prev_grapheme(std::string_view text, std::size_t offset);
// The boundary at or before `offset`.
std::size_t grapheme_floor(std::string_view text, std::size_t offset);
// The end of the next word after `offset`, or the end of the text.
std::size_t next_word_end(std::string_view text, std::size_t offset);
// The start of the word before `offset`, or 0.
std::size_t prev_word_start(std::string_view text, std::size_t offset);
// The word around `offset` (for a double click): [start, end).
std::pair<std::size_t, std::size_t> word_at(std::string_view text, std::size_t offset);
} // namespace text_edit

struct InputEvent {
  enum class Kind : std::uint8_t { Change, PressEnter, Focus, Blur };
  Kind kind = Kind::Change;
  bool secondary = false; // PressEnter from ctrl-enter
  friend bool operator==(const InputEvent&, const InputEvent&) = default;
};

// How tall a multi-line input is, in lines.
struct Rows {
  enum class Kind : std::uint8_t { Fixed, AutoGrow };
  Kind kind = Kind::Fixed;
  int min = 1, max = 1;
  static Rows fixed(int n) { return {Kind::Fixed, n, n}; }
  static Rows auto_grow(int min, int max) { return {Kind::AutoGrow, min, max}; }
};

// Filled from the Theme when the state is made.
struct TextInputLook {
  Hsla foreground = rgb(0x1f2328);
  Hsla placeholder = rgb(0x6e7781); // muted
  Hsla selection = rgba(0x3b82f655);
  Hsla caret = rgb(0x1f2328);
  Hsla composition_underline = rgb(0x1f2328);
  float inset_y = 6, inset_x = 12;
  float caret_width = 1.5f;
  Duration blink_period = std::chrono::milliseconds(500);
};

struct TextSelection {
  std::size_t anchor = 0, head = 0;
  std::size_t start() const { return anchor < head ? anchor : head; }
  std::size_t end() const { return anchor < head ? head : anchor; }
  bool empty() const { return anchor == head; }
  friend bool operator==(const TextSelection&, const TextSelection&) = default;
};

// Where the last paint put the text, for the pointer and for up / down.
struct TextInputGeometry {
  struct Line {
    std::size_t start = 0, end = 0; // in the shown text
    ShapedLine shaped;
    float y = 0; // top, in window coordinates
  };
  std::vector<Line> lines;
  float origin_x = 0; // the x of offset 0 on each line, scroll included
  float line_height = 0;
  float scroll_x = 0, scroll_y = 0;
  // A multi-line input's vertical scroll, shared with its scrollbar: the last paint
  // writes it; a drag of the scrollbar or the wheel moves it, and the next paint follows.
  ScrollHandle scroll;
  float scroll_written = 0;
  // The caret and text size of the last paint: only a caret that moved is kept in view,
  // so that a scrolled-away caret stays where it is until the next edit or move.
  std::optional<std::pair<std::size_t, std::size_t>> followed;
  std::optional<Bounds> caret;
  // Wrapped paragraphs of the last paint, at this width and size: an edit wraps only the
  // paragraphs it touched.
  struct WrapCache {
    float width = -1, font_px = -1;
    struct Paragraph {
      std::string text;
      std::vector<WrappedLine> lines; // offsets within the paragraph
    };
    std::vector<Paragraph> paragraphs; // in text order
  } wraps;
};

class TextInputBody;

class TextInputState {
 public:
  TextInputState(Context<TextInputState>& cx, bool multi_line = false);
  static Entity<TextInputState> make(App& app, bool multi_line = false);

  const std::string& text() const { return text_; }
  TextSelection selection() const { return selection_; }
  std::string_view selected_text() const;
  std::size_t caret() const { return selection_.head; }
  const std::optional<std::string>& composition() const { return composition_; }
  bool multi_line() const { return multi_line_; }
  bool disabled() const { return disabled_; }
  const std::string& placeholder() const { return placeholder_; }
  const FocusHandle& focus_handle() const { return focus_; }
  const Rows& rows() const { return rows_; }
  const TextInputLook& look() const { return look_; }
  bool caret_visible() const { return caret_visible_; }
  const TextInputGeometry& geometry() const { return *geometry_; }
  // A multi-line input's vertical scroll position (its scrollbar follows it).
  const ScrollHandle& scroll_handle() const { return geometry_->scroll; }
  // The text painted: text() with the composition at the selection.
  std::string shown_text() const;

  // Owner writes: each emits Change (when the text changed) and notifies.
  void set_text(std::string_view text, Context<TextInputState>& cx);
  void set_text_at(std::string_view text, std::size_t caret, Context<TextInputState>& cx);
  // Empties the text, focuses the input and shows the caret.
  void clear(Window& window, Context<TextInputState>& cx);
  void set_placeholder(std::string text, Context<TextInputState>& cx);
  void set_disabled(bool disabled, Context<TextInputState>& cx);
  void set_validator(Fn<bool(std::string_view proposed)> validator);
  void set_rows(Rows rows, Context<TextInputState>& cx);
  void set_look(TextInputLook look, Context<TextInputState>& cx);
  void set_accessibility(std::string name, std::string placeholder, std::string description,
                         Role role, bool required);
  const AccessibilityProperties& accessibility() const { return accessibility_; }

  // Editing, as the bound actions and the text client do it.
  void select(TextSelection selection, Context<TextInputState>& cx);
  void move_to(std::size_t offset, bool extend, Context<TextInputState>& cx);
  void move_left(bool extend, Context<TextInputState>& cx);
  void move_right(bool extend, Context<TextInputState>& cx);
  void move_word_left(bool extend, Context<TextInputState>& cx);
  void move_word_right(bool extend, Context<TextInputState>& cx);
  void move_home(bool extend, Context<TextInputState>& cx);
  void move_end(bool extend, Context<TextInputState>& cx);
  void move_up(bool extend, Context<TextInputState>& cx);
  void move_down(bool extend, Context<TextInputState>& cx);
  void select_all(Context<TextInputState>& cx);
  // Replaces the selection; false when the validator refused.
  bool insert(std::string_view text, Context<TextInputState>& cx);
  void backspace(Context<TextInputState>& cx);
  void delete_forward(Context<TextInputState>& cx);
  void copy(Context<TextInputState>& cx) const;
  void cut(Context<TextInputState>& cx);
  // Asks the clipboard's reader (ui/clipboard.hpp); its text goes in when it answers.
  void paste(Context<TextInputState>& cx);
  void indent(Context<TextInputState>& cx);
  void outdent(Context<TextInputState>& cx);
  void press_enter(bool secondary, Context<TextInputState>& cx);
  // An input method's composition; empty text ends it.
  void set_composition(std::string_view text, int caret, Context<TextInputState>& cx);
  // The byte offset of text() nearest to a window point, from the last paint.
  std::size_t offset_at(Point point) const;

  // Called by the element when focus arrives or leaves.
  void focus_changed(bool focused, Context<TextInputState>& cx);
  bool was_focused() const { return was_focused_; }

 private:
  friend class TextInputBody;
  bool replace(std::size_t start, std::size_t end, std::string_view with, Context<TextInputState>& cx);
  void edited(Context<TextInputState>& cx);
  void restart_blink(Context<TextInputState>& cx);
  std::size_t line_start(std::size_t offset) const;
  std::size_t line_end(std::size_t offset) const;
  void move_vertically(int direction, bool extend, Context<TextInputState>& cx);

  std::string text_;
  TextSelection selection_;
  std::optional<std::string> composition_;
  int composition_caret_ = 0;
  std::string placeholder_;
  bool multi_line_ = false;
  bool disabled_ = false;
  bool caret_visible_ = true;
  bool was_focused_ = false;
  Rows rows_;
  TextInputLook look_;
  FocusHandle focus_;
  Fn<bool(std::string_view)> validator_;
  AccessibilityProperties accessibility_;
  std::shared_ptr<TextInputGeometry> geometry_ = std::make_shared<TextInputGeometry>();
  std::optional<Task<void>> blink_;
  std::uint64_t blink_generation_ = 0;
};

// The input element for `state`, with `id` (for pointer capture and debug bounds). Size
// and style it like a div; its text sits inside the look's insets.
class TextInput : public Styled<TextInput> {
 public:
  TextInput(Entity<TextInputState> state, ElementId id)
      : state_(std::move(state)), id_(std::move(id)) {}
  StyleRefinement& style() { return style_; }
  Div render(Window& window, App& app) &&;

 private:
  Entity<TextInputState> state_;
  ElementId id_;
  StyleRefinement style_;
};

inline TextInput text_input(Entity<TextInputState> state, ElementId id) {
  return TextInput(std::move(state), std::move(id));
}

} // namespace ui::widgets
