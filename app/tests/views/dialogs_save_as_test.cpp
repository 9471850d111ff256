#include <tembro/views/dialogs/save_as.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <audio_fixtures.hpp>
#include <base/testing/temp_dir.hpp>
#include <kelvane/init.hpp>
#include <kelvane/toast/queue.hpp>
#include <tembro_audio/decoder.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace tembro::views::dialogs::save_as {
namespace {

namespace export_ = tembro_audio::export_;
namespace i18n = tembro_core::i18n;
using tembro_core::queue::SongRef;

// ---- The rules.

struct TimeCase {
  const char* text;
  std::optional<double> seconds;
};
constexpr TimeCase kTimeCases[] = {
    {"1:05", 65},
    {"65", 65},
    {"75.5", 75.5},
    {"1:5", 65},
    {"0:60", {}},
    {"1:75", {}},
    {"1:05.25", 65.25},
    {"1:2:3", 3723},
    {"2:75:00", 11700},
    {"1:99:00", 9540},
    {".5", 0.5},
    {"1:2:3:4", {}},
    {"", {}},
    {"  1:05 ", 65},
    {"+1:05", {}},
    {"-5", {}},
    {"1e2", {}},
    {"1.5:00", {}},
    {":30", {}},
    {"1:", {}},
    {"1..2", {}},
    {"4294967296:00", {}},
    {"4294967295:00", 4294967295.0 * 60},
};

TEST(SaveAsRules, ParseTimeFollowsTheGrammar) {
  for (const TimeCase& c : kTimeCases) {
    SCOPED_TRACE(c.text);
    const std::optional<double> value = parse_time(c.text);
    ASSERT_EQ(value.has_value(), c.seconds.has_value());
    if (value) {
      EXPECT_DOUBLE_EQ(*value, *c.seconds);
    }
  }
}

TEST(SaveAsRules, FormatTimeRoundsToTenths) {
  const std::pair<double, const char*> cases[] = {
      {0, "0:00"},        {59.96, "1:00"},       {65.25, "1:05.3"},
      {3600, "1:00:00"},  {-3, "0:00"},          {std::nan(""), "0:00"},
      {205.43, "3:25.4"}, {3725.5, "1:02:05.5"}, {599.94, "9:59.9"}};
  for (const auto& [seconds, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(format_time(seconds), text);
  }
}

TEST(SaveAsRules, RangeAndNameChecks) {
  EXPECT_EQ(range_error(10, 10.05, 100), std::optional<std::string_view>("save_as.order_invalid"));
  EXPECT_EQ(range_error(10, 10.1, 100), std::nullopt);
  EXPECT_EQ(range_error(20, 10, 100), std::optional<std::string_view>("save_as.order_invalid"));
  EXPECT_EQ(range_error(0, 100.05, 100), std::nullopt);
  EXPECT_EQ(range_error(0, 100.06, 100), std::optional<std::string_view>("save_as.time_invalid"));

  const std::pair<const char*, bool> names[] = {
      {"song", true},  {"a b (cut)", true}, {"", false},     {".", false}, {"..", false},
      {"../x", false}, {"a/b", false},      {"a\\b", false}, {"...", true}};
  for (const auto& [name, plain] : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(is_plain_file_name(name), plain);
  }
  EXPECT_FALSE(is_plain_file_name(std::string_view("a\0b", 3)));

  const std::pair<const char*, const char*> stems[] = {{"/m/song.flac", "song"},
                                                       {"/m/a.b.c", "a.b"},
                                                       {"/m/.hidden", ".hidden"},
                                                       {"/m/plain", "plain"}};
  for (const auto& [path, stem] : stems)
    EXPECT_EQ(file_stem(path), stem) << path;
}

TEST(SaveAsRules, ProbeSkipsNamesTakenForAnyTarget) {
  base::testing::TempDir dir;
  const std::filesystem::path song = dir.path() / "x.flac";
  ASSERT_TRUE(tembro_audio::test::make_tone(song, {.seconds = 1.0}));
  // Free for the FLAC target alone, taken for MP3.
  tembro_audio::test::write_bytes(dir.path() / "x (cut).mp3", std::vector<unsigned char>{1});
  tembro_audio::test::write_bytes(dir.path() / "x (cut 2).m4r", std::vector<unsigned char>{1});
  tembro_core::Song record;
  record.file_path = song;
  record.filename = "x.flac";
  record.title = "   ";
  const std::optional<SourceInfo> info = probe_source(record);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->default_name, "x (cut 3)");
  EXPECT_EQ(info->title, "x.flac"); // a blank title falls back to the file name
  EXPECT_NEAR(info->duration, 1.0, 0.05);

  tembro_core::Song folder;
  folder.file_path = dir.path();
  folder.duration = 10;
  EXPECT_FALSE(probe_source(folder));
  tembro_core::Song missing;
  missing.file_path = dir.path() / "gone.mp3";
  EXPECT_FALSE(probe_source(missing));
  tembro_core::Song not_audio;
  not_audio.file_path = dir.path() / "x (cut).mp3";
  EXPECT_FALSE(probe_source(not_audio));
}

// ---- The dialog.

struct Host {
  std::optional<ui::Entity<SaveAsDialog>> dialog;
  ui::Div render(ui::Window&, ui::Context<Host>&) {
    ui::Div root = ui::div().size_full();
    if (dialog) root.child(*dialog);
    return root;
  }
};

class SaveAsDialogTest : public ::testing::Test {
 protected:
  SaveAsDialogTest()
      : window((kelvane::init(app.cx()),
                app.open_window<Host>({900, 760}, [](ui::Window&, ui::App& cx) {
                  return cx.new_entity<Host>([](ui::Context<Host>&) { return Host{}; });
                }))) {
    window.update([&](Host& host, ui::Window& w, ui::Context<Host>& cx) {
      host.dialog = SaveAsDialog::create(std::nullopt, {}, w, cx.app());
      cx.notify();
    });
  }

