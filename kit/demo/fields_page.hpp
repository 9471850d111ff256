// The gallery's fields: text fields in each of their states, a text area, number fields
// and selects. The fields are entities that must outlive a frame; the page keeps them in
// an application global and makes them on its first render.
#pragma once

#include <optional>
#include <vector>

#include <kelvane/field/input.hpp>
#include <kelvane/field/number.hpp>
#include <kelvane/field/shell.hpp>
#include <kelvane/field/textarea.hpp>
#include <kelvane/icon.hpp>
#include <kelvane/select/select.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace kit_gallery {

// Builds a page of form controls in three columns and puts it in a fixed pose for a screenshot.
// The render function fetches its state from the application global, has the field entities made
// if they are not there yet, and places the same entities in fresh divs each time. The selects and
// the focused-looking shell are rebuilt on every render, so the chosen indices are kept in the
// global beside the entities. A choice travels from a select's callback to the global and comes
// back through the next render. The pose finds its targets by element id, so the page must be laid
// out before it runs.
struct FieldsDemo {
  // Optional because the global is made by default construction, while a field needs a window and
  // an app. An empty value in the first one, `empty`, is also the sign that no field has been made
  // yet.
  std::optional<ui::Entity<kelvane::field::input::TextField>> empty, filled, error, disabled,
      search;
  std::optional<ui::Entity<kelvane::field::textarea::TextArea>> area;
  std::optional<ui::Entity<kelvane::field::number::NumberField>> seek, volume;
  // Zero-based index into the options given on the page: 1 starts the font select on "Be Vietnam
  // Pro". The preset starts without a value, which is the case its placeholder "Custom" is for.
  std::optional<std::size_t> font = 1;
  std::optional<std::size_t> preset;
};

// Fills every optional in the struct. A second call would replace the entities, and text typed
// into the old ones would be gone from the page, so the caller guards it.
inline void make_fields(FieldsDemo& demo, ui::Window& window, ui::App& app) {
  using kelvane::field::input::TextField;
  using kelvane::field::number::NumberField;
  using kelvane::field::textarea::TextArea;
  // Shares the entity creation among the text fields; each `configure` sets just what differs. The
  // lambdas have no written return type, so `auto` drops any reference and a finished field comes
  // back by value, not a reference to the temporary that `create` returned.
  auto text = [&](const char* id, auto configure) {
    return app.new_entity<TextField>([&](ui::Context<TextField>& cx) {
      return configure(TextField::create(id, window, cx));
    });
  };
  demo.empty = text("gallery-name-empty", [](TextField&& f) {
    return std::move(f).label("Playlist name").placeholder("New playlist").label_weight(400);
  });
  demo.filled = text("gallery-name-filled", [](TextField&& f) {
    return std::move(f)
        .label("Title")
        .default_value("Tiến quân ca")
        .hint("As it appears in the library")
        .clearable(true);
  });
  // The value is deliberately not a valid m:ss time. The message that goes with it is set at the
  // end of this function, once the entity exists.
  demo.error = text("gallery-time-error", [](TextField&& f) {
    return std::move(f).label("Start").default_value("1:7x").placeholder("m:ss");
  });
  demo.disabled = text("gallery-name-disabled", [](TextField&& f) {
    return std::move(f).label("File name").default_value("track-01.flac").disabled(true);
  });
  demo.search = text("gallery-search", [](TextField&& f) {
    return std::move(f)
        .placeholder("Search songs, albums, artists")
        .leading_icon(kelvane::icon::IconName::Search)
        .borderless(true);
  });
  // The two adjacent literals join into one string, so the text has two line breaks and three
  // lines in an area of four rows.
  demo.area = app.new_entity<TextArea>([&](ui::Context<TextArea>& cx) {
    return TextArea::create("gallery-lyrics", window, cx)
        .label("Lyrics")
        .rows(4)
        .hint("Ctrl+Enter saves")
        .default_value("Đoàn quân Việt Nam đi\nChung lòng cứu quốc\nBước chân dồn vang trên "
                       "đường gập ghềnh xa");
  });
  demo.seek = app.new_entity<NumberField>([&](ui::Context<NumberField>& cx) {
    return NumberField::create("gallery-seek-step", window, cx)
        .label("Seek step")
        .hint("Seconds, 1 to 3600")
        .label_weight(400)
        .range(1, 3600)
        .step(1);
  });
  // The hint is true only while the value set below equals the upper end of this range; change 100
  // in both places or in neither.
  demo.volume = app.new_entity<NumberField>([&](ui::Context<NumberField>& cx) {
    return NumberField::create("gallery-volume-step", window, cx)
        .label("Volume step")
        .hint("At its maximum: the increase is dimmed")
        .label_weight(400)
        .range(1, 100)
        .step(1);
  });
  // Setting a value takes the field's own context, which `update` supplies, so this runs after
  // creation and not in the builder chain. The 5 lies inside 1 to 3600, and the 100 is exactly the
  // volume field's maximum.
  const auto set_number = [&](ui::Entity<NumberField>& field, double value) {
    field.update(app, [&](NumberField& f, ui::Context<NumberField>& cx) { f.set_value(value, window, cx); });
  };
  set_number(*demo.seek, 5);
  set_number(*demo.volume, 100);
  demo.error->update(app, [](TextField& f, ui::Context<TextField>& cx) {
    f.set_error(ui::SharedString("Use m:ss, for example 1:07"), cx);
  });
}

