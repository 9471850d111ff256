// The tag editor. Sections: texts and field helpers; creating and loading; editing; the
// cover; saving and its outcome; the render.
#include <tembro/views/dialogs/metadata.hpp>

#include <algorithm>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include <base/ascii.hpp>
#include <base/image/decode.hpp>
#include <base/utf8.hpp>
#include <kelvane/button/button.hpp>
#include <kelvane/checkbox/checkbox.hpp>
#include <kelvane/icon.hpp>
#include <kelvane/scroll/scroll_area.hpp>
#include <kelvane/theme/theme.hpp>
#include <tembro/player/cover_reads.hpp>
#include <tembro/player/player.hpp>
#include <tembro/views/dialogs/text_dialog.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <tembro_core/logging/log.hpp>
#include <tembro_core/paths/paths.hpp>
#include <tembro_core/text/unicode.hpp>
#include <tembro_library/tags/writer.hpp>
#include <ui/clipboard.hpp>
#include <ui/path_prompt.hpp>
#include <ui/ui.hpp>

namespace tembro::views::dialogs::metadata {

namespace i18n = tembro_core::i18n;
namespace mops = tembro_library::metadata_ops;
namespace tags = tembro_library::tags;

std::string path_text(const std::filesystem::path& path) {
  return tembro_core::paths::path_text(path);
}

// A path that ends in a separator has no file name, so the whole path is shown instead of a blank.
// "/music/a.flac" gives "a.flac", while "/music/" stays as it is.
std::string display_file_name(const std::filesystem::path& path) {
  return path.has_filename() ? path_text(path.filename()) : path_text(path);
}

// Does nothing when no player has been registered with the app. The save outcome calls this
// whenever the song's file holds new tags, even if a later step such as the rename failed.
void refresh_player(ui::App& app) {
  if (const auto* handle = app.try_global<player::PlayerHandle>()) {
    handle->player.update(
        app, [](player::Player& p, player::Player::Cx& pcx) { p.refresh_current(pcx); });
  }
}

} // namespace tembro::views::dialogs::metadata

namespace tembro::views::dialogs::metadata::fields {

namespace {
// The order must match the enumerators of TagField: key() indexes this table by the enum's value,
// and the loops over kTagFieldCount cast the index back. A swapped pair would compile and put the
// wrong label on a field. The same strings also end the "metadata.field." text keys and the
// element ids, and they are compared with the field names that tag errors carry.
constexpr std::string_view kKeys[kTagFieldCount] = {
    "title",       "artist",    "album",      "album_artist", "track_no",
    "track_total", "disc_no",   "disc_total", "year",         "genre",
    "composer",    "publisher", "copyright",  "bpm",          "grouping"};
// Lower case and without a dot, because is_audio_extension brings its argument into that form
// before it compares.
constexpr std::string_view kAudioExtensions[] = {"flac", "opus", "aiff", "mp3", "wav", "ogg",
                                                 "m4a",  "m4r",  "aac",  "wma", "mp4"};

// One switch serves both the writable values and the const record: the returned reference is const
// when the argument is. The return type is deduced, so the members named here must all have the
// same type. A new TagField needs a case here, an entry in kKeys and a place in the render.
template <class Values> auto& slot_of(Values& v, TagField field) {
  switch (field) {
  case TagField::Title:
    return v.title;
  case TagField::Artist:
    return v.artist;
  case TagField::Album:
    return v.album;
  case TagField::AlbumArtist:
    return v.album_artist;
  case TagField::TrackNo:
    return v.track_no;
  case TagField::TrackTotal:
    return v.track_total;
  case TagField::DiscNo:
    return v.disc_no;
  case TagField::DiscTotal:
    return v.disc_total;
  case TagField::Year:
    return v.year;
  case TagField::Genre:
    return v.genre;
  case TagField::Composer:
    return v.composer;
  case TagField::Publisher:
    return v.publisher;
  case TagField::Copyright:
    return v.copyright;
  case TagField::Bpm:
    return v.bpm;
  case TagField::Grouping:
    return v.grouping;
  }
  // Reached just for a value that is none of the enumerators above; the function has to return a
  // reference to something.
  return v.title;
}
} // namespace

// There is no range check, so the field must lie below kTagFieldCount.
std::string_view key(TagField field) {
  return kKeys[static_cast<std::size_t>(field)];
}

// Returns a reference into the caller's values, which save() assigns through. The overload below
// does the same for a loaded record, read only.
std::optional<std::string>& slot(tags::TagFieldValues& values, TagField field) {
  return slot_of(values, field);
}
const std::optional<std::string>& slot(const tags::TagRecord& values, TagField field) {
  return slot_of(values, field);
}

// Cuts at the last dot and leaves the dot with the extension, so that joining the two parts gives
// the name back. "live.2.flac" gives "live.2" and ".flac". A name whose last dot is its first
// character, such as ".flac", is all stem, and so is a name without a dot.
std::pair<std::string, std::string> split_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {std::string(name), std::string()};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

// Tells an untouched field from a cleared one for the group edit. An absent value counts as empty
// and outer blanks do not count, so "Abbey" against "Abbey " gives no value. "Rock" against an
// empty field gives an empty string, which is a change and not the same as no value.
std::optional<std::string> changed_value(const std::optional<std::string>& loaded,
                                         const std::optional<std::string>& edited) {
  // Views of the caller's strings: a copy made here would be gone before the comparison.
  const std::string_view a =
      tembro_core::text::trim(loaded ? std::string_view(*loaded) : std::string_view());
  const std::string_view b =
      tembro_core::text::trim(edited ? std::string_view(*edited) : std::string_view());
  if (a == b) return std::nullopt;
  // The trimmed text is what goes out, not the text as typed.
  return std::string(b);
}

// Accepts the extension with or without leading dots and in either case: ".FLAC" becomes "flac"
// and is found. An empty extension matches nothing in the table.
bool is_audio_extension(std::string_view extension) {
  while (!extension.empty() && extension.front() == '.')
    extension.remove_prefix(1);
  const std::string lower = base::ascii::lower(extension);
  return std::find(std::begin(kAudioExtensions), std::end(kAudioExtensions), lower) !=
         std::end(kAudioExtensions);
}

// Turns the reason a file name was refused into a translated sentence. The file name handler shows
// it while the person types, and error_text uses it when the save itself refuses the name.
std::string name_error_text(const mops::FileNameError& error) {
  using Kind = mops::FileNameErrorKind;
  switch (error.kind()) {
  case Kind::Empty:
    return std::string(i18n::t("metadata.name_error.empty"));
  case Kind::ContainsPath:
    return std::string(i18n::t("metadata.name_error.not_single_segment"));
  case Kind::ForbiddenCharacter: {
    // The error holds the character as a code point; the message needs it as UTF-8 text.
    const std::string ch = base::utf8::encode(error.character());
    return i18n::t_with("metadata.name_error.forbidden_char", {{"ch", ch}});
  }
  case Kind::Reserved:
    return std::string(i18n::t("metadata.name_error.reserved"));
  case Kind::TrailingDot:
    return std::string(i18n::t("metadata.name_error.trailing_dot"));
  case Kind::TooLong:
    return std::string(i18n::t("metadata.name_error.too_long"));
  case Kind::ExtensionChanged:
    return std::string(i18n::t("metadata.name_error.extension_changed"));
  }
  return std::string(i18n::t("metadata.name_error.empty"));
}

} // namespace tembro::views::dialogs::metadata::fields

