// Grapheme and word boundaries over UTF-8, through ICU's break iterators on a UText that
// reads the bytes in place, so every index is a byte offset of the string.
#include <ui/widgets/text_input.hpp>

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <base/utf8.hpp>

namespace ui::widgets::text_edit {

namespace {

enum class Kind { Grapheme, Word };

// A break iterator over `text`, or null when ICU cannot make one.
struct Breaks {
  std::unique_ptr<icu::BreakIterator> it;
  // The iterator reads through this UText, which borrows the bytes of `text`, so a Breaks must not
  // outlive the string it was made from.
  UText* ut = nullptr;
  Breaks(std::string_view text, Kind kind) {
    UErrorCode status = U_ZERO_ERROR;
    ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) return;
    it.reset(kind == Kind::Grapheme
                 ? icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status)
                 : icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
      it.reset();
      return;
    }
    it->setText(ut, status);
    if (U_FAILURE(status)) it.reset();
  }
  ~Breaks() {
    // The iterator goes first, since it was set to read the UText that is closed next.
    it.reset();
    if (ut) utext_close(ut);
  }
  // A copy would close the same UText a second time.
  Breaks(const Breaks&) = delete;
  Breaks& operator=(const Breaks&) = delete;
};

std::size_t clamp(std::string_view text, std::size_t offset) {
  return offset > text.size() ? text.size() : offset;
}

// Code point steps, for when ICU has nothing.
std::size_t next_code_point(std::string_view text, std::size_t offset) {
  return offset + base::utf8::decode_at(text, offset).length;
}

std::size_t prev_code_point(std::string_view text, std::size_t offset) {
  return offset == 0 ? 0 : base::utf8::previous_boundary(text, offset);
}

} // namespace

// Steps over a whole grapheme: for "e" followed by U+0301, three bytes in all, offset 0 gives 3.
std::size_t next_grapheme(std::string_view text, std::size_t offset) {
  offset = clamp(text, offset);
  if (offset >= text.size()) return text.size();
  Breaks b(text, Kind::Grapheme);
  if (!b.it) return next_code_point(text, offset);
  int32_t next = b.it->following(static_cast<int32_t>(offset));
  return next == icu::BreakIterator::DONE ? text.size() : static_cast<std::size_t>(next);
}

std::size_t prev_grapheme(std::string_view text, std::size_t offset) {
  offset = clamp(text, offset);
  if (offset == 0) return 0;
  Breaks b(text, Kind::Grapheme);
  if (!b.it) return prev_code_point(text, offset);
  int32_t prev = b.it->preceding(static_cast<int32_t>(offset));
  return prev == icu::BreakIterator::DONE ? 0 : static_cast<std::size_t>(prev);
}

// Rounds an offset inside a grapheme down to its start, so for "e" plus U+0301 offset 1 becomes 0.
// Offsets past the end become the size; without an iterator the clamped offset comes back as it
// is.
std::size_t grapheme_floor(std::string_view text, std::size_t offset) {
  offset = clamp(text, offset);
  if (offset == 0 || offset == text.size()) return offset;
  Breaks b(text, Kind::Grapheme);
  if (!b.it) return offset;
  if (b.it->isBoundary(static_cast<int32_t>(offset))) return offset;
  int32_t prev = b.it->preceding(static_cast<int32_t>(offset));
  return prev == icu::BreakIterator::DONE ? 0 : static_cast<std::size_t>(prev);
}

// Walks boundaries to the right until one closes a word, passing spaces and punctuation: in "foo
// bar", offset 3 meets 4, the end of the space, then returns 7. With no word left it returns the
// size.
std::size_t next_word_end(std::string_view text, std::size_t offset) {
  offset = clamp(text, offset);
  Breaks b(text, Kind::Word);
  if (!b.it) return next_grapheme(text, offset);
  int32_t at = static_cast<int32_t>(offset);
  for (int32_t next = b.it->following(at); next != icu::BreakIterator::DONE;
       next = b.it->next()) {
    // The status belongs to the segment that ends at `next`.
    if (b.it->getRuleStatus() != UBRK_WORD_NONE) return static_cast<std::size_t>(next);
  }
  return text.size();
}

std::size_t prev_word_start(std::string_view text, std::size_t offset) {
  offset = clamp(text, offset);
  Breaks b(text, Kind::Word);
  if (!b.it) return prev_grapheme(text, offset);
  int32_t end = static_cast<int32_t>(offset);
  for (int32_t start = b.it->preceding(end); start != icu::BreakIterator::DONE;
       end = start, start = b.it->preceding(start)) {
    // The segment [start, end) is a word when the boundary at its end says so.
    b.it->following(start);
    // At `start` the status would describe the segment before it, hence the step to the segment's
    // end first. The loop passes `start` explicitly, so that step does not disturb it. In "foo
    // bar" from 4, the space at [3, 4) is passed over and 0 is returned.
    const bool word = b.it->getRuleStatus() != UBRK_WORD_NONE;
    if (word) return static_cast<std::size_t>(start);
  }
  return 0;
}

std::pair<std::size_t, std::size_t> word_at(std::string_view text, std::size_t offset) {
  offset = clamp(text, offset);
  Breaks b(text, Kind::Word);
  if (!b.it || text.empty()) return {offset, offset};
  // No segment begins at the end of the text, so the last grapheme stands in: in "foo bar" offset
  // 7 looks up 6 and yields {4, 7}.
  int32_t at = static_cast<int32_t>(offset == text.size() ? prev_grapheme(text, offset) : offset);
  int32_t end = b.it->following(at);
  // Asked from `end` and not from `at`: when `at` is itself a boundary, preceding(at) would give
  // the segment before. No word status is checked, so offset 3 in "foo bar" yields the space, {3,
  // 4}.
  int32_t start = b.it->preceding(end);
  if (end == icu::BreakIterator::DONE) end = static_cast<int32_t>(text.size());
  if (start == icu::BreakIterator::DONE) start = 0;
  return {static_cast<std::size_t>(start), static_cast<std::size_t>(end)};
}

} // namespace ui::widgets::text_edit