  template <class F> decltype(auto) with(F f) {
    return window.update([&](Host& host, ui::Window& w, ui::Context<Host>& cx) {
      return host.dialog->update(
          cx.app(), [&](SaveAsDialog& d, SaveAsDialog::Cx& dcx) { return f(d, w, dcx); });
    });
  }
  template <class F> decltype(auto) read(F f) {
    return with([&](SaveAsDialog& d, ui::Window&, SaveAsDialog::Cx& cx) { return f(d, cx.app()); });
  }

  void open(const std::filesystem::path& song) {
    with([&](SaveAsDialog& d, ui::Window& w, SaveAsDialog::Cx& cx) {
      d.open_for_song(SongRef::external(song), w, cx);
    });
    app.run_until_parked();
  }
  void type_name(std::string_view text) {
    with([&](SaveAsDialog& d, ui::Window& w, SaveAsDialog::Cx& cx) {
      d.name_field().update(cx.app(), [&](kelvane::field::input::TextField& f,
                                          ui::Context<kelvane::field::input::TextField>& fcx) {
        f.set_value(text, w, fcx);
      });
    });
  }
  void type_time(SaveAsDialog::Bound bound, std::string_view text) {
    with([&](SaveAsDialog& d, ui::Window&, SaveAsDialog::Cx& cx) {
      d.apply_time_text(bound, text, cx);
    });
  }
  void press_save() {
    with([](SaveAsDialog& d, ui::Window& w, SaveAsDialog::Cx& cx) { d.save(w, cx); });
  }
  void press_cancel() {
    with([](SaveAsDialog& d, ui::Window& w, SaveAsDialog::Cx& cx) { d.cancel(w, cx); });
  }
  std::optional<std::string> field_error(const char* which) {
    return read([&](SaveAsDialog& d, ui::App& a) {
      const auto& field = std::string_view(which) == "name"    ? d.name_field()
                          : std::string_view(which) == "start" ? d.start_field()
                                                               : d.end_field();
      const auto& error = field.read(a).error();
      return error ? std::optional<std::string>(error->str()) : std::nullopt;
    });
  }
  // The export runs on its own thread: turn the virtual clock by the dialog's poll
  // interval until the dialog has taken the outcome, or the export thread is very late.
  bool finish_export() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
      app.advance_clock(std::chrono::milliseconds(100));
      if (!read([](SaveAsDialog& d, ui::App&) { return d.exporting(); })) return true;
      std::this_thread::yield();
    }
    return false;
  }
  std::size_t toasts() {
    return kelvane::toast::queue_for(window.window().id(), app.cx()).entries.size();
  }
  // Drops the dialog while its export runs, then turns the clock until the export's toast
  // is up (or the export thread is very late).
  void close_and_wait_for_a_toast() {
    window.update([](Host& host, ui::Window&, ui::Context<Host>& cx) {
      host.dialog.reset();
      cx.notify();
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (toasts() == 0 && std::chrono::steady_clock::now() < deadline) {
      app.advance_clock(std::chrono::milliseconds(100));
      std::this_thread::yield();
    }
  }

  base::testing::TempDir dir;
  ui::test::TestApp app;
  ui::test::TestWindow<Host> window;
};

TEST_F(SaveAsDialogTest, OpeningProbesTheSongAndFillsTheFields) {
  const std::filesystem::path song = dir.path() / "song.ogg";
  ASSERT_TRUE(tembro_audio::test::make_tone(song, {.seconds = 2.0}));
  with([&](SaveAsDialog& d, ui::Window& w, SaveAsDialog::Cx& cx) {
    d.open_for_song(SongRef::external(song), w, cx);
    // Before the probe lands: nothing can be saved, typing changes nothing.
    EXPECT_TRUE(std::holds_alternative<SourceLoading>(d.source()));
    EXPECT_FALSE(d.can_save(cx.app()));
    d.apply_time_text(SaveAsDialog::Bound::End, "nonsense", cx);
  });
  EXPECT_EQ(field_error("end"), std::nullopt);
  app.run_until_parked();
  read([&](SaveAsDialog& d, ui::App& a) {
    ASSERT_TRUE(std::holds_alternative<SourceInfo>(d.source()));
    // OGG has no encoder of its own here: MP3 comes first.
    EXPECT_EQ(d.format(), std::optional<ExportFormat>(ExportFormat::Mp3));
    EXPECT_EQ(d.folder(), dir.path());
    EXPECT_EQ(d.start_field().read(a).text(a).str(), "0:00");
    EXPECT_EQ(d.end_field().read(a).text(a).str(), format_time(d.end()));
    EXPECT_EQ(d.name_field().read(a).text(a).str(), "song (cut)");
    EXPECT_EQ(d.destination(a), dir.path() / "song (cut).mp3");
    EXPECT_TRUE(d.can_save(a));
  });
}

TEST_F(SaveAsDialogTest, TimeTextsNamesAndTheSaveGate) {
  const std::filesystem::path song = dir.path() / "song.wav";
  ASSERT_TRUE(tembro_audio::test::make_tone(song, {.seconds = 3.0}));
  open(song);
  type_time(SaveAsDialog::Bound::End, "0:03.04"); // within 0.05 s past the end: the end
  EXPECT_EQ(field_error("end"), std::nullopt);
  EXPECT_NEAR(read([](SaveAsDialog& d, ui::App&) { return d.end(); }), 3.0, 0.03);
  type_time(SaveAsDialog::Bound::End, "0:04");
  EXPECT_EQ(field_error("end"), std::optional<std::string>(i18n::t("save_as.time_invalid")));
  type_time(SaveAsDialog::Bound::Start, "2.95");
  EXPECT_FALSE(read([](SaveAsDialog& d, ui::App& a) { return d.can_save(a); })); // under 0.1 s
  type_time(SaveAsDialog::Bound::Start, "1");
  EXPECT_TRUE(read([](SaveAsDialog& d, ui::App& a) { return d.can_save(a); }));

  type_name("   ");
  EXPECT_FALSE(read([](SaveAsDialog& d, ui::App& a) { return d.destination(a).has_value(); }));
  type_name("../escape");
  EXPECT_FALSE(read([](SaveAsDialog& d, ui::App& a) { return d.can_save(a); }));
  type_name("  clip  ");
  EXPECT_EQ(read([](SaveAsDialog& d, ui::App& a) { return d.destination(a); }),
            std::optional(dir.path() / "clip.wav"));
}

// Typed into the field itself, as a person does: the field reports the text while it is
// still in its own update, and the check then writes the field's error line.
TEST_F(SaveAsDialogTest, TimesTypedIntoTheFieldsAreChecked) {
  const std::filesystem::path song = dir.path() / "song.wav";
  ASSERT_TRUE(tembro_audio::test::make_tone(song, {.seconds = 3.0}));
  open(song);
  auto type_into = [&](SaveAsDialog::Bound bound, std::string_view text) {
    with([&](SaveAsDialog& d, ui::Window& w, SaveAsDialog::Cx& cx) {
      kelvane::field::input::TextField::focus(
          bound == SaveAsDialog::Bound::Start ? d.start_field() : d.end_field(), w, cx.app());
    });
    window.simulate_keystrokes("ctrl-a");
    window.simulate_input(text);
    app.run_until_parked();
  };
  type_into(SaveAsDialog::Bound::End, "0:02");
  EXPECT_EQ(field_error("end"), std::nullopt);
  EXPECT_NEAR(read([](SaveAsDialog& d, ui::App&) { return d.end(); }), 2.0, 1e-9);
  type_into(SaveAsDialog::Bound::Start, "0:09");
  EXPECT_EQ(field_error("start"), std::optional<std::string>(i18n::t("save_as.time_invalid")));
  // A start after the end cannot be saved.
  type_into(SaveAsDialog::Bound::Start, "0:02.5");
  EXPECT_EQ(field_error("start"), std::nullopt);
  EXPECT_FALSE(read([](SaveAsDialog& d, ui::App& a) { return d.can_save(a); }));
}

TEST_F(SaveAsDialogTest, SavingAClipWritesItClosesAndToasts) {
  const std::filesystem::path song = dir.path() / "song.wav";
  ASSERT_TRUE(tembro_audio::test::make_tone(song, {.seconds = 4.0}));
  open(song);
  with([](SaveAsDialog& d, ui::Window&, SaveAsDialog::Cx& cx) { d.on_format_changed(2, cx); });
  type_time(SaveAsDialog::Bound::Start, "0:01");
  type_time(SaveAsDialog::Bound::End, "0:03");
  type_name("ring");
  press_save();
  EXPECT_TRUE(read([](SaveAsDialog& d, ui::App&) { return d.exporting(); }));
  press_save(); // a second press while the export runs does nothing
  ASSERT_TRUE(finish_export());
  const std::filesystem::path written = dir.path() / "ring.m4r";
  EXPECT_TRUE(std::filesystem::exists(written));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "ring.m4r.part"));
  EXPECT_FALSE(read([](SaveAsDialog& d, ui::App&) { return d.is_open(); }));
  ASSERT_EQ(toasts(), 1u);
  EXPECT_EQ(kelvane::toast::queue_for(window.window().id(), app.cx()).entries[0].toast.title->str(),
            i18n::t_with("save_as.saved", {{"name", "ring.m4r"}}));
}