// Starts a 300 px column with its heading; the caller appends the controls. The `std::move` lets
// the result be moved out of the temporary div before that dies at the end of the statement.
inline ui::Div fields_column(const char* title) {
  return std::move(ui::div().flex_col().gap(ui::px(18)).w(ui::px(300)).child(
      ui::text(title).text_size(ui::px(16)).font_weight(ui::kSemibold)));
}

inline ui::Div fields_page(ui::Window& window, ui::App& app) {
  using namespace kelvane;
  // A reference into the global, not a copy, so what `make_fields` stores is still there on the
  // next render.
  FieldsDemo& demo = app.default_global<FieldsDemo>();
  // Tests one field for all of them. The others are dereferenced below without a check, so a field
  // added to the struct must also be made in `make_fields`.
  if (!demo.empty) make_fields(demo, window, app);

  // One handler maker for both selects, told by a pointer to member which index to write. It
  // captures that pointer and not `demo`, and looks the global up again when called, since a
  // choice comes after this render has returned. Choosing "Classical" calls it with 2, stores 2 in
  // `preset` and asks for a redraw.
  auto choose = [](std::optional<std::size_t> FieldsDemo::*member) {
    return [member](std::size_t i, ui::Window&, ui::App& cx) {
      cx.default_global<FieldsDemo>().*member = i;
      cx.refresh_windows();
    };
  };

  ui::Div texts = fields_column("Text fields");
  texts.child(*demo.empty).child(*demo.filled);
  // The focused look, drawn by the shell alone: the window's one focus goes to the open
  // select in the screenshot.
  texts.child(field::shell::FieldShell("gallery-focused-look", ui::text("Tâm sự"))
                  .label("Artist")
                  .focused(true));
  texts.child(*demo.error).child(*demo.disabled).child(*demo.search);

  ui::Div others = fields_column("Text area and numbers");
  others.child(*demo.area).child(*demo.seek).child(*demo.volume);

  ui::Div selects = fields_column("Select");
  selects.child(select::Select("gallery-font")
                    .label("Font")
                    .label_weight(400)
                    .options({{"Mona Sans"}, {"Be Vietnam Pro"}, {"System font", true},
                              {"A font with a name far too long for the trigger to show whole"}})
                    .selected(demo.font)
                    .on_change(choose(&FieldsDemo::font)));
  selects.child(select::Select("gallery-preset")
                    .label("Equaliser preset")
                    .hint("Type a letter to choose without opening")
                    .placeholder("Custom")
                    .options({{"Flat"}, {"Bass boost"}, {"Classical"}, {"Dance"}, {"Jazz"},
                              {"Pop"}, {"Rock"}, {"Speech"}, {"Treble boost"}})
                    .selected(demo.preset)
                    .on_change(choose(&FieldsDemo::preset)));
  // Has no change handler: it is disabled and its single option, index 0, is already selected.
  selects.child(select::Select("gallery-disabled-select")
                    .label("Output device")
                    .options({{"Default output"}})
                    .selected(0)
                    .disabled(true));

  return std::move(ui::div()
                       .flex_row()
                       .items_start()
                       .gap(ui::px(40))
                       .child(std::move(texts))
                       .child(std::move(others))
                       .child(std::move(selects)));
}

// Opens the preset select with the keyboard, moves its highlight down twice and points
// at the search field, so the frame shows an open list, a highlight and a hover ring.
inline void pose_fields(ui::test::TestWindow<ui::widgets::Root>& window, ui::test::TestApp& app) {
  window.simulate_mouse_move(window.bounds_of("gallery-search").center());
  // The id is the select's own id with ".trigger" added, so renaming the select on the page means
  // changing it here too. This click opens the list; the keys below then act on it.
  window.simulate_click(window.bounds_of("gallery-preset.trigger").center());
  // Lets test time pass between opening the list and the first key, and again after the last one,
  // so that changes timed within 400 ms are over before the frame is read.
  app.advance_clock(std::chrono::milliseconds(400));
  window.simulate_keystrokes("down down");
  app.advance_clock(std::chrono::milliseconds(400));
}

} // namespace kit_gallery