namespace tembro::views::dialogs::metadata {

using fields::TagField;
using kelvane::field::input::TextField;
using kelvane::field::textarea::TextArea;

namespace {

// A tag error may name the save's temporary copy; the person knows only the song's file.
std::string song_path_text(const std::filesystem::path& path) {
  std::string text = path_text(path);
  // Cuts the suffix just at the very end, so a path without it comes back unchanged.
  if (text.ends_with(tags::kTempSuffix)) text.resize(text.size() - tags::kTempSuffix.size());
  return text;
}

// The read-back check names a field by its tag key; the person reads the field's label.
std::string field_label(const std::string& field) {
  // The name is checked against the known keys before a text key is built from it. "album_artist"
  // is found and becomes "metadata.field.album_artist".
  for (std::size_t i = 0; i < fields::kTagFieldCount; ++i) {
    if (fields::key(static_cast<TagField>(i)) == field)
      return std::string(i18n::t(fmt::format("metadata.field.{}", field)));
  }
  if (field == "comment" || field == "cover" || field == "audio" || field == "compilation")
    return std::string(i18n::t(fmt::format("metadata.field.{}", field)));
  if (field == "lyrics") return std::string(i18n::t("now_playing.lyrics.title"));
  if (field == "timeline") return std::string(i18n::t("now_playing.actions.timeline"));
  // An unknown name is shown as it came, instead of being made into a text key that may not exist.
  return field;
}

// The field a value was refused for before anything was written; none for other failures.
std::optional<std::string> refused_field(const mops::MetadataError& error) {
  // A write error without a field is a general failure and yields none. A read-back error names a
  // field too, but its kind is different, so its text appears in the report and not beside the
  // field. The result is compared with the field keys when the form is drawn.
  const tags::TagError* tag = error.tag_error();
  if (!tag || tag->kind() != tags::TagErrorKind::Write || tag->field().empty())
    return std::nullopt;
  return tag->field();
}

} // namespace

// Gives one translated sentence for each kind of failure. Loading, saving and the group report all
// go through here, so a new error kind needs its text here once. Some kinds carry a more specific
// cause; where that cause is absent, a general text for the kind is used.
std::string error_text(const mops::MetadataError& error) {
  using Kind = mops::MetadataErrorKind;
  auto with_path = [&](std::string_view key, const std::filesystem::path& path) {
    return i18n::t_with(key, {{"path", song_path_text(path)}});
  };
  switch (error.kind()) {
  case Kind::FileName:
    // The kind alone does not prove which cause is stored, so the cause is tested before it is
    // read.
    if (const auto* name = std::get_if<mops::FileNameError>(&error.cause())) {
      return fields::name_error_text(*name);
    }
    return std::string(i18n::t("metadata.name_error.empty"));
  case Kind::AlreadyExists:
    return with_path("metadata.error.target_exists", error.path());
  case Kind::SongMissing:
    return std::string(i18n::t("metadata.error.song_not_found"));
  case Kind::RenameFailed:
    return i18n::t_with("metadata.error.rename_failed", {{"message", error.io_error().message()}});
  case Kind::LibraryNotUpdated:
    return std::string(i18n::t("metadata.error.database_after_write"));
  case Kind::Library: {
    const tembro_library::LibraryError* library = error.library_error();
    // A missing cause reads as a closed library. A reply that never came takes this branch as
    // well, because flatten turns it into the closed error.
    if (!library || library->kind() == tembro_library::LibraryErrorKind::Closed) {
      return std::string(i18n::t("metadata.error.library_closed"));
    }
    return i18n::t_with("metadata.error.library", {{"message", library->message()}});
  }
  case Kind::Tag: {
    const tags::TagError* tag = error.tag_error();
    // Without a tag error there is no path of its own to name, so the outer error's path is used.
    if (!tag) return with_path("metadata.error.tag_io", error.path());
    switch (tag->kind()) {
    case tags::TagErrorKind::NotFound:
      return with_path("metadata.error.tag_not_found", tag->path());
    case tags::TagErrorKind::ReadOnly:
      return with_path("metadata.error.tag_read_only", tag->path());
    case tags::TagErrorKind::UnsupportedFormat:
      return with_path("metadata.error.tag_unsupported_format", tag->path());
    case tags::TagErrorKind::UnsupportedCover:
      return std::string(i18n::t("metadata.error.tag_unsupported_cover"));
    case tags::TagErrorKind::CoverTooLarge:
      return std::string(i18n::t("metadata.error.tag_cover_too_large"));
    case tags::TagErrorKind::Read:
      return i18n::t_with("metadata.error.tag_read",
                          {{"path", song_path_text(tag->path())}, {"message", tag->detail()}});
    case tags::TagErrorKind::Write:
      // A value refused before writing names its field.
      if (!tag->field().empty()) {
        // The field goes through field_label, so that the sentence uses the label seen in the
        // form, and the limit is passed as the length that the text mentions.
        return i18n::t_with("metadata.error.tag_too_long",
                            {{"path", song_path_text(tag->path())},
                             {"field", field_label(tag->field())},
                             {"length", std::to_string(tag->limit())}});
      }
      return i18n::t_with("metadata.error.tag_write",
                          {{"path", song_path_text(tag->path())}, {"message", tag->detail()}});
    case tags::TagErrorKind::Verify:
      return i18n::t_with("metadata.error.tag_verify", {{"path", song_path_text(tag->path())},
                                                         {"field", field_label(tag->field())}});
    case tags::TagErrorKind::Replace:
      return with_path("metadata.error.tag_replace", tag->path());
    case tags::TagErrorKind::Panicked:
      return with_path("metadata.error.tag_panicked", tag->path());
    case tags::TagErrorKind::Io:
      return i18n::t_with(
          "metadata.error.tag_io",
          {{"path", song_path_text(tag->path())}, {"message", tag->source().message()}});
    }
    return with_path("metadata.error.tag_io", tag->path());
  }
  }
  return std::string(i18n::t("metadata.error.library_closed"));
}

// Builds the text shown after a group save: a summary, then the failures with a heading, then the
// number of files not started, then the cover failure. Parts with nothing to say are left out, so
// a full success has a summary and no lines.
BulkReport bulk_report(const mops::GroupOutcome& outcome, std::optional<std::int64_t> own_song) {
  BulkReport report;
  // The edited song was saved on its own before the group, so it is not counted among the others.
  // Saved ids 4, 7 and 9 with own song 7 give 2; without an own id they give 3.
  const auto others = std::count_if(outcome.saved.begin(), outcome.saved.end(),
                                    [&](std::int64_t id) { return !own_song || id != *own_song; });
  report.summary = i18n::t_with("metadata.bulk.done", {{"count", std::to_string(others)}});
  if (!outcome.failed.empty()) {
    report.lines.push_back(i18n::t_with("metadata.bulk.failed_title",
                                        {{"count", std::to_string(outcome.failed.size())}}));
    for (const mops::GroupFailure& failure : outcome.failed) {
      // With these two kinds the tags had already reached the file when a later step failed, so
      // the line uses a text of its own. apply_save_outcome makes the same distinction for the
      // single song.
      const bool wrote = failure.error.kind() == mops::MetadataErrorKind::RenameFailed ||
                         failure.error.kind() == mops::MetadataErrorKind::LibraryNotUpdated;
      report.lines.push_back(i18n::t_with(
          wrote ? "metadata.bulk.failed_item_written" : "metadata.bulk.failed_item",
          {{"path", display_file_name(failure.path)}, {"reason", error_text(failure.error)}}));
    }
  }
  if (!outcome.not_attempted.empty()) {
    report.lines.push_back(i18n::t_with("metadata.bulk.not_started",
                                        {{"count", std::to_string(outcome.not_attempted.size())}}));
  }
  if (outcome.cover_failed)
    report.lines.push_back(std::string(i18n::t("metadata.bulk.group_cover_failed")));
  return report;
}

// Tests the same three conditions under which bulk_report adds lines, so the dialog stays open
// exactly when there are lines to read. A new kind of line needs its condition here too.
bool needs_attention(const mops::GroupOutcome& outcome) {
  return !outcome.failed.empty() || !outcome.not_attempted.empty() || outcome.cover_failed;
}

namespace {

// Folds three layers into one result, so that callers have a single error type to handle. No
// answer at all becomes a closed library, an error of the library layer is wrapped as a library
// error, and what remains is the operation's own result, be it a value or an error.
template <class T>
mops::MetadataResult<T>
flatten(std::optional<tembro_library::LibraryResult<mops::MetadataResult<T>>> answer) {
  if (!answer)
    return tl::unexpected(mops::MetadataError::library(tembro_library::LibraryError::closed()));
  if (!*answer) return tl::unexpected(mops::MetadataError::library(answer->error()));
  return std::move(**answer);
}

// Reads the text as it stands in the field now, not the value that was loaded.
std::string field_text(const ui::Entity<TextField>& field, const ui::App& app) {
  return field.read(app).text(app).str();
}

} // namespace

// ---------------------------------------------------------------------------------------
// Creating and loading.

ui::Entity<MetadataDialog> MetadataDialog::create(mops::MetadataOps ops,
                                                  tembro_core::queue::SongRef song,
                                                  std::optional<dialogs::MetadataGroup> group,
                                                  ui::Window& window, ui::App& app) {
  // The entity is built first and started in a second step, because the read's task needs a weak
  // handle to an entity that already exists.
  ui::Entity<MetadataDialog> entity = app.new_entity<MetadataDialog>([&](Cx&) {
    MetadataDialog dialog;
    dialog.ops_.emplace(std::move(ops));
    dialog.song_ = std::move(song);
    dialog.group_ = group;
    dialog.dialog_ = kelvane::overlay::dialog::DialogState::create(app);
    // The tasks below run without a window at hand; they get back to it through this handle.
    dialog.window_ = window.handle();
    return dialog;
  });
  entity.update(app, [&](MetadataDialog& d, Cx& cx) {
    // The dialog opens at once, before the tags have been read, and shows its loading text until
    // on_loaded runs.
    d.dialog_->on_open(window, app);
    auto reply = d.ops_->read(dialogs::text_dialog::song_key(d.song_));
    // The task holds the dialog weakly, so a running read does not keep a dropped dialog alive. If
    // the dialog is gone when the answer arrives, the update does not run and the answer is
    // discarded.
    cx.spawn([reply = std::move(reply)](ui::WeakEntity<MetadataDialog> self,
                                        ui::AsyncApp acx) mutable -> ui::Task<void> {
        auto answer = co_await ui::recv(std::move(reply));
        mops::MetadataResult<mops::MetadataRead> result =
            flatten<mops::MetadataRead>(std::move(answer));
        (void)acx.update(self, [&](MetadataDialog& d, Cx& dcx) {
          (void)d.window_.update(
              dcx.app(), [&](ui::Window& w, ui::App&) { d.on_loaded(std::move(result), w, dcx); });
        });
      }).detach();
  });
  return entity;
}

// Lets code that has no entity context hear the dialog's events. The returned subscription owns
// everything that was made for it, so the caller has one object to keep.
ui::Subscription MetadataDialog::subscribe(const ui::Entity<MetadataDialog>& dialog,
                                           std::function<void(DialogEvent, ui::App&)> on_event,
                                           ui::App& app) {
  // An owner that is not an entity listens through a small entity of its own.
  struct Listener {};
  auto listener = app.new_entity<Listener>([](ui::Context<Listener>&) { return Listener{}; });
  ui::Subscription inner = listener.update(app, [&](Listener&, ui::Context<Listener>& lcx) {
    return lcx.subscribe<DialogEvent>(
        dialog, [on_event](Listener&, ui::Entity<MetadataDialog>, const DialogEvent& event,
                           ui::Context<Listener>& ecx) { on_event(event, ecx.app()); });
  });
  // The listener and its subscription have to live together: without the listener entity there is
  // nothing to deliver events to. In a pair the second member is destroyed first, so the
  // subscription ends before this handle to its listener is given up.
  auto kept = std::make_shared<std::pair<ui::Entity<Listener>, ui::Subscription>>(listener,
                                                                                  std::move(inner));
  std::weak_ptr<void> alive = kept;
  // The closure holds the strong reference and the subscription gets a weak one beside it. Once
  // this function has returned, running the closure releases the pair and stops the events.
  return ui::Subscription(std::move(alive), [kept]() mutable { kept.reset(); });
}

// Turns the read's answer into an editable form. A failure sets the message and stops there, which
// leaves the editor and the loaded record empty, and save() refuses to run without them. On
// success the fields are built from the reply first, because the reply is moved into loaded_ near
// the end.
void MetadataDialog::on_loaded(mops::MetadataResult<mops::MetadataRead> reply, ui::Window& window,
                               Cx& cx) {
  if (!reply) {
    load_state_ = FailedState{error_text(reply.error())};
    cx.notify();
    return;
  }
  ui::App& app = cx.app();
  ui::WeakEntity<MetadataDialog> self = cx.weak_entity();
  // Makes a field and fills it in two steps, since the value can be set just on an existing
  // entity. The file name and the tag fields share this; the comment is a text area and is built
  // separately below.
  auto text_field = [&](std::string id, std::string_view label, std::string_view value) {
    ui::Entity<TextField> field = app.new_entity<TextField>([&](ui::Context<TextField>& fcx) {
      return TextField::create(ui::SharedString(std::move(id)), window, fcx).label(label);
    });
    field.update(
        app, [&](TextField& f, ui::Context<TextField>& fcx) { f.set_value(value, window, fcx); });
    return field;
  };
  // The person edits the stem alone, while the extension is set aside and joined on again for
  // checking and saving. "01 Intro.flac" puts "01 Intro" in the field and keeps ".flac".
  const auto [stem, extension] = fields::split_extension(reply->file_name);
  // Drops the subscriptions to fields of an earlier load before new ones are added.
  field_subscriptions_.clear();
  ui::Entity<TextField> name_field =
      text_field("metadata-filename", i18n::t("metadata.field.filename"), stem);
  field_subscriptions_.push_back(cx.subscribe<kelvane::field::FieldEvent>(
      name_field, [](MetadataDialog& d, ui::Entity<TextField>,
                     const kelvane::field::FieldEvent& event, Cx& dcx) {
        // Other events of the field, which do not change its text, need no new check of the name.
        if (event.kind != kelvane::field::FieldEvent::Kind::Changed) return;
        (void)d.window_.update(dcx.app(), [&](ui::Window& w, ui::App&) {
          d.on_filename_changed(event.text.view(), w, dcx);
        });
      }));
  std::vector<std::pair<TagField, ui::Entity<TextField>>> tag_fields;
  // Walks the enum in order, so one pass gives each tag field its id, label, value and
  // subscription. An absent tag is shown as an empty field and looks the same as an empty one.
  for (std::size_t i = 0; i < fields::kTagFieldCount; ++i) {
    const auto member = static_cast<TagField>(i);
    ui::Entity<TextField> field =
        text_field(fmt::format("metadata-{}", fields::key(member)),
                   i18n::t(fmt::format("metadata.field.{}", fields::key(member))),
                   fields::slot(reply->tags, member).value_or(""));
    // The key is copied into a string that the closure owns, to be compared with the refused field
    // on later events.
    field_subscriptions_.push_back(cx.subscribe<kelvane::field::FieldEvent>(
        field, [key = std::string(fields::key(member))](MetadataDialog& d, ui::Entity<TextField>,
                                                        const kelvane::field::FieldEvent& event,
                                                        Cx& dcx) {
          // A new value answers the refusal shown beside the field.
          if (event.kind == kelvane::field::FieldEvent::Kind::Changed &&
              d.save_error_field_ == key)
            d.save_error_field_.reset();
          // Runs for each event of the field, not just for changes of its text.
          dcx.notify();
        }));
    tag_fields.emplace_back(member, std::move(field));
  }
  ui::Entity<TextArea> comment = app.new_entity<TextArea>([&](ui::Context<TextArea>& acx) {
    return TextArea::create("metadata-comment", window, acx)
        .label(i18n::t("metadata.field.comment"))
        .rows(3);
  });
  comment.update(app, [&](TextArea& a, ui::Context<TextArea>& acx) {
    // The comment has no place in TagField, so it is loaded, compared and saved by lines of its
    // own.
    a.set_value(reply->tags.comment.value_or(""), window, acx);
  });
  (void)self;
  // A file without this tag counts as not being a compilation.
  compilation_ = reply->tags.compilation.value_or(false);
  // The values are listed by position and must follow the order of the struct's members:
  // extension, full loaded name, tag fields, file name field, comment.
  editor_.emplace(EditorFields{extension, reply->file_name, std::move(tag_fields),
                               std::move(name_field), std::move(comment)});
  cover_change_ = tags::CoverKeep{};
  cover_notice_.reset();
  // Makes any picture read that began before this point out of date, so it cannot replace the
  // cover just loaded.
  ++pick_generation_;
  // The reply is spent after this move, so whatever reads it has to come earlier. The preview
  // comes after, because it takes the stored cover from loaded_.
  loaded_.emplace(std::move(*reply));
  refresh_preview();
  load_state_ = LoadedState{};
  // Typing goes into the first field, unless the person has moved on from the dialog.
  if (dialog_->focus_handle().contains_focused(window, app))
    TextField::focus(editor_->file_name_field, window, app);
  cx.notify();
}

// ---------------------------------------------------------------------------------------
// Editing.

void MetadataDialog::on_filename_changed(std::string_view text, ui::Window& window, Cx& cx) {
  // Runs on each change of the file name field. It removes an audio extension typed by hand and
  // then checks the resulting full name; the error it leaves in name_error_ blocks saving until a
  // later change clears it.
  if (!editor_) return;
  const auto [stem, extension] = fields::split_extension(text);
  // Typing "new.mp3" leaves "new" in the field, and the file's own extension still applies. "Mr.
  // Smith" stays whole, because " smith" is not an audio extension. Each pass shortens the text,
  // so the repeated handler comes to an end: "a.mp3.mp3" becomes "a.mp3" and then "a".
  if (!stem.empty() && !extension.empty() && fields::is_audio_extension(extension)) {
    // Setting the stem reports a change of its own, which runs this handler again.
    editor_->file_name_field.update(cx.app(), [&](TextField& f, ui::Context<TextField>& fcx) {
      f.set_value(stem, window, fcx);
    });
  }
  // Read again from the field, since the text passed in may be the one replaced just above.
  const std::string current = field_text(editor_->file_name_field, cx.app());
  const std::string_view trimmed = tembro_core::text::trim(current);
  // Tested on the stem alone: with the extension joined on, the name would no longer be empty.
  if (trimmed.empty()) {
    name_error_ = std::string(i18n::t("metadata.name_error.empty"));
  } else {
    // Trimmed and joined in the same way as in save(), so that the name checked here is the name
    // that will be used.
    const std::string candidate = std::string(trimmed) + editor_->extension;
    // The check also gets the loaded name, which it can compare with the new one, as for a changed
    // extension.
    auto verdict = mops::validate_file_name(candidate, std::filesystem::path(editor_->loaded_name));
    if (verdict) {
      name_error_.reset();
    } else {
      name_error_ = fields::name_error_text(verdict.error());
    }
  }
  cx.notify();
}

void MetadataDialog::set_apply_to_group(bool on, Cx& cx) {
  // The choice can be on just when there is a group of two or more songs. save() and the render
  // test the same limit, so a stale click cannot turn on a group of one.
  apply_to_group_ = on && group_ && group_->count > 1;
  cx.notify();
}

void MetadataDialog::cancel(ui::Window& window, Cx& cx) {
  // A running save still needs the dialog to show its outcome, so closing has to wait.
  if (saving_) return;
  if (dialog_->is_open()) dialog_->on_close(window, cx.app());
  // Asks for a render, and it is the render that notices the closed state and reports it to the
  // owner.
  cx.notify();
}

// Compares what stands in the form with what was loaded. The texts are compared as they are,
// without trimming, so a single added blank counts as an edit. Before loading has succeeded there
// is nothing to lose and the answer is no.
bool MetadataDialog::has_unsaved_edits(const ui::App& app) const {
  if (!editor_ || !loaded_) return false;
  for (const auto& [member, field] : editor_->fields) {
    if (field_text(field, app) != fields::slot(loaded_->tags, member).value_or("")) return true;
  }
  if (editor_->comment_field.read(app).text(app).view() != loaded_->tags.comment.value_or("")) {
    return true;
  }
  // The field holds the stem alone, so it is compared with the stem of the loaded name.
  if (field_text(editor_->file_name_field, app) !=
      fields::split_extension(editor_->loaded_name).first) {
    return true;
  }
  // A staged new picture and a staged removal both count as edits.
  return !std::holds_alternative<tags::CoverKeep>(cover_change_);
}

void MetadataDialog::close_on_song_change(Cx& cx) {
  // Closing now would hide the result of a save in progress. While the tags are still loading, or
  // after loading failed, the dialog does close, as there is no form with edits in it.
  if (saving_) return;
  // Edits the user typed outlive a song change: only an untouched editor closes.
  if (std::holds_alternative<LoadedState>(load_state_) && has_unsaved_edits(cx.app())) return;
  (void)window_.update(cx.app(), [&](ui::Window& w, ui::App& app) {
    if (dialog_->is_open()) dialog_->on_close(w, app);
  });
  cx.notify();
}

// ---------------------------------------------------------------------------------------
// The cover.

namespace {

// Maps the player's picture kinds one to one to those of the decoder; the last line serves a value
// outside the enum.
base::image::ImageFormat image_format(player::ImageKind kind) {
  switch (kind) {
  case player::ImageKind::Png:
    return base::image::ImageFormat::Png;
  case player::ImageKind::Jpeg:
    return base::image::ImageFormat::Jpeg;
  case player::ImageKind::WebP:
    return base::image::ImageFormat::WebP;
  case player::ImageKind::Gif:
    return base::image::ImageFormat::Gif;
  case player::ImageKind::Bmp:
    return base::image::ImageFormat::Bmp;
  }
  return base::image::ImageFormat::Png;
}

// A stored picture whose first bytes say nothing may still be named by its tag's MIME type.
std::optional<player::ImageKind> kind_of_mime(std::string mime) {
  // Lowers ASCII letters in the function's own copy, so "image/JPG" matches "image/jpg". The
  // comparison covers the whole string, so a type with anything added to it is not recognised.
  std::transform(mime.begin(), mime.end(), mime.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  if (mime == "image/png") return player::ImageKind::Png;
  if (mime == "image/jpeg" || mime == "image/jpg") return player::ImageKind::Jpeg;
  if (mime == "image/webp") return player::ImageKind::WebP;
  if (mime == "image/gif") return player::ImageKind::Gif;
  if (mime == "image/bmp") return player::ImageKind::Bmp;
  return std::nullopt;
}

} // namespace

// Rebuilds the preview from the cover choice and must be called after each change to it. A new
// picture shows its own bytes, an unchanged cover shows the one stored in the file, and a removed
// cover shows nothing.
void MetadataDialog::refresh_preview() {
  // Cleared first, so that an early return below leaves no picture of the previous choice on
  // screen.
  preview_.reset();
  // Points into cover_change_ or loaded_ and is used just within this call, while neither of them
  // changes.
  const std::vector<std::uint8_t>* bytes = nullptr;
  std::optional<player::ImageKind> kind;
  if (const auto* set = std::get_if<tags::CoverSet>(&cover_change_)) {
    bytes = &set->bytes;
    kind = player::sniff_image_kind(*bytes);
  } else if (std::holds_alternative<tags::CoverKeep>(cover_change_) && loaded_ &&
             loaded_->tags.cover) {
    bytes = &loaded_->tags.cover->data;
    kind = player::sniff_image_kind(*bytes);
    if (!kind) kind = kind_of_mime(loaded_->tags.cover->mime);
  }
  // Bytes that are missing, empty or of unknown kind give no preview. The pane then shows its
  // hint, and its remove button is disabled.
  if (!bytes || bytes->empty() || !kind) return;
  // The image takes a buffer of std::byte and keeps it, so the bytes are copied and the original
  // stays in place for saving.
  std::vector<std::byte> copy(bytes->size());
  std::transform(bytes->begin(), bytes->end(), copy.begin(),
                 [](std::uint8_t b) { return std::byte(b); });
  preview_ = std::make_shared<const ui::EncodedImage>(
      ui::EncodedImage::make(std::move(copy), image_format(*kind)));
}

// Stages bytes that are already in memory, such as a pasted picture. Refused bytes set a notice
// and leave the earlier choice and its preview as they were. A size of exactly kMaxCoverBytes is
// accepted.
void MetadataDialog::set_cover_image(std::vector<std::uint8_t> bytes, Cx& cx) {
  ++pick_generation_;
  if (bytes.size() > player::kMaxCoverBytes) {
    cover_notice_ = CoverNotice::TooLarge;
  } else if (!player::sniff_image_kind(bytes)) {
    cover_notice_ = CoverNotice::Unsupported;
  } else {
    cover_notice_.reset();
    cover_change_ = tags::CoverSet{std::move(bytes)};
    refresh_preview();
  }
  cx.notify();
}

// Reads a picture file and stages it as the new cover. Picked, dropped and pasted files all end
// here, so they share one set of checks and notices.
void MetadataDialog::load_cover_path(std::filesystem::path path, Cx& cx) {
  // Each read remembers its own number. If a first pick gets 5 and a second gets 6, the first one
  // finds 6 when it finishes and stops, even if it is the slower of the two.
  const std::uint64_t generation = ++pick_generation_;
  cx.spawn([path = std::move(path), generation](ui::WeakEntity<MetadataDialog> self,
                                                ui::AsyncApp acx) -> ui::Task<void> {
      // The file is read in the background, so that a slow disk does not hold up the window.
      auto job = acx.background().spawn([path] { return player::read_picked_image(path); });
      auto picked = co_await std::move(job);
      (void)acx.update(self, [&](MetadataDialog& d, Cx& dcx) {
        // A later pick, remove or undo wins over this read.
        if (d.pick_generation_ != generation) return;
        // A failed read changes the notice alone; the cover chosen before it stays staged.
        if (!picked) {
          d.cover_notice_ = picked.error() == player::PickError::TooLarge ? CoverNotice::TooLarge
                            : picked.error() == player::PickError::NotAnImage
                                ? CoverNotice::Unsupported
                                : CoverNotice::ReadFailed;
          dcx.notify();
          return;
        }
        d.cover_notice_.reset();
        d.cover_change_ = tags::CoverSet{std::move(picked->bytes)};
        d.refresh_preview();
        dcx.notify();
      });
    }).detach();
}

// Opens the system's file prompt for one file and hands the path to load_cover_path. The
// generation is first raised there, so a prompt that is cancelled leaves a read already under way
// untouched.
void MetadataDialog::choose_cover(ui::Window&, Cx& cx) {
  cx.spawn([](ui::WeakEntity<MetadataDialog> self, ui::AsyncApp acx) -> ui::Task<void> {
      // Optional, because the task can be made just inside the update, and the update may not run.
      std::optional<ui::Task<ui::PromptedPaths>> prompt;
      (void)acx.update([&](ui::App& app) {
        ui::PathPromptOptions options;
        options.files = true;
        options.directories = false;
        options.multiple = false;
        options.prompt = std::string(i18n::t("metadata.cover.choose"));
        prompt.emplace(ui::prompt_for_paths(app, std::move(options)));
      });
      if (!prompt) co_return;
      ui::PromptedPaths answer = co_await std::move(*prompt);
      // Tests the layers from the outside in before the first path is taken: no answer, an answer
      // without paths, and an empty list.
      if (!answer || !*answer || (*answer)->empty()) co_return;
      (void)acx.update(
          self, [&](MetadataDialog& d, Cx& dcx) { d.load_cover_path((*answer)->front(), dcx); });
    }).detach();
}

void MetadataDialog::paste_cover(Cx& cx) {
  if (!editor_) return;
  // Taken before the clipboard is read, so that a choice made during the wait can be told apart
  // from this paste.
  const std::uint64_t generation = ++pick_generation_;
  cx.spawn([generation](ui::WeakEntity<MetadataDialog> self, ui::AsyncApp acx) -> ui::Task<void> {
      std::optional<ui::Task<ui::ClipboardContents>> reading;
      (void)acx.update([&](ui::App& app) { reading.emplace(ui::read_clipboard(app)); });
      if (!reading) co_return;
      ui::ClipboardContents contents = co_await std::move(*reading);
      (void)acx.update(self, [&](MetadataDialog& d, Cx& dcx) {
        // A pick, remove or undo made while the clipboard was read wins over it.
        if (d.pick_generation_ != generation || !d.editor_) return;
        // The first entry that holds a picture or a file list decides, and the rest are ignored.
        // With neither, the cover stays as it is and no notice appears.
        for (ui::ClipboardEntry& entry : contents.entries) {
          if (auto* image = std::get_if<ui::ClipboardImage>(&entry.value)) {
            std::vector<std::uint8_t> bytes(image->bytes.size());
            std::memcpy(bytes.data(), image->bytes.data(), bytes.size());
            // Raises the generation once more and applies the checks of size and kind, which the
            // clipboard's bytes have not passed yet.
            d.set_cover_image(std::move(bytes), dcx);
            return;
          }
          if (auto* files = std::get_if<std::vector<std::filesystem::path>>(&entry.value);
              files && !files->empty()) {
            // Of several copied files the first one is taken.
            d.load_cover_path(files->front(), dcx);
            return;
          }
          // Text is not a picture, not even the text of a path.
        }
      });
    }).detach();
}

void MetadataDialog::set_cover_hovered(bool hovered, Cx& cx) {
  // Without a change there is nothing to draw. The flag does more than colour the border: the
  // paste shortcut acts on the cover just while it is set.
  if (cover_hovered_ == hovered) return;
  cover_hovered_ = hovered;
  cx.notify();
}

// Stages the removal; the file itself is not touched until save() runs. Raising the generation
// keeps a read still under way from bringing a picture back.
void MetadataDialog::remove_cover(Cx& cx) {
  ++pick_generation_;
  cover_change_ = tags::CoverRemove{};
  cover_notice_.reset();
  refresh_preview();
  cx.notify();
}

// Returns to the state after loading, in which the file's cover is kept and shown again. It takes
// back a new picture as well as a removal.
void MetadataDialog::undo_cover(Cx& cx) {
  ++pick_generation_;
  cover_change_ = tags::CoverKeep{};
  cover_notice_.reset();
  refresh_preview();
  cx.notify();
}

// ---------------------------------------------------------------------------------------
// Saving.

void MetadataDialog::save(ui::Window& window, Cx& cx) {
  // Checked here as well as by the button's state, since the button covers just part of these
  // conditions. A second save during the first would send the changes twice.
  if (!std::holds_alternative<LoadedState>(load_state_) || saving_ || name_error_ || !loaded_ ||
      !editor_) {
    return;
  }
  const ui::App& app = cx.app();
  // Takes the whole form, not just the edited fields. A field left blank goes out as an empty
  // string and not as an absent value.
  tags::TagChanges changes;
  for (const auto& [member, field] : editor_->fields)
    fields::slot(changes, member) = field_text(field, app);
  changes.comment = editor_->comment_field.read(app).text(app).str();
  changes.compilation = compilation_;
  changes.cover = cover_change_;

  const std::string candidate =
      std::string(tembro_core::text::trim(field_text(editor_->file_name_field, app))) +
      editor_->extension;
  std::optional<std::string> rename;
  // A rename is requested just when the name differs. "01 Intro " with ".flac" joined after
  // trimming equals "01 Intro.flac", so the added blank moves no file.
  if (candidate != editor_->loaded_name) rename = candidate;

  std::optional<mops::GroupEdit> group_edit;
  // For the other songs just the shared values are considered: album, album artist, year, genre
  // and cover. Titles, track numbers and the remaining fields belong to the single song and are
  // not passed on.
  if (apply_to_group_ && group_ && group_->count >= 2) {
    mops::GroupEdit edit;
    edit.group = group_->key;
    // Compared with the edited song's loaded value, so a field the person left alone stays absent
    // from the edit. If just the year changed from 1999 to 2001, the edit carries the year and
    // nothing else from these four.
    edit.album = fields::changed_value(loaded_->tags.album, changes.album);
    edit.album_artist = fields::changed_value(loaded_->tags.album_artist, changes.album_artist);
    edit.year = fields::changed_value(loaded_->tags.year, changes.year);
    edit.genre = fields::changed_value(loaded_->tags.genre, changes.genre);
    edit.cover = cover_change_;
    edit.mode = tags::kMergeReplace;
    // An edit that changes nothing would still rewrite every file of the album.
    const bool nothing = !edit.album && !edit.album_artist && !edit.year && !edit.genre &&
                         !edit.compilation && std::holds_alternative<tags::CoverKeep>(edit.cover);
    if (!nothing) group_edit = std::move(edit);
  }

  // Blocks a second save, cancelling and closing on a song change until apply_save_outcome clears
  // it.
  saving_ = true;
  // The results of an earlier try go away now, so that the form does not show them beside the
  // running save.
  save_error_.reset();
  save_error_field_.reset();
  group_report_.reset();
  window_ = window.handle();
  // The song's changes and its rename travel in one request, and the task below waits for the
  // reply.
  auto reply = ops_->submit_save(dialogs::text_dialog::song_key(song_), std::move(changes),
                                 tags::kMergeReplace, std::move(rename));
  // The task owns a copy of the operations and the group edit, so it can start the group save
  // without asking the dialog, which it holds weakly. If the dialog is gone at the end, the
  // outcome is not shown, but the requests have been made.
  cx.spawn([reply = std::move(reply), ops = *ops_, group_edit = std::move(group_edit)](
               ui::WeakEntity<MetadataDialog> self, ui::AsyncApp acx) mutable -> ui::Task<void> {
      auto answer = co_await ui::recv(std::move(reply));
      mops::MetadataResult<mops::SaveOutcome> saved = flatten<mops::SaveOutcome>(std::move(answer));
      // Stays empty when no group save was made, which differs from a group save that failed.
      std::optional<mops::MetadataResult<mops::GroupOutcome>> group;
      // The group follows only a song save that succeeded.
      if (saved && group_edit) {
        auto group_reply = ops.submit_group(std::move(*group_edit));
        auto group_answer = co_await ui::recv(std::move(group_reply));
        group.emplace(flatten<mops::GroupOutcome>(std::move(group_answer)));
      }
      (void)acx.update(self, [&](MetadataDialog& d, Cx& dcx) {
        (void)d.window_.update(dcx.app(), [&](ui::Window& w, ui::App&) {
          d.apply_save_outcome(std::move(saved), std::move(group), w, dcx);
        });
      });
    }).detach();
  cx.notify();
}

// Sorts a finished save into three cases. If the song failed, the dialog stays open with the
// error. If the song was saved but the group needs attention, it stays open with a report.
// Otherwise it closes. In the cases where the song's file was written, the owner is told so and
// the player refreshes.
void MetadataDialog::apply_save_outcome(
    mops::MetadataResult<mops::SaveOutcome> saved,
    std::optional<mops::MetadataResult<mops::GroupOutcome>> group, ui::Window& window, Cx& cx) {
  // Cleared before any branch, so that the form can be used again after a failure too.
  saving_ = false;
  if (!saved) {
    TEMBRO_LOG_ERROR(kLogTarget, "saving the tags of {} failed: {}",
                     loaded_ ? path_text(loaded_->path) : std::string("a song"),
                     saved.error().message());
    save_error_ = error_text(saved.error());
    // Set just for a value that was refused before writing; the render then repeats the message
    // under that field.
    save_error_field_ = refused_field(saved.error());
    // The report sits under the fields, often below the visible part of the list.
    report_scroll_.scroll_to_item(1);
    const mops::MetadataErrorKind kind = saved.error().kind();
    // The save as a whole failed, but not before the tags were written. Other failures skip this
    // block and leave the views alone.
    if (kind == mops::MetadataErrorKind::RenameFailed ||
        kind == mops::MetadataErrorKind::LibraryNotUpdated) {
      // The file holds the new tags: the views must read it again.
      written_ = true;
      refresh_player(cx.app());
      cx.emit(DialogEvent::Saved);
    }
    cx.notify();
    return;
  }
  // Also changes the label of the cancel button to "close", since leaving the dialog no longer
  // discards what was written.
  written_ = true;
  refresh_player(cx.app());
  bool keep_open = false;
  if (group) {
    // The request for the group failed as a whole, so there is an error in place of a list of
    // songs.
    if (!*group) {
      TEMBRO_LOG_ERROR(kLogTarget, "saving the group of {} failed: {}",
                       loaded_ ? path_text(loaded_->path) : std::string("a song"),
                       group->error().message());
      save_error_ = error_text(group->error());
      save_error_field_ = refused_field(group->error());
      keep_open = true;
    } else {
      // The report gets the edited song's id, so that its summary counts the other songs alone.
      group_report_ = bulk_report(**group, song_.library_id());
      keep_open = needs_attention(**group);
    }
    if (keep_open) report_scroll_.scroll_to_item(1);
  }
  // Sent even when the group went wrong, because the edited song itself was saved.
  cx.emit(DialogEvent::Saved);
  // Closes just when nothing is left to read. The closed event follows from the next render.
  if (!keep_open && dialog_->is_open()) dialog_->on_close(window, cx.app());
  cx.notify();
}

// ---------------------------------------------------------------------------------------
// The render.

namespace {

// The icon keeps its width and sits at the top, while the text takes the rest of the row, so a
// long message wraps beside the icon and not under it.
ui::Div notice(std::string text, ui::Hsla color) {
  return std::move(
      ui::div()
          .flex_row()
          .gap(ui::rems(0.5f))
          .items_start()
          .child(ui::div().flex_none().child(
              kelvane::icon::icon(kelvane::icon::IconName::Warning, ui::px(14), color)))
          .child(ui::div()
                     .flex_1()
                     .text_size(ui::rems(0.875f))
                     .text_color(color)
                     .child(std::move(text))));
}

} // namespace

// Draws the picture box, a status line and the buttons. The box accepts a click, a dropped file
// and, while the pointer is over it, the paste shortcut handled in render().
ui::AnyElement MetadataDialog::render_cover(ui::Window&, Cx& cx) {
  const kelvane::theme::ThemeColors& colors = kelvane::theme::Theme::global(cx.app()).colors;
  ui::WeakEntity<MetadataDialog> self = cx.weak_entity();
  // Makes a click handler out of a method that needs no window. The handler holds the dialog
  // weakly, so it can outlive it without keeping it alive.
  auto click = [self](void (MetadataDialog::*handler)(Cx&)) {
    return [self, handler](const ui::ClickEvent&, ui::Window&, ui::App& app) {
      (void)self.update(app, [&](MetadataDialog& d, Cx& dcx) { (d.*handler)(dcx); });
    };
  };
  // The border keeps its width and changes just its colour, so the picture does not shift when the
  // pointer enters.
  ui::Div box =
      ui::div()
          .id("metadata-cover")
          .size(ui::px(200))
          .flex_none()
          .rounded(ui::rems(0.5f))
          .border(2)
          .border_color(cover_hovered_ ? colors.primary : ui::transparent_black())
          .bg(colors.surface_variant)
          .overflow_hidden()
          .cursor_pointer()
          .center()
          .drag_over_paths(ui::style().bg(colors.primary).border_color(colors.primary))
          .on_hover([self](bool hovered, ui::Window&, ui::App& app) {
            (void)self.update(
                app, [&](MetadataDialog& d, Cx& dcx) { d.set_cover_hovered(hovered, dcx); });
          })
          .on_click([self](const ui::ClickEvent&, ui::Window& w, ui::App& app) {
            (void)self.update(app, [&](MetadataDialog& d, Cx& dcx) { d.choose_cover(w, dcx); });
          })
          .on_drop_paths([self](const ui::ExternalPaths& dropped, ui::Window&, ui::App& app) {
            // The first path is taken below, which needs a list that is not empty.
            if (dropped.paths.empty()) return;
            (void)self.update(app, [&](MetadataDialog& d, Cx& dcx) {
              d.load_cover_path(dropped.paths.front(), dcx);
            });
          });
  if (preview_) {
    box.child(ui::img(ui::ImageSource(preview_)).size_full().rounded(ui::px(6)));
  } else {
    box.child(ui::div()
                  .flex_col()
                  .items_center()
                  .justify_center()
                  .gap(ui::rems(0.5f))
                  .p_x(ui::rems(0.75f))
                  .text_color(colors.on_surface_variant)
                  .child(kelvane::icon::icon(kelvane::icon::AssetPath{"tembro/album.svg"},
                                             ui::px(64), colors.neutral_500.opacity(0.9f)))
                  .child(ui::div()
                             .text_center()
                             .text_size(ui::rems(0.875f))
                             .child(std::string(i18n::t("metadata.cover.hint")))));
  }
  std::optional<std::string> status;
  ui::Hsla status_color = colors.on_surface_variant;
  // A notice goes before the staged change. After a new picture was staged and a second pick
  // failed, the line tells of the failure, though the first picture is still the one to be saved.
  if (cover_notice_) {
    status_color = colors.error;
    status = std::string(
        i18n::t(*cover_notice_ == CoverNotice::TooLarge      ? "metadata.cover.too_large"
                : *cover_notice_ == CoverNotice::Unsupported ? "metadata.cover.unsupported"
                                                             : "metadata.cover.read_failed"));
  } else if (std::holds_alternative<tags::CoverSet>(cover_change_)) {
    status = std::string(i18n::t("metadata.cover.pending"));
  } else if (std::holds_alternative<tags::CoverRemove>(cover_change_)) {
    status = std::string(i18n::t("metadata.cover.removed"));
  }
  ui::Div pane = ui::div().w(ui::px(200)).flex_col().gap(ui::rems(0.5f)).child(std::move(box));
  // Room for two lines whether or not there is something to say, so that the buttons
  // below never move under the pointer when a status appears.
  ui::Div status_line = ui::div()
                            .id("metadata-cover-status")
                            .min_h(ui::px(40))
                            .flex_row()
                            .items_start()
                            .gap(ui::rems(0.25f))
                            .text_size(ui::rems(0.875f))
                            .line_height(ui::px(20))
                            .text_color(status_color);
  if (status) {
    // Just a failure gets the warning icon; a pending or removed cover is plain information.
    if (cover_notice_) {
      status_line.child(ui::div().flex_none().p_t(ui::px(3)).child(kelvane::icon::icon(
          kelvane::icon::IconName::Warning, ui::px(14), colors.error)));
    }
    status_line.child(ui::div().flex_1().min_w(ui::px(0)).child(*status));
  }
  pane.child(std::move(status_line));
  ui::Div buttons = ui::div().flex_row().flex_wrap().gap(ui::rems(0.5f));
  buttons.child(kelvane::button::Button("metadata-cover-choose", i18n::t("metadata.cover.choose"))
                    .kind(kelvane::button::ButtonKind::Outlined)
                    .disabled(saving_)
                    .on_click([self](const ui::ClickEvent&, ui::Window& w, ui::App& app) {
                      (void)self.update(
                          app, [&](MetadataDialog& d, Cx& dcx) { d.choose_cover(w, dcx); });
                    }));
  // Either remove or undo is offered, not both. An unchanged cover can be removed, and a staged
  // change, which may itself be a removal, can be undone.
  if (std::holds_alternative<tags::CoverKeep>(cover_change_)) {
    // Disabled, not hidden, without a picture: the row keeps its shape.
    buttons.child(kelvane::button::Button("metadata-cover-remove", i18n::t("metadata.cover.remove"))
                      .disabled(saving_ || !preview_)
                      .on_click(click(&MetadataDialog::remove_cover)));
  } else {
    buttons.child(kelvane::button::Button("metadata-cover-undo", i18n::t("metadata.cover.undo"))
                      .disabled(saving_)
                      .on_click(click(&MetadataDialog::undo_cover)));
  }
  pane.child(std::move(buttons));
  return ui::into_any_element(std::move(pane));
}

ui::AnyElement MetadataDialog::render(ui::Window& window, Cx& cx) {
  // Escape, a press outside and the buttons can all close the dialog, and this one place reports
  // it. The flag makes the event go out once although render may run again, and deferring it keeps
  // the owner's reaction out of the middle of drawing.
  if (!dialog_->is_open() && !close_reported_) {
    close_reported_ = true;
    cx.defer([](MetadataDialog&, Cx& dcx) { dcx.emit(DialogEvent::Closed); });
  }
  const kelvane::theme::ThemeColors& colors = kelvane::theme::Theme::global(cx.app()).colors;
  const ui::Hsla muted = colors.on_surface_variant;
  ui::WeakEntity<MetadataDialog> self = cx.weak_entity();
  const bool loaded = std::holds_alternative<LoadedState>(load_state_);

  ui::Div content = ui::div().flex_col().gap(ui::rems(1));
  // Kept apart from the content, because it has to become a separate child of the scroll area
  // further down.
  std::optional<ui::Div> report_box;
  // The first two states show a text alone. The form is drawn from editor_, which on_loaded fills
  // in before it sets the loaded state.
  if (std::holds_alternative<LoadingState>(load_state_)) {
    content.child(ui::div()
                      .p_y(ui::rems(2))
                      .text_color(muted)
                      .child(std::string(i18n::t("metadata.loading"))));
  } else if (const auto* failed = std::get_if<FailedState>(&load_state_)) {
    content.child(notice(fmt::format("{}: {}", i18n::t("metadata.load_failed"), failed->message),
                         colors.error));
  } else if (editor_) {
    ui::Div name_row = ui::div().flex_row().gap(ui::rems(0.5f)).items_end();
    name_row.child(ui::div().flex_1().child(editor_->file_name_field));
    // The extension stands beside the field as fixed text, so it can be seen but not edited. A
    // file without one gets no empty box.
    if (!editor_->extension.empty()) {
      name_row.child(ui::div()
                         .h(ui::px(32))
                         .p_x(ui::rems(0.75f))
                         .flex_row()
                         .items_center()
                         .rounded(ui::rems(0.375f))
                         .bg(colors.surface_variant)
                         .text_color(muted)
                         .child(editor_->extension));
    }
    ui::Div name_block = ui::div().flex_col().gap(ui::rems(0.25f)).child(std::move(name_row));
    if (name_error_) name_block.child(notice(*name_error_, colors.error));
    content.child(std::move(name_block));

    // Finds a field by its tag and not by its position, so the layout below may use any order.
    // on_loaded creates an entity for each TagField; a missing one would break that rule, and the
    // program stops.
    auto entity_of = [&](TagField member) -> const ui::Entity<TextField>& {
      for (const auto& [m, f] : editor_->fields) {
        if (m == member) return f;
      }
      TEMBRO_LOG_ERROR(kLogTarget, "every field has an entity");
      std::abort();
    };
    // A field a failed save refused carries the report's text under it as well.
    auto with_refusal = [&](std::string_view key, auto field) {
      ui::Div block = ui::div().w_full().flex_col().gap(ui::rems(0.25f)).child(std::move(field));
      // Both must be set: the error for its text and the field's key for its place. Editing the
      // field clears the key, so the text disappears here while the report still shows it.
      if (save_error_ && save_error_field_ == key) {
        block.child(
            std::move(notice(*save_error_, colors.error).id(fmt::format("metadata-{}-refused", key))));
      }
      return block;
    };
    auto field_of = [&](TagField member) {
      return with_refusal(fields::key(member), entity_of(member));
    };
    ui::Div column = ui::div().flex_col().gap(ui::rems(0.75f));
    for (TagField member :
         {TagField::Title, TagField::Artist, TagField::Album, TagField::AlbumArtist}) {
      column.child(field_of(member));
    }
    // Each pair shares a row in two equal halves. With the four full rows above and the grouping
    // below, this makes 4 + 10 + 1 = 15 fields, the length of kKeys. A field missing from these
    // lists would still be saved but could not be seen.
    const std::pair<TagField, TagField> pairs[] = {{TagField::TrackNo, TagField::TrackTotal},
                                                   {TagField::DiscNo, TagField::DiscTotal},
                                                   {TagField::Year, TagField::Genre},
                                                   {TagField::Composer, TagField::Publisher},
                                                   {TagField::Copyright, TagField::Bpm}};
    for (const auto& [a, b] : pairs) {
      column.child(ui::div()
                       .flex_row()
                       .gap(ui::rems(0.75f))
                       .child(ui::div().flex_1().child(field_of(a)))
                       .child(ui::div().flex_1().child(field_of(b))));
    }
    column.child(field_of(TagField::Grouping));
    column.child(with_refusal("comment", editor_->comment_field));
    content.child(std::move(column));

    // For a single song the box would have no effect, so it is not offered.
    if (group_ && group_->count >= 2) {
      content.child(
          ui::div()
              .flex_col()
              .gap(ui::rems(0.25f))
              .child(kelvane::checkbox::Checkbox("metadata-apply-group")
                         .label(i18n::t_with("metadata.group.apply",
                                             {{"count", std::to_string(group_->count)}}))
                         .state(apply_to_group_ ? kelvane::checkbox::CheckState::Checked
                                                : kelvane::checkbox::CheckState::Unchecked)
                         .disabled(saving_)
                         .on_change([self](kelvane::checkbox::CheckState state, ui::Window&,
                                           ui::App& app) {
                           (void)self.update(app, [&](MetadataDialog& d, Cx& dcx) {
                             // Anything but a full check counts as off, and the setter tests the
                             // group's size again.
                             d.set_apply_to_group(state == kelvane::checkbox::CheckState::Checked,
                                                  dcx);
                           });
                         }))
              .child(ui::div()
                         .text_size(ui::rems(0.875f))
                         .text_color(muted)
                         .child(std::string(i18n::t("metadata.group.hint")))));
    }
    // save() clears both, and a finished save sets at most one of them: an error, or a report on
    // the group.
    if (save_error_ || group_report_) {
      ui::Div report = ui::div()
                           .id("metadata-report")
                           .flex_col()
                           .gap(ui::rems(0.25f))
                           .p_y(ui::rems(0.75f))
                           .p_x(ui::rems(0.5f))
                           .rounded(ui::rems(0.375f))
                           .bg(colors.surface_variant);
      if (save_error_) report.child(notice(*save_error_, colors.error));
      if (group_report_) {
        report.child(ui::div().text_color(colors.on_surface).child(group_report_->summary));
        for (const std::string& line : group_report_->lines)
          report.child(notice(line, colors.warning));
      }
      report_box = std::move(report);
    }
  }

  // The minimum height of zero lets the row become smaller than its content, so that the fields
  // scroll instead of stretching the dialog.
  ui::Div body = ui::div().id("metadata-body").flex_row().flex_shrink().min_h(ui::px(0));
  // The cover pane appears with the loaded form, since its buttons act on the song's loaded data.
  if (loaded)
    body.child(
        ui::div().flex_none().p_y(ui::px(16)).p_l(ui::px(24)).child(render_cover(window, cx)));
  // A column, so that the fields take the area's width and not just their text's. The
  // report is the area's second child, so that a save's outcome can scroll it into view.
  kelvane::scroll::ScrollArea scroll = kelvane::scroll::ScrollArea("metadata-scroll")
                                           .flex_1()
                                           .min_w(ui::px(0))
                                           .scroll_handle(report_scroll_)
                                           .child(ui::div()
                                                      .w_full()
                                                      .flex_col()
                                                      .p_y(ui::px(16))
                                                      .p_x(ui::px(24))
                                                      .child(std::move(content)));
  // The outcome scrolls to item 1, counted from zero, which is this second child. Another child
  // placed between the two would make it stop at the wrong place.
  if (report_box) {
    body.child(std::move(scroll).child(
        ui::div().w_full().flex_col().p_b(ui::px(16)).p_x(ui::px(24)).child(std::move(*report_box))));
  } else {
    body.child(std::move(scroll));
  }
  // Before the focused field: its own paste would otherwise take the chord first.
  body.capture_key_down([self](const ui::KeyDownEvent& event, ui::Window&, ui::App& app) {
    const ui::Keystroke& key = event.keystroke;
    // Control with V, but not together with Shift.
    if (key.key != "v" || !key.modifiers.control || key.modifiers.shift) return;
    // Only over the cover: elsewhere the chord is the focused field's paste. Over it, the
    // chord is the cover's, whatever the clipboard turns out to hold.
    bool pasting = false;
    (void)self.update(app, [&](MetadataDialog& d, Cx& dcx) {
      // Without the pointer on the cover, or without a form, the flag stays false and the key goes
      // on to the focused field.
      if (!d.cover_hovered_ || !d.editor_) return;
      pasting = true;
      d.paste_cover(dcx);
    });
    if (pasting) app.stop_propagation();
  });

  // The counterpart of the click helper in render_cover, for methods that also take the window.
  auto on = [self](void (MetadataDialog::*handler)(ui::Window&, Cx&)) {
    return [self, handler](const ui::ClickEvent&, ui::Window& w, ui::App& app) {
      (void)self.update(app, [&](MetadataDialog& d, Cx& dcx) { (d.*handler)(w, dcx); });
    };
  };
  // Escape and a press outside are switched off during a save, for the same reason that cancel()
  // refuses. The save button stays disabled while the file name has an error or the tags are not
  // loaded.
  return std::move(kelvane::overlay::dialog::Dialog("metadata-dialog", dialog_)
                       .title(i18n::t("metadata.title"))
                       .width(900)
                       .height_ratio(0.75f)
                       .close_on_escape(!saving_)
                       .close_on_outside_press(!saving_)
                       .flush_body(true)
                       .child(std::move(body))
                       .action(kelvane::button::Button("metadata-cancel",
                                                       written_ ? i18n::t("common.close")
                                                                : i18n::t("metadata.cancel"))
                                   .kind(kelvane::button::ButtonKind::Text)
                                   .disabled(saving_)
                                   .on_click(on(&MetadataDialog::cancel)))
                       .action(kelvane::button::Button("metadata-save",
                                                       saving_ ? i18n::t("metadata.saving")
                                                               : i18n::t("metadata.save"))
                                   .kind(kelvane::button::ButtonKind::Filled)
                                   .loading(saving_)
                                   .disabled(name_error_.has_value() || !loaded)
                                   .on_click(on(&MetadataDialog::save))))
      .render(window, cx.app());
}

} // namespace tembro::views::dialogs::metadata