TEST_F(SaveAsDialogTest, AnExistingFileIsKeptUnlessPickedAndConfirmed) {
  const std::filesystem::path song = dir.path() / "song.wav";
  ASSERT_TRUE(tembro_audio::test::make_tone(song, {.seconds = 1.0}));
  const std::filesystem::path target = dir.path() / "taken.wav";
  tembro_audio::test::write_bytes(target, std::vector<unsigned char>{7, 7, 7});
  open(song);
  type_name("taken");
  press_save();
  ASSERT_TRUE(finish_export());
  EXPECT_EQ(field_error("name"), std::optional<std::string>(i18n::t("save_as.error.exists")));
  EXPECT_EQ(tembro_audio::test::read_bytes(target).size(), 3u);
  EXPECT_TRUE(read([](SaveAsDialog& d, ui::App&) { return d.is_open(); }));

  // Picked in the save prompt: Save asks first, the second press replaces.
  with([&](SaveAsDialog& d, ui::Window& w, SaveAsDialog::Cx& cx) {
    d.apply_location(target, w, cx);
  });
  // The picked name is new text: the earlier "already exists" is not left under it.
  EXPECT_EQ(field_error("name"), std::nullopt);
  press_save();
  EXPECT_TRUE(read([](SaveAsDialog& d, ui::App& a) { return d.asks_to_replace(a); }));
  EXPECT_FALSE(read([](SaveAsDialog& d, ui::App&) { return d.exporting(); }));
  press_save();
  ASSERT_TRUE(finish_export());
  EXPECT_GT(tembro_audio::test::read_bytes(target).size(), 1000u);

  // Whether the picked file is there is looked at after the press returns, off the UI
  // thread, and the answer found then decides: a file gone by then is not asked about.
  tembro_audio::test::write_bytes(target, std::vector<unsigned char>{7, 7, 7});
  open(song);
  with([&](SaveAsDialog& d, ui::Window& w, SaveAsDialog::Cx& cx) {
    d.apply_location(target, w, cx);
  });
  (void)window.handle().update(app.cx(), [](Host& host, ui::Window& w, ui::Context<Host>& cx) {
    host.dialog->update(cx.app(), [&](SaveAsDialog& d, SaveAsDialog::Cx& dcx) { d.save(w, dcx); });
  });
  std::filesystem::remove(target);
  app.run_until_parked();
  EXPECT_FALSE(read([](SaveAsDialog& d, ui::App& a) { return d.asks_to_replace(a); }));
  ASSERT_TRUE(finish_export());
  EXPECT_GT(tembro_audio::test::read_bytes(target).size(), 1000u);
}

