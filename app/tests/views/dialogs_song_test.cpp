// The dialogs that edit a song through the metadata worker (the tag editor, the lyrics
// and timeline dialog) and the playlist dialog, over a real library and real files.
#include <tembro/views/dialogs/metadata.hpp>
#include <tembro/views/dialogs/playlist.hpp>
#include <tembro/views/dialogs/text_dialog.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kelvane/init.hpp>
#include <kelvane/theme/theme.hpp>
#include <kelvane/toast/queue.hpp>
#include <player_fixture.hpp>
#include <tembro/library_ctl/library_ctl.hpp>
#include <tembro/player/player_event.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <tembro_core/testing/log_capture.hpp>
#include <tembro_library/store/categories.hpp>
#include <tembro_library/tags/reader.hpp>
#include <tembro_library/tags/text_rules.hpp>
#include <tembro_library/tags/writer.hpp>
#include <ui/clipboard.hpp>
#include <ui/ui.hpp>

namespace tembro::views {
namespace {

namespace fs = std::filesystem;
namespace i18n = tembro_core::i18n;
namespace mops = tembro_library::metadata_ops;
using dialogs::metadata::MetadataDialog;
using kelvane::field::input::TextField;
using player::test::kPatience;
using tembro_core::queue::SongRef;

struct Host {
  std::vector<ui::AnyView> dialogs;
  ui::Div render(ui::Window&, ui::Context<Host>&) {
    ui::Div root = ui::div().size_full();
    for (const ui::AnyView& d : dialogs)
      root.child(d);
    return root;
  }
};

class SongDialogsTest : public player::test::PlayerFixture {
 protected:
  void SetUp() override {
    kelvane::init(app());
    start();
    window_.emplace(test_app().open_window<Host>({1000, 800}, [](ui::Window&, ui::App& cx) {
      return cx.new_entity<Host>([](ui::Context<Host>&) { return Host{}; });
    }));
    auto started = mops::MetadataOps::start(*library_, dir_ / "covers");
    ASSERT_TRUE(started);
    ops_.emplace(std::move(*started));
  }
  void TearDown() override {
    window_->update([](Host& h, ui::Window&, ui::Context<Host>&) { h.dialogs.clear(); });
    test_app().run_until_parked();
  }

  // A FLAC copy of its own in the test folder, in the library with an album.
  player::test::LibrarySong song_file(const std::string& name, const std::string& album) {
    const fs::path file = dir_ / (name + ".flac");
    fs::copy_file(player::test::shared_tone(name, 0.5), file, fs::copy_options::overwrite_existing);
    tembro_library::store::ScannedSong row;
    row.title = name;
    row.album = album;
    row.artist = "Someone";
    return add_song(file, row);
  }
  template <class F> decltype(auto) in_window(F f) {
    return window_->update(
        [&](Host& h, ui::Window& w, ui::Context<Host>& cx) { return f(h, w, cx.app()); });
  }
  void show(ui::AnyView view) {
    in_window([&](Host& h, ui::Window&, ui::App&) { h.dialogs.push_back(view); });
  }
  template <class D, class F> decltype(auto) on(const ui::Entity<D>& dialog, F f) {
    return in_window([&](Host&, ui::Window& w, ui::App& a) {
      return dialog.update(a, [&](D& d, typename D::Cx& dcx) { return f(d, w, dcx); });
    });
  }
  void set_text(const ui::Entity<TextField>& field, std::string_view text) {
    in_window([&](Host&, ui::Window& w, ui::App& a) {
      field.update(a,
                   [&](TextField& f, ui::Context<TextField>& fcx) { f.set_value(text, w, fcx); });
    });
  }
  tembro_library::tags::TagRecord tags_of(const fs::path& file) {
    auto read = tembro_library::tags::read_tags(file);
    EXPECT_TRUE(read) << (read ? "" : read.error().message());
    return read ? *read : tembro_library::tags::TagRecord{};
  }

