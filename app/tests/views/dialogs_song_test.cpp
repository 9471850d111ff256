// The dialogs that edit a song through the metadata worker (the tag editor, the lyrics
// and timeline dialog) and the playlist dialog, over a real library and real files.
#include <tembro/views/dialogs/metadata_dialog.hpp>
#include <tembro/views/dialogs/playlist_dialog.hpp>
#include <tembro/views/dialogs/text_dialog.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kelvane/init.hpp>
#include <kelvane/toast/queue.hpp>
#include <player_fixture.hpp>
#include <tembro/player/player_event.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <tembro_library/store/categories.hpp>
#include <tembro_library/tags/reader.hpp>
#include <ui/ui.hpp>

namespace tembro::views {
namespace {

namespace fs = std::filesystem;
namespace i18n = tembro_core::i18n;
namespace mops = tembro_library::metadata_ops;
using kelvane::field::input::TextField;
using metadata::dialog::MetadataDialog;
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
  std::vector<DialogEvent> events;
};

TEST_F(SongDialogsTest, EditorSavesEveryFieldAndRenamesThenReportsAndCloses) {
  const auto song = song_file("edit-me", "First");
  auto editor = MetadataDialog::create(*ops_, song.ref(), std::nullopt, window_->window(), app());
  show(editor);
  auto log = std::make_shared<DialogEventLog>();
  ui::Subscription events = MetadataDialog::subscribe(
      editor, [log](DialogEvent e, ui::App&) { log->events.push_back(e); }, app());
  ASSERT_TRUE(wait([&] { return editor.read(app()).editor().has_value(); }));

  const metadata::dialog::EditorFields& fields = *editor.read(app()).editor();
  EXPECT_EQ(fields.extension, ".flac");
  auto field = [&](metadata::fields::TagField member) {
    for (const auto& [m, f] : editor.read(app()).editor()->fields) {
      if (m == member) return f;
    }
    throw std::logic_error("no field");
  };
  set_text(field(metadata::fields::TagField::Title), "New title");
  set_text(field(metadata::fields::TagField::Artist), "New artist");
  set_text(field(metadata::fields::TagField::Year), "1999");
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
  EXPECT_EQ(log->events, (std::vector<DialogEvent>{DialogEvent::Saved, DialogEvent::Closed}));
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

TEST_F(SongDialogsTest, AGroupSaveReportsTheFileThatFailedAndLeavesItAsItWas) {
  const auto first = song_file("album-a", "Shared");
  const auto second = song_file("album-b", "Shared");
  const auto broken = song_file("album-c", "Shared");
  // The third file stops being audio after it was indexed: its tags cannot be written.
  const std::vector<unsigned char> junk(4096, 0x5A);
  tembro_audio::test::write_bytes(broken.path, junk);
  auto row = library_->song(tembro_library::store::SongKey::id(first.id)).recv_timeout(kPatience);
  ASSERT_TRUE(row && *row && **row && (**row)->album_id);
  const library_ctl::MetadataGroup group{
      tembro_library::store::SongListKey::album(*(**row)->album_id), 3};

  auto editor = MetadataDialog::create(*ops_, first.ref(), group, window_->window(), app());
  show(editor);
  ASSERT_TRUE(wait([&] { return editor.read(app()).editor().has_value(); }));
  for (const auto& [member, field] : editor.read(app()).editor()->fields) {
    if (member == metadata::fields::TagField::Genre) set_text(field, "  Jazz ");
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
  bool named = false;
  for (const std::string& line : d.group_report()->lines) {
    if (line.find("album-c.flac") != std::string::npos) named = true;
  }
  EXPECT_TRUE(named);
  EXPECT_EQ(tags_of(first.path).genre, std::optional<std::string>("Jazz"));
  EXPECT_EQ(tags_of(second.path).genre, std::optional<std::string>("Jazz"));
  EXPECT_EQ(tembro_audio::test::read_bytes(broken.path), junk);
}

// ---- The lyrics and timeline dialog.

TEST_F(SongDialogsTest, LyricsLoadSaveAndTypedTextOutlivesASongChange) {
  const auto song = song_file("sing", "Third");
  auto dialog =
      lyrics_dialog::TextDialog::create(*ops_, TextDialogKind::Lyrics, window_->window(), app());
  show(dialog);
  on(dialog, [&](lyrics_dialog::TextDialog& d, ui::Window& w, lyrics_dialog::TextDialog::Cx& cx) {
    d.open_for_song(song.ref(), w, cx);
  });
  ASSERT_TRUE(wait([&] { return !dialog.read(app()).busy(); }));
  in_window([&](Host&, ui::Window& w, ui::App& a) {
    dialog.read(a).text_area().update(a, [&](kelvane::field::textarea::TextArea& t,
                                             ui::Context<kelvane::field::textarea::TextArea>& tcx) {
      t.set_value("la la la", w, tcx);
    });
  });
  // Not the current song, but the text was typed: it stays.
  on(dialog, [](lyrics_dialog::TextDialog& d, ui::Window& w, lyrics_dialog::TextDialog::Cx& cx) {
    d.on_player_event(player::PlayerEvent{player::PlayerEvent::CoverChanged{}}, w, cx);
  });
  EXPECT_TRUE(dialog.read(app()).is_open());
  on(dialog, [](lyrics_dialog::TextDialog& d, ui::Window& w, lyrics_dialog::TextDialog::Cx& cx) {
    d.save(w, cx);
  });
  EXPECT_TRUE(wait([&] { return !dialog.read(app()).is_open(); }));
  for (const auto& entry : kelvane::toast::queue_for(window_->window().id(), app()).entries) {
    ADD_FAILURE() << entry.toast.title->str() << ": " << entry.toast.message.str();
  }
  EXPECT_EQ(tags_of(song.path).lyrics, std::optional<std::string>("la la la"));

  // Reopened and untouched, it closes at the song change.
  on(dialog, [&](lyrics_dialog::TextDialog& d, ui::Window& w, lyrics_dialog::TextDialog::Cx& cx) {
    d.open_for_song(song.ref(), w, cx);
  });
  ASSERT_TRUE(wait([&] { return !dialog.read(app()).busy(); }));
  EXPECT_EQ(dialog.read(app()).text_area().read(app()).text(app()).str(), "la la la");
  on(dialog, [](lyrics_dialog::TextDialog& d, ui::Window& w, lyrics_dialog::TextDialog::Cx& cx) {
    d.on_player_event(player::PlayerEvent{player::PlayerEvent::CoverChanged{}}, w, cx);
  });
  EXPECT_FALSE(dialog.read(app()).is_open());
}

TEST_F(SongDialogsTest, ALoadForAnEarlierOpeningNeverReachesTheLaterOne) {
  const auto first = song_file("early", "Fourth");
  const auto second = song_file("late", "Fourth");
  auto dialog =
      lyrics_dialog::TextDialog::create(*ops_, TextDialogKind::Timeline, window_->window(), app());
  show(dialog);
  on(dialog, [&](lyrics_dialog::TextDialog& d, ui::Window& w, lyrics_dialog::TextDialog::Cx& cx) {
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
  auto dialog = playlist_dialog::PlaylistDialog::create({}, window_->window(), app());
  show(dialog);
  // Without a library handle (none given through a controller) Create does nothing.
  on(dialog, [](playlist_dialog::PlaylistDialog& d, ui::Window& w,
                playlist_dialog::PlaylistDialog::Cx& cx) {
    d.open(std::nullopt, w, cx);
    d.submit(w, cx);
    EXPECT_FALSE(d.busy());
  });
  EXPECT_EQ(playlist_dialog::color_text({10, 11, 12}), "#0A0B0C");
  EXPECT_EQ(playlist_dialog::color_text(playlist_dialog::hsl_to_rgb(0.0f, 1.0f, 0.5f)), "#FF0000");
  EXPECT_EQ(playlist_dialog::color_text(playlist_dialog::hsl_to_rgb(1.0f, 1.0f, 0.5f)), "#FF0000");
  EXPECT_EQ(playlist_dialog::color_text(playlist_dialog::hsl_to_rgb(0.3f, 0.0f, 0.4f)), "#666666");

  auto created = playlist_dialog::create_playlist_request(*library_, "  Mix  ", "#FF0000")
                     .recv_timeout(kPatience);
  ASSERT_TRUE(created && *created);
  auto again =
      playlist_dialog::create_playlist_request(*library_, "Mix", "#00FF00").recv_timeout(kPatience);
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

} // namespace
} // namespace tembro::views