// The name field's error line grows the row downwards: the extension stays beside the
// field's box.
TEST_F(SaveAsDialogTest, AnErrorUnderTheNameLeavesTheExtensionBesideTheField) {
  const std::filesystem::path song = dir.path() / "song.wav";
  ASSERT_TRUE(tembro_audio::test::make_tone(song, {.seconds = 1.0}));
  tembro_audio::test::write_bytes(dir.path() / "taken.wav", std::vector<unsigned char>{7});
  open(song);
  type_name("taken");
  window.draw();
  const auto offset = [&] {
    return window.bounds_of("save-as-extension").origin.y - window.bounds_of("save-as-name").origin.y;
  };
  const float beside = offset();
  press_save();
  ASSERT_TRUE(finish_export());
  ASSERT_TRUE(field_error("name"));
  window.draw();
  EXPECT_FLOAT_EQ(offset(), beside);
}

// Each field keeps its error line's room: a time error, on one line past its narrow field
// while the other time field shows none, and the name's "already exists" move nothing in
// the dialog, which stays where it opened. Both time errors at once: the start's wraps
// under its own field rather than run into the end's.
TEST_F(SaveAsDialogTest, AnErrorUnderAFieldMovesNothingInTheDialog) {
  const std::filesystem::path song = dir.path() / "song.wav";
  ASSERT_TRUE(tembro_audio::test::make_tone(song, {.seconds = 3.0}));
  tembro_audio::test::write_bytes(dir.path() / "taken.wav", std::vector<unsigned char>{7});
  open(song);
  window.draw();
  const auto places = [&] {
    std::vector<float> ys;
    for (const char* id : {"save-as-range", "save-as-start", "save-as-format", "save-as-name",
                           "save-as-extension", "save-as-add", "save-as-save"})
      ys.push_back(window.bounds_of(id).origin.y);
    return ys;
  };
  const std::vector<float> at_rest = places();
  const std::string invalid(i18n::t("save_as.time_invalid"));
  struct Step {
    const char* name;
    SaveAsDialog::Bound bound;
    const char* text;
    bool start_wrong, end_wrong;
  };
  const Step steps[] = {
      {"start wrong", SaveAsDialog::Bound::Start, "9:99", true, false},
      {"start right again", SaveAsDialog::Bound::Start, "0:01", false, false},
      {"end wrong", SaveAsDialog::Bound::End, "1:2:3:4", false, true},
      {"end right again", SaveAsDialog::Bound::End, "0:02", false, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    type_time(step.bound, step.text);
    window.draw();
    EXPECT_EQ(field_error("start").has_value(), step.start_wrong);
    EXPECT_EQ(field_error("end").has_value(), step.end_wrong);
    EXPECT_EQ(places(), at_rest);
  }

  type_name("taken");
  press_save();
  ASSERT_TRUE(finish_export());
  ASSERT_TRUE(field_error("name"));
  window.draw();
  EXPECT_EQ(places(), at_rest);

  type_time(SaveAsDialog::Bound::Start, "9:99");
  type_time(SaveAsDialog::Bound::End, "9:99");
  window.draw();
  ASSERT_EQ(field_error("start"), std::optional<std::string>(invalid));
  ASSERT_EQ(field_error("end"), std::optional<std::string>(invalid));
  // The wrapped start error takes more than its room.
  EXPECT_GT(window.bounds_of("save-as-format").origin.y - window.bounds_of("save-as-range").origin.y,
            at_rest[2] - at_rest[0]);
}

TEST_F(SaveAsDialogTest, CancelStopsTheExportLeavesNoFileAndTheDialogWorksOn) {
  const std::filesystem::path song = dir.path() / "long.wav";
  ASSERT_TRUE(tembro_audio::test::make_tone(song, {.seconds = 120.0}));
  open(song);
  with([](SaveAsDialog& d, ui::Window&, SaveAsDialog::Cx& cx) { d.on_format_changed(1, cx); });
  type_name("cut");
  press_save();
  press_cancel(); // the job checks the flag before it publishes: it always ends cancelled
  EXPECT_TRUE(read([](SaveAsDialog& d, ui::App&) { return d.is_open(); }));
  ASSERT_TRUE(finish_export());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "cut.mp3"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "cut.mp3.part"));
  EXPECT_TRUE(read([](SaveAsDialog& d, ui::App&) { return d.is_open() && !d.save_error(); }));
  EXPECT_EQ(toasts(), 0u);

  // Usable again: a short clip now saves.
  type_time(SaveAsDialog::Bound::End, "0:02");
  press_save();
  ASSERT_TRUE(finish_export());
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "cut.mp3"));
  // Idle, Cancel closes.
  open(song);
  press_cancel();
  EXPECT_FALSE(read([](SaveAsDialog& d, ui::App&) { return d.is_open(); }));
}