  std::optional<ui::test::TestWindow<Host>> window_;
  std::optional<mops::MetadataOps> ops_;
};

// ---- The tag editor.

struct DialogEventLog {
  std::vector<dialogs::DialogEvent> events;
};

// What a group save sends for a field: the trimmed edit, or nothing when it is the loaded
// text once both are trimmed (an absent value reads as empty).
TEST(MetadataChangedValue, SendsOnlyARealChange) {
  using dialogs::metadata::fields::changed_value;
  struct Case {
    std::optional<std::string> loaded, edited, expected;
  };
  const std::string long_name = "A long album artist name past any short-string buffer";
  const Case cases[] = {
      {"Mara Quill", "the trio", "the trio"},
      {"Mara Quill", "  Mara Quill ", std::nullopt},
      {long_name, long_name + " ", std::nullopt},
      {long_name, "Ada", "Ada"},
      {std::nullopt, "", std::nullopt},
      {std::nullopt, " Ada", "Ada"},
      {"Ada", std::nullopt, ""},
      {"Ada", "   ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loaded.value_or("(none)") + " -> " + c.edited.value_or("(none)"));
    EXPECT_EQ(changed_value(c.loaded, c.edited), c.expected);
  }
}

TEST_F(SongDialogsTest, EditorSavesEveryFieldAndRenamesThenReportsAndCloses) {
  const auto song = song_file("edit-me", "First");
  auto editor = MetadataDialog::create(*ops_, song.ref(), std::nullopt, window_->window(), app());
  show(editor);
  auto log = std::make_shared<DialogEventLog>();
  ui::Subscription events = MetadataDialog::subscribe(
      editor, [log](dialogs::DialogEvent e, ui::App&) { log->events.push_back(e); }, app());
  ASSERT_TRUE(wait([&] { return editor.read(app()).editor().has_value(); }));

  const dialogs::metadata::EditorFields& fields = *editor.read(app()).editor();
  EXPECT_EQ(fields.extension, ".flac");
  // The fields fill the dialog's width beside the cover, not just their text's.
  test_app().run_until_parked();
  EXPECT_GE(window_->bounds_of("metadata-title").size.width, 500.0f);
  auto field = [&](dialogs::metadata::fields::TagField member) {
    for (const auto& [m, f] : editor.read(app()).editor()->fields) {
      if (m == member) return f;
    }
    throw std::logic_error("no field");
  };
  set_text(field(dialogs::metadata::fields::TagField::Title), "New title");
  set_text(field(dialogs::metadata::fields::TagField::Artist), "New artist");
  set_text(field(dialogs::metadata::fields::TagField::Year), "1999");
  // A typed audio extension is dropped from the name.
  on(editor, [](MetadataDialog& d, ui::Window& w, MetadataDialog::Cx& cx) {
    d.editor()->file_name_field.update(cx.app(), [&](TextField& f, ui::Context<TextField>& fcx) {
      f.set_value("renamed.FLAC", w, fcx);
    });
    d.on_filename_changed("renamed.FLAC", w, cx);
  });
  EXPECT_EQ(editor.read(app()).editor()->file_name_field.read(app()).text(app()).str(), "renamed");
  EXPECT_FALSE(editor.read(app()).name_error());
  EXPECT_TRUE(editor.read(app()).has_unsaved_edits(app()));

  on(editor, [](MetadataDialog& d, ui::Window& w, MetadataDialog::Cx& cx) { d.save(w, cx); });
  ASSERT_TRUE(wait([&] { return !editor.read(app()).saving() && !editor.read(app()).is_open(); }));
  const fs::path renamed = dir_ / "renamed.flac";
  ASSERT_TRUE(fs::exists(renamed));
  EXPECT_FALSE(fs::exists(song.path));
  const auto tags = tags_of(renamed);
  EXPECT_EQ(tags.title, std::optional<std::string>("New title"));
  EXPECT_EQ(tags.artist, std::optional<std::string>("New artist"));
  EXPECT_EQ(tags.year, std::optional<std::string>("1999"));
  test_app().run_until_parked();
  EXPECT_EQ(log->events, (std::vector<dialogs::DialogEvent>{dialogs::DialogEvent::Saved,
                                                            dialogs::DialogEvent::Closed}));
}

TEST_F(SongDialogsTest, NameErrorsBlockSavingAndASongChangeKeepsTypedEdits) {
  const auto song = song_file("keep-me", "Second");
  auto editor = MetadataDialog::create(*ops_, song.ref(), std::nullopt, window_->window(), app());
  show(editor);
  ASSERT_TRUE(wait([&] { return editor.read(app()).editor().has_value(); }));
  const std::pair<const char*, std::string> names[] = {
      {"   ", std::string(i18n::t("metadata.name_error.empty"))},
      {"a/b", std::string(i18n::t("metadata.name_error.not_single_segment"))},
      {"a?b", i18n::t_with("metadata.name_error.forbidden_char", {{"ch", "?"}})}};
  for (const auto& [name, text] : names) {
    SCOPED_TRACE(name);
    on(editor, [&](MetadataDialog& d, ui::Window& w, MetadataDialog::Cx& cx) {
      d.editor()->file_name_field.update(
          cx.app(), [&](TextField& f, ui::Context<TextField>& fcx) { f.set_value(name, w, fcx); });
      d.on_filename_changed(name, w, cx);
    });
    EXPECT_EQ(editor.read(app()).name_error(), std::optional<std::string>(text));
    on(editor, [](MetadataDialog& d, ui::Window& w, MetadataDialog::Cx& cx) { d.save(w, cx); });
    EXPECT_FALSE(editor.read(app()).saving());
  }
  // Typed edits survive the song change; an untouched editor closes on it.
  on(editor,
     [](MetadataDialog& d, ui::Window&, MetadataDialog::Cx& cx) { d.close_on_song_change(cx); });
  EXPECT_TRUE(editor.read(app()).is_open());
  auto untouched =
      MetadataDialog::create(*ops_, song.ref(), std::nullopt, window_->window(), app());
  show(untouched);
  ASSERT_TRUE(wait([&] { return untouched.read(app()).editor().has_value(); }));
  on(untouched,
     [](MetadataDialog& d, ui::Window&, MetadataDialog::Cx& cx) { d.close_on_song_change(cx); });
  EXPECT_FALSE(untouched.read(app()).is_open());
}

TEST_F(SongDialogsTest, AGroupSaveReportsTheFilesThatFailedAndLeavesThemAsTheyWere) {
  const auto first = song_file("album-a", "Shared");
  const auto second = song_file("album-b", "Shared");
  const auto broken = song_file("album-c", "Shared");
  const auto locked = song_file("album-d", "Shared");
  // The third file stops being audio after it was indexed: its tags cannot be written.
  const std::vector<unsigned char> junk(4096, 0x5A);
  tembro_audio::test::write_bytes(broken.path, junk);
  // The fourth may not be written: no write bit, which holds even for a process that could
  // override it.
  const std::vector<unsigned char> locked_bytes = tembro_audio::test::read_bytes(locked.path);
  fs::permissions(locked.path,
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  auto row = library_->song(tembro_library::store::SongKey::id(first.id)).recv_timeout(kPatience);
  ASSERT_TRUE(row && *row && **row && (**row)->album_id);
  const dialogs::MetadataGroup group{tembro_library::store::SongListKey::album(*(**row)->album_id),
                                     4};

  auto editor = MetadataDialog::create(*ops_, first.ref(), group, window_->window(), app());
  show(editor);
  ASSERT_TRUE(wait([&] { return editor.read(app()).editor().has_value(); }));
  for (const auto& [member, field] : editor.read(app()).editor()->fields) {
    if (member == dialogs::metadata::fields::TagField::Genre) set_text(field, "  Jazz ");
  }
  on(editor, [](MetadataDialog& d, ui::Window&, MetadataDialog::Cx& cx) {
    d.set_apply_to_group(true, cx);
  });
  on(editor, [](MetadataDialog& d, ui::Window& w, MetadataDialog::Cx& cx) { d.save(w, cx); });
  ASSERT_TRUE(wait([&] { return !editor.read(app()).saving(); }));

  const MetadataDialog& d = editor.read(app());
  ASSERT_TRUE(d.group_report());
  EXPECT_TRUE(d.is_open()); // a failure stays on screen
  EXPECT_EQ(d.group_report()->summary, i18n::t_with("metadata.bulk.done", {{"count", "1"}}));
  // Exactly the two that failed are named, each on a line of its own.
  std::vector<std::string> named;
  for (const std::string& line : d.group_report()->lines) {
    for (const char* name : {"album-a.flac", "album-b.flac", "album-c.flac", "album-d.flac"})
      if (line.find(name) != std::string::npos) named.emplace_back(name);
  }
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, (std::vector<std::string>{"album-c.flac", "album-d.flac"}));
  EXPECT_EQ(tags_of(first.path).genre, std::optional<std::string>("Jazz"));
  EXPECT_EQ(tags_of(second.path).genre, std::optional<std::string>("Jazz"));
  EXPECT_EQ(tembro_audio::test::read_bytes(broken.path), junk);
  EXPECT_EQ(tembro_audio::test::read_bytes(locked.path), locked_bytes);
}

// With the album box ticked but no shared field (album, album artist, year, genre) and no
// cover changed, only the song itself is written: the album's other files keep every byte.
TEST_F(SongDialogsTest, AGroupSaveThatChangesNothingSharedLeavesTheOtherFilesAlone) {
  const auto first = song_file("plain-a", "Quiet");
  const auto second = song_file("plain-b", "Quiet");
  const std::vector<unsigned char> second_bytes = tembro_audio::test::read_bytes(second.path);
  auto row = library_->song(tembro_library::store::SongKey::id(first.id)).recv_timeout(kPatience);
  ASSERT_TRUE(row && *row && **row && (**row)->album_id);
  const dialogs::MetadataGroup group{tembro_library::store::SongListKey::album(*(**row)->album_id),
                                     2};

  auto editor = MetadataDialog::create(*ops_, first.ref(), group, window_->window(), app());
  show(editor);
  ASSERT_TRUE(wait([&] { return editor.read(app()).editor().has_value(); }));
  for (const auto& [member, field] : editor.read(app()).editor()->fields) {
    if (member == dialogs::metadata::fields::TagField::Title) set_text(field, "Only mine");
  }
  on(editor, [](MetadataDialog& d, ui::Window&, MetadataDialog::Cx& cx) {
    d.set_apply_to_group(true, cx);
  });
  on(editor, [](MetadataDialog& d, ui::Window& w, MetadataDialog::Cx& cx) { d.save(w, cx); });
  ASSERT_TRUE(wait([&] { return !editor.read(app()).saving() && !editor.read(app()).is_open(); }));

  EXPECT_FALSE(editor.read(app()).group_report());
  EXPECT_EQ(tags_of(first.path).title, std::optional<std::string>("Only mine"));
  EXPECT_EQ(tembro_audio::test::read_bytes(second.path), second_bytes);
}

// A 1 x 1 PNG, whole: a damaged one would send every decoder down its error path.
const std::vector<std::uint8_t> kPng = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
    0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0B, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9C, 0x63, 0x60, 0x00, 0x02, 0x00, 0x00, 0x05, 0x00, 0x01, 0x7A, 0x5E, 0xAB, 0x3F,
    0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

std::vector<std::byte> as_bytes(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::byte> out(bytes.size());
  std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

// What a paste over the cover takes from the clipboard: the first picture or copied file
// list, whatever comes before it; text, even a path's, is no picture.
TEST_F(SongDialogsTest, PastingOverTheCoverTakesAPictureOrACopiedFile) {
  const auto song = song_file("paste-me", "Pasted");
  const fs::path picture = dir_ / "copied.png";
  tembro_audio::test::write_bytes(picture, std::vector<unsigned char>(kPng.begin(), kPng.end()));
  const fs::path text_file = dir_ / "notes.png";
  tembro_audio::test::write_bytes(text_file, std::vector<unsigned char>(64, 'x'));
  using Entries = std::vector<ui::ClipboardEntry>;
  struct Case {
    const char* name;
    Entries entries;
    bool taken;
    std::optional<dialogs::metadata::CoverNotice> notice;
  };
  const Case cases[] = {
      {"picture after text",
       {{std::string("hello")}, {ui::ClipboardImage{as_bytes(kPng)}}},
       true,
       std::nullopt},
      {"copied file",
       {{std::vector<fs::path>{}}, {std::vector<fs::path>{picture, text_file}}},
       true,
       std::nullopt},
      {"text of a path", {{picture.string()}}, false, std::nullopt},
      {"nothing", {}, false, std::nullopt},
      {"copied non-picture",
       {{std::vector<fs::path>{text_file}}},
       false,
       dialogs::metadata::CoverNotice::Unsupported},
      {"bytes that are no picture",
       {{ui::ClipboardImage{as_bytes(std::vector<std::uint8_t>(32, 7))}}},
       false,
       dialogs::metadata::CoverNotice::Unsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto editor = MetadataDialog::create(*ops_, song.ref(), std::nullopt, window_->window(), app());
    show(editor);
    ASSERT_TRUE(wait([&] { return editor.read(app()).editor().has_value(); }));
    test_app().platform().set_clipboard_contents(ui::ClipboardContents{c.entries});
    on(editor, [](MetadataDialog& d, ui::Window&, MetadataDialog::Cx& cx) { d.paste_cover(cx); });
    ASSERT_TRUE(wait([&] {
      const MetadataDialog& d = editor.read(app());
      return !c.taken && !c.notice ? true
             : c.notice            ? d.cover_notice().has_value()
                        : std::holds_alternative<tembro_library::tags::CoverSet>(d.cover_change());
    }));
    test_app().run_until_parked();
    const MetadataDialog& d = editor.read(app());
    if (c.taken) {
      ASSERT_TRUE(std::holds_alternative<tembro_library::tags::CoverSet>(d.cover_change()));
      EXPECT_EQ(std::get<tembro_library::tags::CoverSet>(d.cover_change()).bytes, kPng);
    } else {
      EXPECT_TRUE(std::holds_alternative<tembro_library::tags::CoverKeep>(d.cover_change()));
    }
    EXPECT_EQ(d.cover_notice(), c.notice);
  }
}

// Ctrl+V pastes into the cover only while the pointer is over it, and never with Shift.
TEST_F(SongDialogsTest, ThePasteChordActsOnlyOverTheCover) {
  const auto song = song_file("chord", "Pasted");
  auto editor = MetadataDialog::create(*ops_, song.ref(), std::nullopt, window_->window(), app());
  show(editor);
  ASSERT_TRUE(wait([&] { return editor.read(app()).editor().has_value(); }));
  test_app().platform().set_clipboard_contents(
      ui::ClipboardContents{{{ui::ClipboardImage{as_bytes(kPng)}}}});
  // The key goes where a person's would: to the focused title field, inside the dialog.
  in_window([&](Host&, ui::Window& w, ui::App& a) {
    for (const auto& [member, field] : editor.read(a).editor()->fields)
      if (member == dialogs::metadata::fields::TagField::Title) TextField::focus(field, w, a);
  });
  auto pending = [&] {
    return std::holds_alternative<tembro_library::tags::CoverSet>(
        editor.read(app()).cover_change());
  };
  window_->simulate_keystrokes("ctrl-v");
  test_app().run_until_parked();
  EXPECT_FALSE(pending()); // not over the cover
  on(editor,
     [](MetadataDialog& d, ui::Window&, MetadataDialog::Cx& cx) { d.set_cover_hovered(true, cx); });
  window_->simulate_keystrokes("ctrl-shift-v");
  test_app().run_until_parked();
  EXPECT_FALSE(pending());
  window_->simulate_keystrokes("ctrl-v");
  ASSERT_TRUE(wait(pending));
}

// The file took the new tags but could not take the new name: the rest of the program
// must still hear that the song changed, and the dialog stays to show why.
TEST_F(SongDialogsTest, ASaveThatWroteTheFileButFailedStillTellsThatTheSongWasSaved) {
  const auto song = song_file("half-done", "Fifth");
  const fs::path taken = dir_ / "taken.flac";
  // The new name is free when it is checked and taken by the time of the rename.
  auto started = mops::MetadataOps::start(
      *library_, dir_ / "covers", [taken](tembro_library::tags::WriteStep step) {
        if (step == tembro_library::tags::WriteStep::Rename)
          tembro_audio::test::write_bytes(taken, std::vector<unsigned char>{1});
        return std::optional<std::error_code>();
      });
  ASSERT_TRUE(started);
  auto editor =
      MetadataDialog::create(*started, song.ref(), std::nullopt, window_->window(), app());
  show(editor);
  auto log = std::make_shared<DialogEventLog>();
  ui::Subscription events = MetadataDialog::subscribe(
      editor, [log](dialogs::DialogEvent e, ui::App&) { log->events.push_back(e); }, app());
  ASSERT_TRUE(wait([&] { return editor.read(app()).editor().has_value(); }));
  for (const auto& [member, field] : editor.read(app()).editor()->fields) {
    if (member == dialogs::metadata::fields::TagField::Title) set_text(field, "Written anyway");
  }
  set_text(editor.read(app()).editor()->file_name_field, "taken");
  on(editor, [](MetadataDialog& d, ui::Window& w, MetadataDialog::Cx& cx) {
    d.on_filename_changed("taken", w, cx);
    d.save(w, cx);
  });
  ASSERT_TRUE(wait([&] { return !editor.read(app()).saving(); }));
  test_app().run_until_parked();

  const MetadataDialog& d = editor.read(app());
  EXPECT_EQ(d.save_error(),
            std::optional<std::string>(i18n::t_with(
                "metadata.error.rename_failed",
                {{"message", std::make_error_code(std::errc::file_exists).message()}})));
  EXPECT_TRUE(d.written());
  EXPECT_TRUE(d.is_open());
  EXPECT_EQ(log->events, (std::vector<dialogs::DialogEvent>{dialogs::DialogEvent::Saved}));
  EXPECT_EQ(tags_of(song.path).title, std::optional<std::string>("Written anyway"));
}

// The save's copy could not be made: the report names the song's file (never the
// temporary copy beside it), the failure is in the log with its cause, and the report,
// below the long field list, is scrolled into view.
TEST_F(SongDialogsTest, AFailedSaveNamesTheSongsFileLogsItAndIsScrolledIntoView) {
  const auto song = song_file("refused", "Sixth");
  const std::error_code denied = std::make_error_code(std::errc::permission_denied);
  auto started = mops::MetadataOps::start(
      *library_, dir_ / "covers", [denied](tembro_library::tags::WriteStep step) {
        return step == tembro_library::tags::WriteStep::Copy ? std::optional(denied)
                                                             : std::optional<std::error_code>();
      });
  ASSERT_TRUE(started);
  auto editor =
      MetadataDialog::create(*started, song.ref(), std::nullopt, window_->window(), app());
  show(editor);
  ASSERT_TRUE(wait([&] { return editor.read(app()).editor().has_value(); }));
  test_app().run_until_parked();
  window_->draw();
  const auto inside = [](const ui::Bounds& inner, const ui::Bounds& outer) {
    return inner.top() >= outer.top() - 0.5f && inner.bottom() <= outer.bottom() + 0.5f;
  };
  const ui::Bounds area = window_->bounds_of("metadata-scroll");
  // The comment area is the last field: below the visible part of the list at this size.
  ASSERT_FALSE(inside(window_->bounds_of("metadata-comment"), area));

  tembro_core::testing::LogCapture log;
  on(editor, [](MetadataDialog& d, ui::Window& w, MetadataDialog::Cx& cx) { d.save(w, cx); });
  ASSERT_TRUE(wait([&] { return !editor.read(app()).saving(); }));
  test_app().run_until_parked();
  window_->draw();

  const std::optional<std::string> shown = editor.read(app()).save_error();
  ASSERT_TRUE(shown);
  EXPECT_EQ(*shown, i18n::t_with("metadata.error.tag_io",
                                 {{"path", dialogs::metadata::path_text(song.path)},
                                  {"message", denied.message()}}));
  EXPECT_EQ(shown->find(".tembro-tmp"), std::string::npos) << *shown;
  const std::vector<std::string> errors = log.messages(tembro_core::logging::Level::Error);
  const bool logged = std::any_of(errors.begin(), errors.end(), [&](const std::string& m) {
    return m.find(song.path.filename().string()) != std::string::npos &&
           m.find(denied.message()) != std::string::npos;
  });
  EXPECT_TRUE(logged) << ::testing::PrintToString(errors);
  EXPECT_TRUE(inside(window_->bounds_of("metadata-report"), area));
}

// A value longer than the file's tags can hold is refused before anything is written: the
// report says so and the refusal shows again under the field it names, until that field
// gets a new value.
TEST_F(SongDialogsTest, AValueTooLongForTheTagsIsShownUnderItsField) {
  const auto song = song_file("too-long", "Eighth");
  auto editor = MetadataDialog::create(*ops_, song.ref(), std::nullopt, window_->window(), app());
  show(editor);
  ASSERT_TRUE(wait([&] { return editor.read(app()).editor().has_value(); }));
  auto field = [&](dialogs::metadata::fields::TagField member) {
    for (const auto& [m, f] : editor.read(app()).editor()->fields) {
      if (m == member) return f;
    }
    throw std::logic_error("no field");
  };
  test_app().run_until_parked();
  window_->draw();
  // The room between the title's box and the next field; the list may scroll.
  const auto room = [&] {
    return window_->bounds_of("metadata-artist").top() -
           window_->bounds_of("metadata-title").bottom();
  };
  const float room_at_rest = room();
  const std::optional<std::string> title_before = tags_of(song.path).title;

  set_text(field(dialogs::metadata::fields::TagField::Title),
           std::string(tembro_library::tags::kMaxLineLength + 1, 'a'));
  on(editor, [](MetadataDialog& d, ui::Window& w, MetadataDialog::Cx& cx) { d.save(w, cx); });
  ASSERT_TRUE(wait([&] { return !editor.read(app()).saving(); }));
  test_app().run_until_parked();
  window_->draw();

  const MetadataDialog& d = editor.read(app());
  const std::string limit = std::to_string(tembro_library::tags::kMaxLineLength);
  const std::string expected = i18n::t_with("metadata.error.tag_too_long",
                                            {{"path", dialogs::metadata::path_text(song.path)},
                                             {"field", i18n::t("metadata.field.title")},
                                             {"length", limit}});
  EXPECT_EQ(d.save_error(), std::optional<std::string>(expected));
  EXPECT_NE(expected.find(limit), std::string::npos) << "the report names the limit";
  EXPECT_EQ(d.save_error_field(), std::optional<std::string>("title"));
  EXPECT_FALSE(d.written());
  EXPECT_EQ(tags_of(song.path).title, title_before);
  // Under the title's box, above the next field, which moved down to make room.
  const ui::Bounds title = window_->bounds_of("metadata-title");
  const ui::Bounds refused = window_->bounds_of("metadata-title-refused");
  const ui::Bounds artist = window_->bounds_of("metadata-artist");
  EXPECT_GE(refused.top(), title.bottom() - 0.5f);
  EXPECT_LE(refused.bottom(), artist.top() + 0.5f);
  EXPECT_GT(refused.size.height, 0.0f);
  EXPECT_GT(room(), room_at_rest + refused.size.height);
  EXPECT_GT(window_->bounds_of("metadata-report").size.height, 0.0f);

  // A new value typed answers it: the line under the field goes, the report stays until
  // the next save.
  in_window([&](Host&, ui::Window& w, ui::App& a) {
    TextField::focus(field(dialogs::metadata::fields::TagField::Title), w, a);
  });
  window_->simulate_input("b");
  test_app().run_until_parked();
  window_->draw();
  EXPECT_EQ(editor.read(app()).save_error_field(), std::nullopt);
  EXPECT_EQ(editor.read(app()).save_error(), std::optional<std::string>(expected));
  EXPECT_NEAR(room(), room_at_rest, 0.5f);
}

// A tag error's texts in both languages: the song's file where the error names the save's
// temporary copy, and the field of a failed read-back by its label in the language.
TEST(MetadataErrorText, NamesTheSongsFileAndTheFieldsLabel) {
  namespace tags = tembro_library::tags;
  const i18n::Language before = i18n::current_language.load();
  const fs::path song = "/music/Album/Song.flac";
  const fs::path temp = tags::temp_path_for(song);
  const std::error_code denied = std::make_error_code(std::errc::permission_denied);
  struct Case {
    const char* name;
    tags::TagError error;
    std::string key;
    std::string field; // the field placeholder's catalogue key, if any
  };
  const Case cases[] = {
      {"read-only", tags::TagError::read_only(temp), "metadata.error.tag_read_only", ""},
      {"copy", tags::TagError::io(temp, denied), "metadata.error.tag_io", ""},
      {"write", tags::TagError::write(temp, "IO: full"), "metadata.error.tag_write", ""},
      {"title read back", tags::TagError::verify(temp, "title"), "metadata.error.tag_verify",
       "metadata.field.title"},
      {"album artist read back", tags::TagError::verify(temp, "album_artist"),
       "metadata.error.tag_verify", "metadata.field.album_artist"},
      {"comment read back", tags::TagError::verify(temp, "comment"), "metadata.error.tag_verify",
       "metadata.field.comment"},
      {"cover read back", tags::TagError::verify(temp, "cover"), "metadata.error.tag_verify",
       "metadata.field.cover"},
      {"audio read back", tags::TagError::verify(temp, "audio"), "metadata.error.tag_verify",
       "metadata.field.audio"},
      {"compilation read back", tags::TagError::verify(temp, "compilation"),
       "metadata.error.tag_verify", "metadata.field.compilation"},
      {"too long", tags::TagError::too_long(temp, "album_artist", 65'536),
       "metadata.error.tag_too_long", "metadata.field.album_artist"},
  };
  for (const i18n::Language language : {i18n::Language::English, i18n::Language::Vietnamese}) {
    i18n::current_language.store(language);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string text = dialogs::metadata::error_text(mops::MetadataError::tag(c.error));
      EXPECT_EQ(text.find(".tembro-tmp"), std::string::npos) << text;
      EXPECT_NE(text.find(song.string()), std::string::npos) << text;
      if (!c.field.empty()) {
        EXPECT_NE(text.find(i18n::t(c.field)), std::string::npos) << text;
        EXPECT_EQ(text.find("title"), std::string::npos) << text;
        EXPECT_EQ(text.find("album_artist"), std::string::npos) << text;
        // A key the catalogue lacks comes back as the key itself.
        EXPECT_EQ(text.find("metadata.field."), std::string::npos) << text;
        for (const char* raw : {"cover", "audio", "compilation"})
          EXPECT_EQ(text.find(std::string("wrong ") + raw + ","), std::string::npos) << text;
      }
    }
  }
  i18n::current_language.store(before);
}

// The cover pane: without a picture "Remove cover" is there but does nothing; a refused
// picture's status line leaves the buttons where they were; a stored picture that only its
// tag's MIME type names (in capitals) still shows, and can then be removed.
TEST_F(SongDialogsTest, TheCoverPaneKeepsItsButtonsInPlaceAndRemovesOnlyAShownPicture) {
  const auto song = song_file("bare", "Seventh");
  auto editor = MetadataDialog::create(*ops_, song.ref(), std::nullopt, window_->window(), app());
  show(editor);
  ASSERT_TRUE(wait([&] { return editor.read(app()).editor().has_value(); }));
  test_app().run_until_parked();
  window_->draw();
  const auto is_keep = [&] {
    return std::holds_alternative<tembro_library::tags::CoverKeep>(editor.read(app()).cover_change());
  };
  const ui::Bounds choose = window_->bounds_of("metadata-cover-choose");
  const ui::Bounds remove = window_->bounds_of("metadata-cover-remove");
  window_->simulate_click(remove.center());
  test_app().run_until_parked();
  EXPECT_TRUE(is_keep()) << "nothing to remove";

  on(editor, [&](MetadataDialog& d, ui::Window&, MetadataDialog::Cx& cx) {
    d.load_cover_path(dir_ / "no such picture.png", cx);
  });
  ASSERT_TRUE(wait([&] {
    return editor.read(app()).cover_notice() == dialogs::metadata::CoverNotice::ReadFailed;
  }));
  test_app().run_until_parked();
  window_->draw();
  EXPECT_EQ(window_->bounds_of("metadata-cover-choose"), choose);
  EXPECT_EQ(window_->bounds_of("metadata-cover-remove"), remove);

  // A reply whose picture has bytes no signature matches but an "IMAGE/JPG" type.
  const std::vector<std::uint8_t> unsigned_bytes(kPng.begin() + 1, kPng.end());
  on(editor, [&](MetadataDialog& d, ui::Window& w, MetadataDialog::Cx& cx) {
    mops::MetadataRead read;
    read.path = song.path;
    read.file_name = song.path.filename().string();
    read.song = song.ref();
    read.tags.title = "bare";
    read.tags.cover = tembro_library::tags::Cover{"IMAGE/JPG", unsigned_bytes};
    d.on_loaded(std::move(read), w, cx);
  });
  test_app().run_until_parked();
  window_->draw();
  window_->simulate_click(window_->bounds_of("metadata-cover-remove").center());
  test_app().run_until_parked();
  EXPECT_TRUE(std::holds_alternative<tembro_library::tags::CoverRemove>(
      editor.read(app()).cover_change()));
}

// The cover box at rest shows no border; files dragged over it from outside fill it and
// its 2 px border with the primary colour, until the drag leaves.
TEST_F(SongDialogsTest, TheCoverBoxIsClearAtRestAndLightsUnderAFileDrag) {
  const auto song = song_file("bare", "Seventh");
  auto editor = MetadataDialog::create(*ops_, song.ref(), std::nullopt, window_->window(), app());
  show(editor);
  ASSERT_TRUE(wait([&] { return editor.read(app()).editor().has_value(); }));
  // Past the dialog's fade-in, so that colours are painted whole.
  test_app().advance_clock(std::chrono::milliseconds(500));
  test_app().run_until_parked();
  window_->draw();
  const ui::Bounds box = window_->bounds_of("metadata-cover");
  // The quad painted for the box itself.
  auto box_quad = [&]() -> std::optional<ui::Quad> {
    std::optional<ui::Quad> found;
    for (const ui::Primitive& primitive : window_->scene().primitives()) {
      const ui::Quad* quad = std::get_if<ui::Quad>(&primitive);
      if (quad && std::abs(quad->bounds.origin.x - box.origin.x) < 0.5f &&
          std::abs(quad->bounds.origin.y - box.origin.y) < 0.5f &&
          std::abs(quad->bounds.size.width - box.size.width) < 0.5f &&
          std::abs(quad->bounds.size.height - box.size.height) < 0.5f && !found)
        found = *quad;
    }
    return found;
  };
  const ui::Hsla primary = kelvane::theme::Theme::global(app()).colors.primary;
  std::optional<ui::Quad> rest = box_quad();
  ASSERT_TRUE(rest);
  // No border shows: an unseen one paints with no width.
  EXPECT_TRUE(rest->border_color.a == 0.0f || rest->border_widths.top == 0.0f);
  EXPECT_NE(rest->background, ui::Fill(primary));

  const ui::Point outside{box.origin.x + box.size.width + 40, box.center().y};
  window_->simulate_file_drag(outside, {dir_ / "picture.png"});
  window_->simulate_drag_move(box.center());
  window_->draw();
  std::optional<ui::Quad> over = box_quad();
  ASSERT_TRUE(over);
  EXPECT_EQ(over->background, ui::Fill(primary));
  EXPECT_EQ(over->border_color, primary);
  EXPECT_EQ(over->border_widths.top, 2.0f);
  EXPECT_EQ(over->border_widths.left, 2.0f);

  window_->simulate_drag_leave();
  window_->draw();
  std::optional<ui::Quad> left = box_quad();
  ASSERT_TRUE(left);
  EXPECT_EQ(left->background, rest->background);
}

// The album's files took the new cover but the album's own picture could not be stored:
// the dialog must not close as if the whole change went through.
TEST_F(SongDialogsTest, AGroupSaveWhoseCoverFailedStaysOpenAndSaysSo) {
  const auto first = song_file("cover-a", "Pictured");
  const auto second = song_file("cover-b", "Pictured");
  auto row = library_->song(tembro_library::store::SongKey::id(first.id)).recv_timeout(kPatience);
  ASSERT_TRUE(row && *row && **row && (**row)->album_id);
  const dialogs::MetadataGroup group{tembro_library::store::SongListKey::album(*(**row)->album_id),
                                     2};
  // A file where the cover cache's folder belongs: no picture can be stored.
  fs::remove_all(dir_ / "covers");
  tembro_audio::test::write_bytes(dir_ / "covers", std::vector<unsigned char>{'x'});

  auto editor = MetadataDialog::create(*ops_, first.ref(), group, window_->window(), app());
  show(editor);
  auto log = std::make_shared<DialogEventLog>();
  ui::Subscription events = MetadataDialog::subscribe(
      editor, [log](dialogs::DialogEvent e, ui::App&) { log->events.push_back(e); }, app());
  ASSERT_TRUE(wait([&] { return editor.read(app()).editor().has_value(); }));
  on(editor, [](MetadataDialog& d, ui::Window& w, MetadataDialog::Cx& cx) {
    d.set_cover_image(kPng, cx);
    d.set_apply_to_group(true, cx);
    d.save(w, cx);
  });
  ASSERT_TRUE(wait([&] { return !editor.read(app()).saving(); }));
  test_app().run_until_parked();

  const MetadataDialog& d = editor.read(app());
  EXPECT_TRUE(d.is_open());
  ASSERT_TRUE(d.group_report());
  EXPECT_EQ(d.group_report()->summary, i18n::t_with("metadata.bulk.done", {{"count", "1"}}));
  EXPECT_EQ(d.group_report()->lines,
            (std::vector<std::string>{std::string(i18n::t("metadata.bulk.group_cover_failed"))}));
  EXPECT_EQ(log->events, (std::vector<dialogs::DialogEvent>{dialogs::DialogEvent::Saved}));
  ASSERT_TRUE(tags_of(second.path).cover);
  EXPECT_EQ(tags_of(second.path).cover->data, kPng);
}

// A picture file is still being read when the person pastes, removes or undoes the cover:
// what they did last is what stays, and the late read neither replaces it nor adds a notice.
TEST_F(SongDialogsTest, ALateCoverReadNeverOverridesALaterPick) {
  const auto song = song_file("two-picks", "Pasted");
  std::vector<unsigned char> earlier_picture(kPng.begin(), kPng.end());
  earlier_picture.insert(earlier_picture.end(), 16, 0);
  const fs::path picture = dir_ / "earlier.png";
  tembro_audio::test::write_bytes(picture, earlier_picture);
  const fs::path not_a_picture = dir_ / "earlier.txt";
  tembro_audio::test::write_bytes(not_a_picture, std::vector<unsigned char>(64, 'x'));
  using tembro_library::tags::CoverChange;
  struct Case {
    const char* name;
    fs::path earlier;
    void (*later)(MetadataDialog&, MetadataDialog::Cx&);
    CoverChange expected;
  };
  const Case cases[] = {
      {"then a pasted picture", picture,
       [](MetadataDialog& d, MetadataDialog::Cx& cx) { d.set_cover_image(kPng, cx); },
       tembro_library::tags::CoverSet{kPng}},
      {"then remove", picture,
       [](MetadataDialog& d, MetadataDialog::Cx& cx) { d.remove_cover(cx); },
       tembro_library::tags::CoverRemove{}},
      {"then undo", picture, [](MetadataDialog& d, MetadataDialog::Cx& cx) { d.undo_cover(cx); },
       tembro_library::tags::CoverKeep{}},
      {"a failing read, then a pasted picture", not_a_picture,
       [](MetadataDialog& d, MetadataDialog::Cx& cx) { d.set_cover_image(kPng, cx); },
       tembro_library::tags::CoverSet{kPng}},
  };
  auto editor = MetadataDialog::create(*ops_, song.ref(), std::nullopt, window_->window(), app());
  show(editor);
  ASSERT_TRUE(wait([&] { return editor.read(app()).editor().has_value(); }));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In one turn, so the read cannot land before the later pick.
    on(editor, [&](MetadataDialog& d, ui::Window&, MetadataDialog::Cx& cx) {
      d.load_cover_path(c.earlier, cx);
      c.later(d, cx);
    });
    test_app().run_until_parked(); // the read runs and lands here
    const MetadataDialog& d = editor.read(app());
    EXPECT_EQ(d.cover_change().index(), c.expected.index());
    if (const auto* set = std::get_if<tembro_library::tags::CoverSet>(&d.cover_change())) {
      EXPECT_EQ(set->bytes, kPng);
    }
    EXPECT_EQ(d.cover_notice(), std::nullopt);
  }
}

// ---- The lyrics and timeline dialog.

TEST_F(SongDialogsTest, LyricsLoadSaveAndTypedTextOutlivesASongChange) {
  const auto song = song_file("sing", "Third");
  auto dialog = dialogs::text_dialog::TextDialog::create(*ops_, dialogs::TextDialogKind::Lyrics,
                                                         window_->window(), app());
  show(dialog);
  on(dialog, [&](dialogs::text_dialog::TextDialog& d, ui::Window& w,
                 dialogs::text_dialog::TextDialog::Cx& cx) { d.open_for_song(song.ref(), w, cx); });
  ASSERT_TRUE(wait([&] { return !dialog.read(app()).busy(); }));
  in_window([&](Host&, ui::Window& w, ui::App& a) {
    dialog.read(a).text_area().update(a, [&](kelvane::field::textarea::TextArea& t,
                                             ui::Context<kelvane::field::textarea::TextArea>& tcx) {
      t.set_value("la la la", w, tcx);
    });
  });
  // Not the current song, but the text was typed: it stays.
  on(dialog, [](dialogs::text_dialog::TextDialog& d, ui::Window& w,
                dialogs::text_dialog::TextDialog::Cx& cx) {
    d.on_player_event(player::PlayerEvent{player::PlayerEvent::CoverChanged{}}, w, cx);
  });
  EXPECT_TRUE(dialog.read(app()).is_open());
  on(dialog, [](dialogs::text_dialog::TextDialog& d, ui::Window& w,
                dialogs::text_dialog::TextDialog::Cx& cx) { d.save(w, cx); });
  EXPECT_TRUE(wait([&] { return !dialog.read(app()).is_open(); }));
  for (const auto& entry : kelvane::toast::queue_for(window_->window().id(), app()).entries) {
    ADD_FAILURE() << entry.toast.title->str() << ": " << entry.toast.message.str();
  }
  EXPECT_EQ(tags_of(song.path).lyrics, std::optional<std::string>("la la la"));

  // Reopened and untouched, it closes at the song change.
  on(dialog, [&](dialogs::text_dialog::TextDialog& d, ui::Window& w,
                 dialogs::text_dialog::TextDialog::Cx& cx) { d.open_for_song(song.ref(), w, cx); });
  ASSERT_TRUE(wait([&] { return !dialog.read(app()).busy(); }));
  EXPECT_EQ(dialog.read(app()).text_area().read(app()).text(app()).str(), "la la la");
  on(dialog, [](dialogs::text_dialog::TextDialog& d, ui::Window& w,
                dialogs::text_dialog::TextDialog::Cx& cx) {
    d.on_player_event(player::PlayerEvent{player::PlayerEvent::CoverChanged{}}, w, cx);
  });
  EXPECT_FALSE(dialog.read(app()).is_open());
}

TEST_F(SongDialogsTest, ALoadForAnEarlierOpeningNeverReachesTheLaterOne) {
  const auto first = song_file("early", "Fourth");
  const auto second = song_file("late", "Fourth");
  auto dialog = dialogs::text_dialog::TextDialog::create(*ops_, dialogs::TextDialogKind::Timeline,
                                                         window_->window(), app());
  show(dialog);
  on(dialog, [&](dialogs::text_dialog::TextDialog& d, ui::Window& w,
                 dialogs::text_dialog::TextDialog::Cx& cx) {
    d.open_for_song(first.ref(), w, cx);
    d.close(w, cx);
    d.open_for_song(second.ref(), w, cx);
  });
  ASSERT_TRUE(wait([&] { return !dialog.read(app()).busy(); }));
  EXPECT_TRUE(dialog.read(app()).is_open());
  EXPECT_EQ(dialog.read(app()).song(), std::optional<SongRef>(second.ref()));
}

// ---- The playlist dialog.

TEST_F(SongDialogsTest, PlaylistIsCreatedTrimmedWithItsColourAndDuplicatesAreRefused) {
  auto dialog = dialogs::playlist::PlaylistDialog::create({}, window_->window(), app());
  show(dialog);
  // Without a library handle (none given through a controller) Create does nothing.
  on(dialog, [](dialogs::playlist::PlaylistDialog& d, ui::Window& w,
                dialogs::playlist::PlaylistDialog::Cx& cx) {
    d.open(std::nullopt, w, cx);
    d.submit(w, cx);
    EXPECT_FALSE(d.busy());
  });
  EXPECT_EQ(dialogs::playlist::color_text({10, 11, 12}), "#0A0B0C");
  EXPECT_EQ(dialogs::playlist::color_text(dialogs::playlist::hsl_to_rgb(0.0f, 1.0f, 0.5f)),
            "#FF0000");
  EXPECT_EQ(dialogs::playlist::color_text(dialogs::playlist::hsl_to_rgb(1.0f, 1.0f, 0.5f)),
            "#FF0000");
  EXPECT_EQ(dialogs::playlist::color_text(dialogs::playlist::hsl_to_rgb(0.3f, 0.0f, 0.4f)),
            "#666666");

  auto created = dialogs::playlist::create_playlist_request(*library_, "  Mix  ", "#FF0000")
                     .recv_timeout(kPatience);
  ASSERT_TRUE(created && *created);
  auto again = dialogs::playlist::create_playlist_request(*library_, "Mix", "#00FF00")
                   .recv_timeout(kPatience);
  ASSERT_TRUE(again);
  ASSERT_FALSE(*again);
  ASSERT_TRUE(again->error().store_error());
  EXPECT_EQ(again->error().store_error()->kind(),
            tembro_library::store::StoreErrorKind::PlaylistExists);
  auto playlists = library_->playlists().recv_timeout(kPatience);
  ASSERT_TRUE(playlists && *playlists);
  ASSERT_EQ((*playlists)->size(), 1u);
  EXPECT_EQ((*playlists)->front().name, "Mix");
  EXPECT_EQ((*playlists)->front().color, std::optional<std::string>("#FF0000"));
}

// Escape closes the playlist dialog through its close hook: the dialog's view hears it
// (and draws its closed state) without waiting for another reason to draw.
TEST_F(SongDialogsTest, EscapeClosesThePlaylistDialogAndItsViewHearsIt) {
  using Dialog = dialogs::playlist::PlaylistDialog;
  auto dialog = Dialog::create({}, window_->window(), app());
  show(dialog);
  on(dialog, [](Dialog& d, ui::Window& w, Dialog::Cx& cx) { d.open(std::nullopt, w, cx); });
  window_->draw();
  ASSERT_TRUE(dialog.read(app()).is_open());
  struct Watch {
    int notified = 0;
    ui::Subscription watching;
  };
  ui::Entity<Watch> watch = app().new_entity<Watch>([&](ui::Context<Watch>& cx) {
    Watch w;
    w.watching = cx.observe(dialog, [](Watch& me, ui::Entity<Dialog>, ui::Context<Watch>&) {
      ++me.notified;
    });
    return w;
  });
  window_->simulate_keystrokes("escape");
  EXPECT_FALSE(dialog.read(app()).is_open());
  EXPECT_GE(watch.read(app()).notified, 1);
}

// A reply for an earlier opening never closes or marks the opening the person sees now:
// its playlist is made (and gets the song it was opened for), the new one stays as it is.
TEST_F(SongDialogsTest, AReplyForAnEarlierOpeningLeavesTheReopenedPlaylistDialogAlone) {
  const auto song = song_file("listed", "Lists");
  library_ctl::LibraryCtlSetup setup;
  setup.library = library_;
  std::optional<ui::Entity<library_ctl::LibraryCtl>> ctl =
      library_ctl::LibraryCtl::create(app(), std::move(setup));
  auto dialog =
      dialogs::playlist::PlaylistDialog::create(ctl->downgrade(), window_->window(), app());
  show(dialog);
  using Dialog = dialogs::playlist::PlaylistDialog;
  auto playlist =
      [&](const std::string& name) -> std::optional<tembro_library::store::CategoryRow> {
    auto rows = library_->playlists().recv_timeout(kPatience);
    if (!rows || !*rows) return std::nullopt;
    for (const auto& row : **rows)
      if (row.name == name) return row;
    return std::nullopt;
  };

  // Opened for the song, submitted, and opened again before the answer came.
  on(dialog, [&](Dialog& d, ui::Window& w, Dialog::Cx& cx) { d.open(song.id, w, cx); });
  set_text(dialog.read(app()).name_field(), "Road");
  on(dialog, [&](Dialog& d, ui::Window& w, Dialog::Cx& cx) {
    d.submit(w, cx);
    EXPECT_TRUE(d.busy());
    d.open(std::nullopt, w, cx);
  });
  ASSERT_TRUE(wait([&] {
    const auto row = playlist("Road");
    return row && row->song_count == 1;
  }));
  EXPECT_TRUE(dialog.read(app()).is_open());

  // The same name again is refused; the refusal belongs to that opening only.
  tembro_core::testing::LogCapture logs;
  set_text(dialog.read(app()).name_field(), "Road");
  on(dialog, [&](Dialog& d, ui::Window& w, Dialog::Cx& cx) {
    d.submit(w, cx);
    d.open(std::nullopt, w, cx);
  });
  ASSERT_TRUE(wait([&] {
    for (const std::string& message : logs.messages())
      if (message.find("playlist dialog: cannot create") != std::string::npos) return true;
    return false;
  }));
  EXPECT_TRUE(dialog.read(app()).is_open());
  EXPECT_FALSE(dialog.read(app()).busy());
  EXPECT_FALSE(dialog.read(app()).name_field().read(app()).error().has_value());

  // The opening that is current gets its own answer: made, the dialog closes.
  set_text(dialog.read(app()).name_field(), "Night");
  on(dialog, [&](Dialog& d, ui::Window& w, Dialog::Cx& cx) { d.submit(w, cx); });
  ASSERT_TRUE(wait([&] { return !dialog.read(app()).is_open(); }));
  EXPECT_TRUE(playlist("Night"));
  ctl.reset();
}

} // namespace
} // namespace tembro::views
