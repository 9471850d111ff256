// A tile of the library grids: one album, folder or playlist with its cover, name and
// subtitle. Hovering fades in a scrim with play and delete buttons and lights the card in
// its colour; a click opens the category, a secondary press opens the card menu.
//
// A card is a value built by its owner every frame and drawn once; the only state that
// outlives a frame is its HoverState, kept as keyed element state under "card-{kind}-{id}".
// The card reports the user's three actions through the owner's callbacks and never
// reaches the library itself. Its transitions are applied at paint: a card renders when
// the pointer comes or goes, and the frames of its fades only walk it. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <kelvane/list/image_cache.hpp>
#include <kelvane/menu/context_menu.hpp>
#include <tembro_library/store/categories.hpp>
#include <tembro_library/store/keys.hpp>
#include <ui/clock.hpp>
#include <ui/color.hpp>
#include <ui/element.hpp>
#include <ui/elements/div.hpp>
#include <ui/entity.hpp>
#include <ui/fn.hpp>
#include <ui/task.hpp>
#include <ui/window.hpp>

namespace tembro::views::category_card {

using tembro_library::store::CategoryRow;
using tembro_library::store::SongListKey;
using CardCallback = std::shared_ptr<ui::Fn<void(SongListKey, ui::Window&, ui::App&)>>;

// Whether the pointer is over one card, and how often that changed: each change restarts
// the card's two transitions. Created at rest (never hovered) on the card's first render.
class HoverState {
 public:
  std::uint64_t changes() const { return changes_; }
  bool hovered() const { return hovered_; }
  // When the last change was reported, on the application's clock.
  ui::Instant changed_at() const { return changed_at_; }
  // A report of the value already held changes nothing and redraws nothing. A card left
  // notifies again once it settled (see kHoverSettled): a card kept between frames hears
  // when to draw as one never hovered.
  void set_hovered(bool hovered, ui::Context<HoverState>& cx);

 private:
  std::uint64_t changes_ = 0;
  bool hovered_ = false;
  ui::Instant changed_at_;
  ui::Task<void> settle_;
};

// The length of the hover transitions (the scrim's fade and the glow).
inline constexpr std::chrono::milliseconds kHoverFade{300};
// A card left this long ago draws as one never hovered: its transitions have ended, even
// when their first frame came a frame or two after the change.
inline constexpr std::chrono::milliseconds kHoverSettled{400};

// The cubic Bézier (0.4, 0) (0.2, 1) at p, in 32-bit floats: 24 halvings for the curve
// parameter, then y at the middle of the last interval. p ≤ 0 gives about 2.7e-15, p ≥ 1
// gives 1.
float hover_ease(float p);

// "card-album-42": the key of the card's hover state and of its transitions.
std::string card_state_key(SongListKey key);

// The 256 px cover file of an album's or folder's cover, where the cover cache keeps it;
// none for a playlist, without a covers folder, or for a text that is not a cover hash.
std::optional<std::filesystem::path>
cover_file(const CategoryRow& row, const std::optional<std::filesystem::path>& covers_dir);

// The stored colour text as a colour; none for a text that is not "#rgb" or "#rrggbb".
std::optional<ui::Hsla> parse_hex_color(std::string_view text);

// The card's second line: the album artist (or "Unknown artist"), the folder path, or the
// playlist's song count.
std::string category_subtitle(const CategoryRow& row);

// The glow at strength s (0 at rest, 1 fully hovered): the border in the card colour at
// alpha × s, the surface at alpha × (0.4 + 0.2 s), and while s > 0 one shadow of the card
// colour at alpha × min(0.25 s, 1) with a 20 px blur.
struct GlowColors {
  ui::Hsla card;
  ui::Hsla surface;
};
ui::Div glow_style(ui::Div element, const GlowColors& colors, float strength);

struct CategoryCard {
  CategoryRow row;
  std::optional<std::filesystem::path> covers_dir;
  ui::Entity<kelvane::virtual_grid::LruImageCache> image_cache;
  CardCallback on_open, on_play, on_delete;
  // The owner's slot for the card's menu, so that the menu key on the owner's focused
  // grid can open it (the card is not on the focus path); without one the card keeps its
  // own.
  std::optional<kelvane::menu::ContextState::Slot> menu_slot;

  ui::Div render(ui::Window& window, ui::App& app) &&;
  ui::AnyElement into_any_element() &&;
};

// The picture of a category in a box: the cover file when the cache has it decoded, the
// kind's placeholder otherwise (a missing or broken file is only "no picture").
ui::AnyElement cover_image(std::optional<std::filesystem::path> file,
                           tembro_library::store::LibraryCategoryKind kind,
                           std::optional<ui::Hsla> accent, float radius,
                           const ui::Entity<kelvane::virtual_grid::LruImageCache>& cache,
                           ui::App& app);

} // namespace tembro::views::category_card