// A worker that ends without sending anything: the channel is closed before the dialog
// first looks at it.
tl::expected<export_::Exporter, std::error_code> silent_worker(export_::ExportRequest) {
  auto [sender, receiver] = base::oneshot::channel<export_::ExportOutcome>();
  { auto dropped = std::move(sender); }
  return export_::Exporter(std::move(receiver), std::make_shared<export_::ExportProgress>(),
                           std::thread());
}

TEST_F(SaveAsDialogTest, AWorkerThatEndsWithoutAnOutcomeFailsTheSave) {
  const std::filesystem::path song = dir.path() / "song.wav";
  ASSERT_TRUE(tembro_audio::test::make_tone(song, {.seconds = 1.0}));
  open(song);
  with([](SaveAsDialog& d, ui::Window&, SaveAsDialog::Cx&) { d.set_spawn_export(silent_worker); });

  // Seen in the dialog: the save fails and Save works again.
  press_save();
  ASSERT_TRUE(read([](SaveAsDialog& d, ui::App&) { return d.exporting(); }));
  app.advance_clock(std::chrono::milliseconds(100));
  ASSERT_FALSE(read([](SaveAsDialog& d, ui::App&) { return d.exporting(); }));
  read([](SaveAsDialog& d, ui::App& a) {
    EXPECT_TRUE(d.is_open());
    EXPECT_EQ(d.save_error(), std::optional<std::string>(i18n::t("save_as.error.encoder")));
    EXPECT_TRUE(d.can_save(a));
  });
  EXPECT_EQ(toasts(), 0u);

  // With the dialog gone, an error toast says it.
  press_save();
  close_and_wait_for_a_toast();
  ASSERT_EQ(toasts(), 1u);
  const auto& toast = kelvane::toast::queue_for(window.window().id(), app.cx()).entries[0].toast;
  EXPECT_EQ(toast.kind, kelvane::toast::ToastKind::Error);
  EXPECT_EQ(toast.title->str(), "song (cut).wav: " + std::string(i18n::t("save_as.error.encoder")));
}

