/*
 * Draws one library category as a card: a square cover, a title and subtitle, a glow, and play and
 * delete buttons that show while the pointer is over it. The window keeps a HoverState under the
 * card's key, and CategoryCard::render reads it to pick one of two forms. A card at rest gets a
 * still glow and no overlay. A card that is hovered or was left a moment ago gets glow_layer and
 * OverlayFade, which both look up the same fade progress when they paint, so animation frames need
 * no new render. Where no cover picture is ready, a drawn placeholder takes its place.
 */
#include <tembro/views/category_card/category_card.hpp>

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include <base/ascii.hpp>
#include <kelvane/button/button.hpp>
#include <kelvane/color.hpp>
#include <kelvane/icon.hpp>
#include <kelvane/menu/context_menu.hpp>
#include <kelvane/overlay/tooltip.hpp>
#include <kelvane/theme/theme.hpp>
#include <tembro/library_ctl/library_ctl.hpp>
#include <tembro/views/card_menu/card_menu.hpp>
#include <tembro/views/common/view_helpers.hpp>
#include <tembro_library/covers/cover_sink.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <ui/animation.hpp>
#include <ui/elements/canvas.hpp>
#include <ui/elements/img.hpp>
#include <ui/elements/text.hpp>

namespace tembro::views::category_card {

namespace i18n = tembro_core::i18n;
using tembro_library::store::LibraryCategoryKind;

// Both on_hover and the check made at each paint report here, so a repeated value returns at once
// and only a real flip counts. Each flip raises changes_, which names a new fade, and stamps
// changed_at_, from which render works out whether the card has settled. One pass of the pointer
// over a new card adds two: entering makes 1, leaving makes 2.
void HoverState::set_hovered(bool hovered, ui::Context<HoverState>& cx) {
  if (hovered == hovered_) return;
  hovered_ = hovered;
  ++changes_;
  changed_at_ = cx.app().now();
  cx.notify();
  // A card entered again must not go on waiting to settle, so the timer of the last leave is
  // dropped with its task.
  if (hovered) {
    settle_ = ui::Task<void>();
    return;
  }
  // Leaving asks for a second render once kHoverSettled has passed. Without it a card left alone
  // would keep its invisible overlay and its finished fade in the tree. The task is held in
  // settle_ so that the next entry can cancel it.
  settle_ = cx.spawn([](ui::WeakEntity<HoverState> self, ui::AsyncApp acx) -> ui::Task<void> {
    auto settled = acx.timer(std::chrono::duration_cast<ui::Duration>(kHoverSettled));
    co_await std::move(settled);
    (void)acx.update([&](ui::App& app) {
      (void)self.update(app, [](HoverState&, ui::Context<HoverState>& scx) { scx.notify(); });
    });
  });
}

// Evaluates the timing curve that CSS writes as cubic-bezier(0.4, 0, 0.2, 1). The time p is the
// curve's x, so the parameter u with x(u) = p has to be found before y(u) can be read. For p =
// 0.35 that is u = 0.5, since x(0.5) = 0.15 + 0.075 + 0.125, and the result is y(0.5) = 0.5.
float hover_ease(float p) {
  auto x = [](float u) {
    const float v = 1.0f - u;
    return 3.0f * v * v * u * 0.4f + 3.0f * v * u * u * 0.2f + u * u * u;
  };
  auto y = [](float u) { return 3.0f * (1.0f - u) * u * u + u * u * u; };
  float lo = 0.0f, hi = 1.0f;
  // x rises all the way from 0 to 1, so halving the interval closes in on the one root. After 24
  // rounds the interval is about 6e-8 wide, close to the spacing of floats just below 1.
  for (int i = 0; i < 24; ++i) {
    const float m = (lo + hi) * 0.5f;
    if (p > x(m)) {
      lo = m;
    } else {
      hi = m;
    }
  }
  return y((lo + hi) * 0.5f);
}

namespace {

// The words go into element ids and state keys, so they are identifiers and not text to translate.
// Two kinds must not share a word, or cards with equal ids would share their state.
const char* kind_word(LibraryCategoryKind kind) {
  switch (kind) {
  case LibraryCategoryKind::Album:
    return "album";
  case LibraryCategoryKind::Folder:
    return "folder";
  case LibraryCategoryKind::Playlist:
    return "playlist";
  }
  return "album";
}

// White or black, whichever reads on `fill`.
ui::Hsla contrast_on(ui::Hsla fill) {
  // OKLab lightness follows perceived brightness, which HSL lightness does not. Pure yellow and
  // pure blue both have 0.5 in HSL, but about 0.97 and 0.45 here, so yellow gets black on it and
  // blue gets white.
  const float lightness = kelvane::color::srgb_to_oklab(fill.to_rgba()).l;
  return lightness < 0.7f ? ui::Hsla{0, 0, 1, 1} : ui::Hsla{0, 0, 0, 1};
}

// Fills the cover's place when there is no picture. A playlist is painted in its colour and a
// folder runs from the colour to a fainter tone of it, both falling back to the theme's primary.
// An album ignores the accent and stays neutral.
ui::Div placeholder(LibraryCategoryKind kind, std::optional<ui::Hsla> accent, float radius,
                    const kelvane::theme::ThemeColors& t) {
  const ui::Hsla colour = accent.value_or(t.primary);
  ui::Div box = ui::div().size_full().rounded(ui::px(radius)).flex_row().center();
  switch (kind) {
  case LibraryCategoryKind::Folder:
    return std::move(box)
        .bg(ui::linear_gradient(135, {colour, 0}, {colour.opacity(0.55f), 1}))
        .child(kelvane::icon::icon(kelvane::icon::AssetPath{"tembro/folder.svg"}, ui::px(64),
                                   contrast_on(t.primary).opacity(0.9f)));
  case LibraryCategoryKind::Playlist:
    return std::move(box).bg(colour).child(
        kelvane::icon::icon(kelvane::icon::AssetPath{"tembro/album.svg"}, ui::px(64),
                            contrast_on(colour).opacity(0.9f)));
  case LibraryCategoryKind::Album:
    return std::move(box)
        .bg(t.neutral_200)
        .child(kelvane::icon::icon(kelvane::icon::AssetPath{"tembro/album.svg"}, ui::px(64),
                                   t.neutral_500.opacity(0.9f)));
  }
  // Reached only with a value outside the three kinds, which gives an empty box of the same size.
  return box;
}

} // namespace

// The kind is part of the key because an id alone need not be unique across kinds: album 7 gives
// card-album-7 and folder 7 gives card-folder-7. The hover state, the fade and the menu are all
// found again through this key, so it has to stay the same from one render to the next.
std::string card_state_key(SongListKey key) {
  return fmt::format("card-{}-{}", kind_word(key.kind), key.id);
}

// Gives no path for a playlist, for a row without a cover hash, or when no covers directory is
// set; the card then shows its placeholder.
std::optional<std::filesystem::path>
cover_file(const CategoryRow& row, const std::optional<std::filesystem::path>& covers_dir) {
  if (row.kind == LibraryCategoryKind::Playlist || !covers_dir || !row.cover_hash)
    return std::nullopt;
  return tembro_library::covers::cover_file_path(*covers_dir, *row.cover_hash,
                                                 tembro_library::covers::CoverSize::Small);
}

// Gives nothing for text that does not parse, which leaves the choice of a fallback to the caller.
// Trimming moves the ends of the view only, so the caller's string is neither copied nor changed.
std::optional<ui::Hsla> parse_hex_color(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n'))
    text.remove_suffix(1);
  std::optional<std::array<std::uint8_t, 3>> rgb = kelvane::color::parse_hex(text);
  if (!rgb) return std::nullopt;
  // Each byte is scaled from 0..255 to 0..1, so 255, 128, 0 becomes 1, 0.502, 0. Alpha is fixed at
  // 1.
  return ui::Rgba{(*rgb)[0] / 255.0f, (*rgb)[1] / 255.0f, (*rgb)[2] / 255.0f, 1.0f}.to_hsla();
}

// A folder without a path gives an empty string. The card's subtitle line has a fixed height, so
// an empty one does not shift the layout.
std::string category_subtitle(const CategoryRow& row) {
  switch (row.kind) {
  case LibraryCategoryKind::Album: {
    // A missing artist and one made only of whitespace end up alike, as an empty view. The view
    // points into row.artist, so it is copied into a string before it leaves.
    const std::string_view artist =
        row.artist ? base::ascii::trim(*row.artist) : std::string_view();
    if (artist.empty()) return std::string(i18n::t("library.card.unknown_artist"));
    return std::string(artist);
  }
  case LibraryCategoryKind::Folder:
    return row.path ? row.path->string() : std::string();
  case LibraryCategoryKind::Playlist:
    return i18n::t_with("library.card.items", {{"count", std::to_string(row.song_count)}});
  }
  return {};
}

namespace {

// Turns a strength into border, fill and shadow. At 0 the border is transparent, the fill has
// opacity 0.4 and there is no shadow; at 1 they stand at 1, 0.6 and 0.25. A strength above 1 is
// accepted: the border stays at 1, while the fill becomes full at 3 and the shadow at 4.
ui::StyleRefinement glow_refinement(const GlowColors& colors, float strength) {
  const float s = std::clamp(strength, 0.0f, 1.0f);
  ui::StyleBuilder glow = ui::style();
  glow.border_color(colors.card.opacity(s))
      .bg(colors.surface.opacity(std::clamp(0.4f + 0.2f * strength, 0.0f, 1.0f)));
  if (strength > 0) {
    glow.shadow(
        ui::BoxShadow{colors.card.opacity(std::min(0.25f * strength, 1.0f)), {0, 0}, 20, 0});
  } else {
    glow.shadow_none();
  }
  return glow;
}

// The card's box: what its root lays out, and the glow painted on it.
constexpr float kCardBorder = 2;
// The root and glow_layer both use this radius and the border width above, so the glow keeps to
// the card's edge when it is painted apart from the root.
constexpr float kCardRadius = 12;

} // namespace

// The strength is fixed into the element here. That suits a card at rest; a moving glow goes
// through glow_layer, which works the strength out at each paint.
ui::Div glow_style(ui::Div element, const GlowColors& colors, float strength) {
  return std::move(element).refine_style(glow_refinement(colors, strength));
}

namespace {

// The glow's strength and the overlay's opacity at the transitions' eased progress p: they
// rise with p on a card hovered when it rendered, and fall on one left.
float transition_strength(bool hovered, float p) {
  // At p = 0.25 a card being entered has strength 0.25 and a card being left has 0.75.
  return hovered ? p : 1.0f - p;
}

// The card's glow painted at paint, where the card's root would paint its own box: the
// glow follows the fade without the card rendering again.
ui::AnyElement glow_layer(ui::ElementId fade, bool hovered, GlowColors colors) {
  // All the work is in the paint callback, and the empty one before it has nothing to prepare. The
  // direction and the colours are copies from the render: a flip renders the card again and builds
  // a new layer, so between renders only p moves.
  auto layer = ui::canvas([](ui::Bounds, ui::Window&, ui::App&) {},
                          [fade = std::move(fade), hovered, colors](ui::Bounds bounds,
                                                                    ui::Window& w, ui::App& a) {
                            const float p = ui::paint_progress(
                                w, a, fade, ui::Animation{kHoverFade, false, hover_ease});
                            ui::Style box;
                            box.refine(ui::style()
                                           .border(kCardBorder)
                                           .rounded(ui::px(kCardRadius))
                                           .refine_style(glow_refinement(
                                               colors, transition_strength(hovered, p))));
                            ui::detail::paint_box(box, bounds, w);
                          });
  // Taken out of the flow and stretched over its parent, the layer uses none of the card's room.
  layer.absolute().inset(ui::px(0));
  return ui::into_any_element(std::move(layer));
}

// The overlay under the fade's opacity, read at prepaint and paint. Faded out, it paints
// nothing and takes no input, as an invisible element.
class OverlayFade final : public ui::Element {
 public:
  OverlayFade(ui::AnyElement overlay, ui::ElementId fade, bool hovered)
      : overlay_(std::move(overlay)), fade_(std::move(fade)), hovered_(hovered) {}