// A worker deaf to the cancel flag, which answers only once the test lets it.
struct DeafWorker {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::shared_ptr<std::promise<void>> ended = std::make_shared<std::promise<void>>();
  std::future<void> has_ended = ended->get_future();
  bool let_go = false;

  void let_it_answer() {
    if (std::exchange(let_go, true)) return;
    release.set_value();
  }
  // Whatever the test did, the worker never outlives it blocked.
  ~DeafWorker() { let_it_answer(); }

  SaveAsDialog::SpawnExport spawner() {
    auto first = std::make_shared<bool>(true);
    return [this, first](
               export_::ExportRequest request) -> tl::expected<export_::Exporter, std::error_code> {
      if (!std::exchange(*first, false)) return export_::Exporter::spawn(std::move(request));
      auto [sender, receiver] = base::oneshot::channel<export_::ExportOutcome>();
      std::thread thread(
          [sender = std::move(sender), released = released, ended = ended]() mutable {
            released.wait();
            (void)sender.send(tl::unexpected(export_::ExportError::encoder_failed()));
            ended->set_value();
          });
      return export_::Exporter(std::move(receiver), std::make_shared<export_::ExportProgress>(),
                               std::move(thread));
    };
  }
};

TEST_F(SaveAsDialogTest, ASecondCancelGivesUpOnAWorkerThatDoesNotAnswer) {
  const std::filesystem::path song = dir.path() / "song.wav";
  ASSERT_TRUE(tembro_audio::test::make_tone(song, {.seconds = 1.0}));
  DeafWorker worker;
  open(song);
  with([&](SaveAsDialog& d, ui::Window&, SaveAsDialog::Cx&) {
    d.set_spawn_export(worker.spawner());
  });
  press_save();
  press_cancel();
  app.advance_clock(std::chrono::milliseconds(300));
  read([](SaveAsDialog& d, ui::App&) {
    EXPECT_TRUE(d.exporting()); // the first Cancel only asks
    EXPECT_TRUE(d.is_open());
  });
  press_cancel();
  ASSERT_FALSE(read([](SaveAsDialog& d, ui::App&) { return d.exporting(); }));
  EXPECT_FALSE(read([](SaveAsDialog& d, ui::App&) { return d.is_open(); }));
  // The press itself tells the cancel: the worker may never answer.
  app.advance_clock(std::chrono::milliseconds(300));
  ASSERT_EQ(toasts(), 1u);
  EXPECT_EQ(kelvane::toast::queue_for(window.window().id(), app.cx()).entries[0].toast.title->str(),
            i18n::t_with("save_as.cancelled", {{"name", "song (cut).wav"}}));

  // The worker's late answer is not lost: with the dialog closed, it comes as a toast.
  worker.let_it_answer();
  worker.has_ended.wait();
  app.advance_clock(std::chrono::milliseconds(300));
  ASSERT_EQ(toasts(), 2u);
  EXPECT_EQ(kelvane::toast::queue_for(window.window().id(), app.cx()).entries[1].toast.title->str(),
            "song (cut).wav: " + std::string(i18n::t("save_as.error.encoder")));
  EXPECT_EQ(read([](SaveAsDialog& d, ui::App&) { return d.save_error(); }), std::nullopt);

  // Usable again: opened once more, it saves.
  open(song);
  EXPECT_TRUE(read([](SaveAsDialog& d, ui::App& a) { return d.can_save(a); }));
  press_save();
  ASSERT_TRUE(finish_export());
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "song (cut).wav"));
}

// Two Cancels before the worker answered: the dialog closes at once and a toast says the
// cancel ran; the worker's own cancelled answer adds no second one.
TEST_F(SaveAsDialogTest, ASecondCancelBeforeTheAnswerClosesAndToastsTheCancel) {
  const std::filesystem::path song = dir.path() / "long.wav";
  ASSERT_TRUE(tembro_audio::test::make_tone(song, {.seconds = 120.0}));
  open(song);
  with([](SaveAsDialog& d, ui::Window&, SaveAsDialog::Cx& cx) { d.on_format_changed(1, cx); });
  type_name("cut");
  press_save();
  press_cancel();
  press_cancel(); // no poll in between: the clock has not moved
  EXPECT_FALSE(read([](SaveAsDialog& d, ui::App&) { return d.is_open(); }));
  EXPECT_EQ(toasts(), 1u);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (export_::Exporter::jobs_running() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_EQ(export_::Exporter::jobs_running(), 0);
  app.advance_clock(std::chrono::milliseconds(300)); // the watch reads the answer
  ASSERT_EQ(toasts(), 1u);
  EXPECT_EQ(kelvane::toast::queue_for(window.window().id(), app.cx()).entries[0].toast.title->str(),
            i18n::t_with("save_as.cancelled", {{"name", "cut.mp3"}}));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "cut.mp3"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "cut.mp3.part"));
}