  // Layout ignores the fade, so the overlay has its place even while hidden and the later steps
  // can rely on it.
  ui::LayoutId request_layout(ui::Window& window, ui::App& app) override {
    return overlay_.request_layout(window, app);
  }
  void prepaint(const ui::Bounds&, ui::Window& window, ui::App& app) override {
    // A hidden overlay is still prepainted, but with its input off, so that unseen buttons do not
    // take clicks meant for the card. Strength 0 on the first frame after the pointer enters
    // counts as hidden too.
    const bool hidden = strength(window, app) <= 0;
    window.with_input_hidden(hidden, [&] { overlay_.prepaint(window, app); });
  }
  void paint(const ui::Bounds&, ui::Window& window, ui::App& app) override {
    const float s = strength(window, app);
    if (s <= 0) return;
    window.with_element_opacity(s, [&] { overlay_.paint(window, app); });
  }

 private:
  // Uses the same fade id and the same animation as glow_layer. If the two differed, the glow and
  // the buttons would drift apart.
  float strength(ui::Window& window, ui::App& app) const {
    return transition_strength(
        hovered_,
        ui::paint_progress(window, app, fade_, ui::Animation{kHoverFade, false, hover_ease}));
  }

  ui::AnyElement overlay_;
  ui::ElementId fade_;
  bool hovered_;
};

} // namespace

// Returns either the picture or a placeholder with the same corner radius, so a card never waits
// for its file. Without a file the cache is not asked at all.
ui::AnyElement cover_image(std::optional<std::filesystem::path> file, LibraryCategoryKind kind,
                           std::optional<ui::Hsla> accent, float radius,
                           const ui::Entity<kelvane::virtual_grid::LruImageCache>& cache,
                           ui::App& app) {
  const kelvane::theme::ThemeColors& t = kelvane::theme::Theme::global(app).colors;
  std::shared_ptr<const ui::RenderImage> picture;
  // A card that has its cover does not depend on the cache: the grid's kept rows stay
  // as they are while the covers of others load.
  if (file) picture = kelvane::virtual_grid::LruImageCache::ready(cache, *file);
  if (file && !picture) {
    auto answer = cache.update(app, [&](kelvane::virtual_grid::LruImageCache& c,
                                        ui::Context<kelvane::virtual_grid::LruImageCache>& cx) {
      return c.get(*file, cx);
    });
    // Any answer other than a picture leaves the pointer null, and so does a null picture inside
    // the answer; both lead to the placeholder.
    if (auto* image = std::get_if<std::shared_ptr<const ui::RenderImage>>(&answer))
      picture = *image;
  }
  if (!picture) return ui::into_any_element(placeholder(kind, accent, radius, t));
  return ui::into_any_element(ui::div()
                                  .size_full()
                                  .rounded(ui::px(radius))
                                  .overflow_hidden()
                                  .child(ui::img(ui::ImageSource(picture))
                                             .size_full()
                                             .rounded(ui::px(radius))
                                             .object_fit(ui::ObjectFit::Cover)));
}

namespace {

// Builds one round button in three layers: the clickable icon, the tinted plate behind it and the
// tooltip around both. Each layer needs an id of its own. For card-play on row 7 these are
// card-play with 7, card-play-plate with 7 and card-play with 1000007, where the offset keeps the
// tooltip apart from the button of the same name.
ui::AnyElement action_button(const char* name, const char* icon, std::string_view label,
                             ui::Hsla icon_colour, SongListKey key, CardCallback callback,
                             const kelvane::theme::Theme& theme) {
  const kelvane::theme::ThemeColors& t = theme.colors;
  // The plate is the button's face: the button itself stays a transparent text button,
  // not the kit's filled disc over it.
  kelvane::button::IconButton button =
      std::move(
          kelvane::button::IconButton(ui::ElementId(name, key.id), kelvane::icon::AssetPath{icon})
              .kind(kelvane::button::ButtonKind::Text)
              .icon_size(ui::px(22))
              .label_color(icon_colour)
              .w(ui::px(36))
              .h(ui::px(36))
              .rounded_full())
          .on_click([key, callback](const ui::ClickEvent&, ui::Window& window, ui::App& app) {
            // The card beneath must not also open the category.
            app.stop_propagation();
            // The callback is optional. The click has been stopped before this test, so a button
            // without a callback does nothing instead of opening the category.
            if (callback) (*callback)(key, window, app);
          });
  ui::Div plate = std::move(ui::div()
                                .id(ui::ElementId(std::string(name) + "-plate", key.id))
                                .rounded_full()
                                .bg(surface_tone(theme, 0.09f).opacity(0.8f))
                                .border(1)
                                .border_color(t.surface_variant.opacity(0.5f))
                                .hover(ui::style().bg(
                                    surface_tone(theme, 0.165f).opacity(0.85f)))
                                .child(std::move(button)));
  return ui::into_any_element(
      kelvane::overlay::tooltip::Tooltip(ui::ElementId(name, key.id + 1000000),
                                         ui::SharedString(std::string(label)), std::move(plate)));
}

} // namespace

// Consumes the card and builds its elements. The steps depend on each other: the hover state gives
// the number of changes, that number decides whether a fade exists, and the fade decides both the
// overlay and the form of the root at the end.
ui::Div CategoryCard::render(ui::Window& window, ui::App& app) && {
  const kelvane::theme::Theme& theme = kelvane::theme::Theme::global(app);
  const kelvane::theme::ThemeColors& t = theme.colors;
  const SongListKey key{row.kind, row.id};
  const std::string state_key = card_state_key(key);

  // A playlist carries its colour in another field than albums and folders do. Missing or
  // unreadable text leaves the parsed colour empty: the glow then takes the theme's primary, while
  // cover_image gets the empty value and its placeholder decides.
  const std::optional<std::string>& colour_text =
      row.kind == LibraryCategoryKind::Playlist ? row.color : row.accent_color;
  const std::optional<ui::Hsla> parsed = colour_text ? parse_hex_color(*colour_text) : std::nullopt;
  const GlowColors glow{parsed.value_or(t.primary), t.surface};

  // The window holds this state because the card itself does not survive the call.
  ui::Entity<HoverState> hover = window.use_keyed_state<HoverState>(
      ui::ElementId(state_key), app, [](ui::Context<HoverState>&) { return HoverState{}; });
  const HoverState& state = hover.read(app);
  const bool hovered = state.hovered();
  // Once a card left by the pointer has faded out, it draws as a card never hovered: no
  // invisible overlay, no finished transitions, for every card a scroll passed under the
  // pointer.
  const bool settled =
      !hovered && window.frame_time() - state.changed_at() >= ui::Duration(kHoverSettled);
  // Zero stands for a card never hovered and for a settled one. The state keeps its own count: a
  // card left at 2 draws with 0 once settled, and the next entry makes 3, so its fade gets an id
  // not used before.
  const std::uint64_t changes = settled ? 0 : state.changes();

  // Written as a lambda so that the buttons are built only for a card that shows them. It borrows
  // the locals of render and has to be called before render returns.
  const auto make_overlay = [&] {
    return std::move(
        ui::div()
            .absolute()
            .inset(ui::px(0))
            .rounded(ui::px(8))
            .flex_row()
            .center()
            .gap(ui::rems(1))
            .bg(t.surface.opacity(0.75f))
            .child(action_button("card-play", "tembro/play-thin.svg",
                                 i18n::t("library.card.play_all"), t.on_surface, key, on_play, theme))
            .child(action_button("card-delete", "tembro/delete.svg", i18n::t("library.card.delete"),
                                 t.error, key, on_delete, theme)));
  };

  // The box is square and relative, so the overlay's absolute inset covers the picture and not the
  // text below it.
  ui::Div cover = std::move(ui::div().relative().w_full().aspect_ratio(1).child(
      cover_image(cover_file(row, covers_dir), row.kind, parsed, 8, image_cache, app)));
  // Each change restarts the transitions, kept under an id of their own. The card renders
  // at the change; the transitions' frames only walk it.
  std::optional<ui::ElementId> fade;
  // A card never hovered has no overlay: an invisible one would paint nothing and take
  // no input, yet every frame would build and lay out its buttons.
  if (changes > 0) {
    // With the count in the id, as in card-album-7-fade-3, a flip starts a new progress while
    // renders between flips find the running one.
    fade.emplace(fmt::format("{}-fade-{}", state_key, changes));
    cover.child(ui::AnyElement::make(
        OverlayFade(ui::into_any_element(make_overlay()), *fade, hovered)));
  }

  // Keeps the subtitle at 13/14 of the configured text size, so 14 gives 13 and 28 gives 26.
  const float subtitle_size = theme.config.text_size * 13.0f / 14.0f;
  // The title's limit of 40 px is exactly two lines of 20 px, in step with its clamp to two lines;
  // a change to one needs a change to the other.
  ui::Div text_block =
      std::move(ui::div()
                    .flex_none()
                    .flex_col()
                    .min_w(ui::px(0))
                    .m_t(ui::px(12))
                    .child(ui::div()
                               .max_h(ui::px(40))
                               .overflow_hidden()
                               .line_height(ui::px(20))
                               .line_clamp(2)
                               .text_color(t.on_surface)
                               .child(ui::text(ui::SharedString(row.name))))
                    .child(ui::div()
                               .m_t(ui::px(4))
                               .h(ui::px(16))
                               .truncate()
                               .text_size(ui::px(subtitle_size))
                               .text_color(t.on_surface_variant)
                               .child(ui::text(ui::SharedString(category_subtitle(row))))));

  // The same builder serves the menu host and the key handler on the root, so pointer and keyboard
  // get the same items. It takes the key by value because it can run after the card is gone.
  kelvane::menu::MenuBuilder builder =
      kelvane::menu::make_menu_builder([key](kelvane::menu::Menu menu, ui::Window& w, ui::App& a) {
        return card_menu::menu_items(key, std::move(menu), w, a);
      });
  // A slot given by the owner wins. Otherwise the window keeps one: the callback gets the slot
  // kept so far, makes one the first time, and returns it twice, as the result and as the value to
  // keep.
  kelvane::menu::ContextState::Slot slot =
      menu_slot ? *menu_slot
                : window.with_element_state<kelvane::menu::ContextState::Slot>(
                      ui::ElementId(state_key + "-menu"),
                      [](std::optional<kelvane::menu::ContextState::Slot> kept, ui::Window&) {
                        kelvane::menu::ContextState::Slot s =
                            kept ? *kept : kelvane::menu::make_context_slot();
                        return std::pair{s, s};
                      });

  // The grid builds its cells without an id of their own: the menu's state is kept under
  // the card's key, or every card would share one.
  ui::Div menu_host = window.with_id(ui::ElementId(state_key), [&] {
    return kelvane::menu::ContextMenuHost(slot, builder).render(window, app);
  });

  // on_hover follows the pointer only: when the grid moves cards under a pointer that
  // stays still (a new album takes the first place), each paint compares the card's
  // state with this frame's hit test, over the whole card with its border.
  auto hover_check =
      ui::canvas([](ui::Bounds bounds, ui::Window& w,
                    ui::App&) { return w.insert_hitbox(bounds, ui::HitboxBehavior::Normal); },
                 [hover](ui::Bounds, ui::Hitbox& hitbox, ui::Window& w, ui::App& a) {
                   const bool over = hitbox.is_hovered(w);
                   // An unchanged answer ends here without an update. A changed one goes through
                   // set_hovered, which asks for a render, and the next paint then finds both
                   // sides equal, so the check does not feed itself.
                   if (over == hover.read(a).hovered()) return;
                   hover.update(a, [over](HoverState& h, ui::Context<HoverState>& cx) {
                     h.set_hovered(over, cx);
                   });
                 });
  // An absolute child is placed inside its parent's border, so -2 reaches out over it. The number
  // has to follow kCardBorder.
  hover_check.absolute().inset(ui::px(-2));

  ui::Div root = std::move(
      ui::div()
          .id(ui::ElementId(kind_word(row.kind), row.id))
          .relative()
          .size_full()
          .flex_col()
          .p(ui::px(12))
          .border(kCardBorder)
          .rounded(ui::px(kCardRadius))
          .cursor_pointer()
          .on_hover([hover](bool over, ui::Window&, ui::App& a) {
            hover.update(
                a, [over](HoverState& h, ui::Context<HoverState>& cx) { h.set_hovered(over, cx); });
          })
          .on_click([key, open = on_open](const ui::ClickEvent&, ui::Window& w, ui::App& a) {
            // Clicks on the overlay's buttons stop there and do not arrive here.
            if (open) (*open)(key, w, a);
          })
          .on_action<kelvane::actions::kelvane_menu::OpenContextMenu>(
              kelvane::menu::menu_key_handler(slot, builder))
          .child(std::move(hover_check))
          .child(std::move(menu_host))
          .child(std::move(cover))
          .child(std::move(text_block)));
  // At rest the root paints its own box at strength 0, and no wrapper or separate layer is needed.
  if (!fade) return glow_style(std::move(root), glow, 0);
  // In transition the root paints no box of its own: the glow's layer beneath it, in the
  // same bounds, paints it.
  root.border_color(ui::transparent_black());
  // The wrapper gives the layer and the root the same bounds, and the layer comes first so that it
  // lies beneath the content. The root's border is transparent but still laid out, so the content
  // keeps its place when the card changes form.
  return std::move(ui::div()
                       .relative()
                       .size_full()
                       .child(glow_layer(*fade, hovered, glow))
                       .child(std::move(root)));
}

ui::AnyElement CategoryCard::into_any_element() && {
  return ui::into_any_element(std::move(*this));
}

} // namespace tembro::views::category_card