TEST_F(SaveAsDialogTest, ReleasingTheDialogLetsTheExportFinishAndToast) {
  const std::filesystem::path song = dir.path() / "song.wav";
  ASSERT_TRUE(tembro_audio::test::make_tone(song, {.seconds = 2.0}));
  open(song);
  type_name("kept");
  press_save();
  close_and_wait_for_a_toast();
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "kept.wav"));
  ASSERT_EQ(toasts(), 1u);
}

// A FLAC song cut short on disk: its header states 4 s, its data holds about 1.6 s.
TEST_F(SaveAsDialogTest, ADamagedSongSavesWhatItHasAndSaysHowMuch) {
  const std::filesystem::path song = dir.path() / "song.flac";
  ASSERT_TRUE(tembro_audio::test::make_tone(song, {.seconds = 4.0}));
  std::vector<unsigned char> bytes = tembro_audio::test::read_bytes(song);
  bytes.resize(bytes.size() * 2 / 5);
  tembro_audio::test::write_bytes(song, bytes);
  // What is there, as the player's decoder reads it.
  auto decoder = tembro_audio::decoder::Decoder::open(song);
  ASSERT_TRUE(decoder.has_value());
  std::size_t frames = 0;
  std::vector<float> block;
  while (true) {
    auto next = decoder->next_block(block);
    ASSERT_TRUE(next.has_value());
    if (!*next) break;
    frames += block.size() / (*next)->channels;
  }
  const std::string held = format_time(static_cast<double>(frames) / 44100.0);
  ASSERT_NE(held, "0:04");
  auto warning_for = [&](std::string name) {
    return i18n::t_with("save_as.warning.damaged",
                        {{"name", std::move(name)}, {"held", held}, {"length", "0:04"}});
  };
  auto save_as_mp3 = [&] {
    with([](SaveAsDialog& d, ui::Window&, SaveAsDialog::Cx& cx) { d.on_format_changed(1, cx); });
    press_save();
  };

  // Seen in the dialog, which stays open so that it is read; no toast says "saved".
  open(song);
  save_as_mp3();
  ASSERT_TRUE(finish_export());
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "song (cut).mp3"));
  read([&](SaveAsDialog& d, ui::App&) {
    EXPECT_TRUE(d.is_open());
    EXPECT_EQ(d.save_warning(), std::optional<std::string>(warning_for("song (cut).mp3")));
    EXPECT_EQ(d.save_error(), std::nullopt);
  });
  EXPECT_EQ(toasts(), 0u);

  // With the dialog gone, a warning toast says it.
  open(song);
  EXPECT_EQ(read([](SaveAsDialog& d, ui::App&) { return d.save_warning(); }), std::nullopt);
  save_as_mp3();
  close_and_wait_for_a_toast();
  ASSERT_EQ(toasts(), 1u);
  const auto& toast = kelvane::toast::queue_for(window.window().id(), app.cx()).entries[0].toast;
  EXPECT_EQ(toast.kind, kelvane::toast::ToastKind::Warning);
  EXPECT_EQ(toast.title->str(), warning_for("song (cut 2).mp3"));
}

TEST_F(SaveAsDialogTest, AnUnreadableSongShowsItAndCannotBeSaved) {
  const std::filesystem::path bogus = dir.path() / "bogus.mp3";
  tembro_audio::test::write_bytes(bogus, std::vector<unsigned char>(64, 0x41));
  open(bogus);
  read([](SaveAsDialog& d, ui::App& a) {
    EXPECT_TRUE(std::holds_alternative<SourceUnreadable>(d.source()));
    EXPECT_FALSE(d.can_save(a));
  });
  // A library song without a library is unreadable too.
  with([](SaveAsDialog& d, ui::Window& w, SaveAsDialog::Cx& cx) {
    d.open_for_song(SongRef::library(5), w, cx);
  });
  app.run_until_parked();
  EXPECT_TRUE(read([](SaveAsDialog& d, ui::App&) {
    return std::holds_alternative<SourceUnreadable>(d.source());
  }));
}

} // namespace
} // namespace tembro::views::dialogs::save_as
