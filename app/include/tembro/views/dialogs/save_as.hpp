// The save-as dialog: saves a song, or a clip of it, as a new file in the song's own
// format, as MP3 or as an M4R ringtone.
//
// One dialog per owner, opened again for each song. The source is probed on the
// background executor; the export runs on the export engine's own thread, which the
// dialog follows by polling its progress and its one outcome every 100 ms. The running
// export is shared with the polling task, not owned by the dialog alone: closing or
// releasing the dialog never cancels it, and an outcome that finds no open dialog is
// told through a toast. Quitting the program drops the task and with it the export,
// which stops and removes its partial file. Main thread only, apart from probe_source.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <kelvane/field/input.hpp>
#include <kelvane/overlay/dialog/dialog.hpp>
#include <tembro/library_ctl/library_ctl.hpp>
#include <tembro_audio/export/format.hpp>
#include <tembro_audio/export/job.hpp>
#include <tembro_core/queue/song_ref.hpp>
#include <tembro_core/song.hpp>
#include <tembro_library/actor/library.hpp>
#include <ui/element.hpp>
#include <ui/entity.hpp>
#include <ui/task.hpp>
#include <ui/window.hpp>

namespace tembro::views::dialogs::save_as {

inline constexpr const char* kLogTarget = "tembro::views::save_as_dialog";

using tembro_audio::export_::ExportFormat;

// The probed source song.
struct SourceInfo {
  std::filesystem::path path;
  std::string title;        // the title tag when it is not blank, else the file name
  std::string default_name; // the first free "<stem> (cut)", "<stem> (cut 2)", ...
  double duration = 0.0;    // seconds, above 0
};

struct SourceLoading {};
struct SourceUnreadable {};
using SourceState = std::variant<SourceLoading, SourceUnreadable, SourceInfo>;

// ---- The dialog's rules, free of any entity.

// "m:ss", "h:mm:ss", or "ss" as seconds; a ".d..." decimal on the last part. None for
// anything else (signs, exponents, four parts, seconds of 60 or more after minutes).
[[nodiscard]] std::optional<double> parse_time(std::string_view text);
// Rounded to tenths: "0:00", "1:05.3", "1:00:00".
[[nodiscard]] std::string format_time(double seconds);
// A file name's stem: up to its last ".", the whole name when it has no dot or only a
// leading one; ".." stays "..".
[[nodiscard]] std::string file_stem(const std::filesystem::path& path);
// The catalogue key of what is wrong with the clip, none when it may be saved.
[[nodiscard]] std::optional<std::string_view> range_error(double start, double end,
                                                          double duration);
// Whether a typed name (already trimmed) can be a file name in the chosen folder: not
// empty, no "/", "\" or NUL, not "." or "..".
[[nodiscard]] bool is_plain_file_name(std::string_view name);
// Reads the file (blocking): none when it is unreadable, has no length or is a folder.
[[nodiscard]] std::optional<SourceInfo> probe_source(const tembro_core::Song& song);
// The warning for a file saved from a damaged source, naming the file and how much of the
// clip it holds ("save_as.warning.*"); none for a source that read whole.
[[nodiscard]] std::optional<std::string>
damage_warning(const tembro_audio::export_::Exported& exported);
// The catalogue key for an export failure; none for a cancel.
[[nodiscard]] std::optional<std::string_view>
error_key(const tembro_audio::export_::ExportError& error);

// One note line per target the source cannot be saved as: the label, a colon and why.
[[nodiscard]] std::vector<ui::AnyElement> render_format_notes(const SourceInfo& info,
                                                              ui::Hsla color);

// One export, shared by the dialog and the task that follows it.
struct RunningExport {
  tembro_audio::export_::Exporter exporter;
  std::string name_for_toasts;
  bool add_to_library = true;
  // Set when the user gave up waiting for a worker that does not answer a cancel.
  bool abandoned = false;
};

class SaveAsDialog {
 public:
  using Cx = ui::Context<SaveAsDialog>;
  enum class Bound : std::uint8_t { Start, End };

  // `library` none: library songs are unreadable, outside files still work. `ctl`, when it
  // upgrades, adds saved files to the library.
  [[nodiscard]] static ui::Entity<SaveAsDialog>
  create(std::optional<tembro_library::actor::Library> library,
         ui::WeakEntity<library_ctl::LibraryCtl> ctl, ui::Window& window, ui::App& app);

  // Opens the dialog for the song. While an export runs it only shows the dialog again.
  void open_for_song(tembro_core::queue::SongRef song, ui::Window& window, Cx& cx);

  // ---- Handlers of the controls.
  void apply_time_text(Bound bound, std::string_view text, Cx& cx);
  void on_range_changed(float start, float end, ui::Window& window, Cx& cx);
  void on_format_changed(std::size_t index, Cx& cx);
  void set_add_to_library(bool on, Cx& cx);
  void choose_location(ui::Window& window, Cx& cx);
  void apply_location(const std::filesystem::path& path, ui::Window& window, Cx& cx);
  void save(ui::Window& window, Cx& cx);
  // Asks a running export to stop; a second press while it has not answered gives up on
  // it and closes. With no export, closes.
  void cancel(ui::Window& window, Cx& cx);

  // ---- What the render and the tests read.
  [[nodiscard]] bool can_save(const ui::App& app) const;
  // None also when the name is not a plain file name.
  [[nodiscard]] std::optional<std::filesystem::path> destination(const ui::App& app) const;
  bool exporting() const { return export_ != nullptr; }
  bool is_open() const { return dialog_state_->is_open(); }
  const SourceState& source() const { return source_; }
  double start() const { return start_; }
  double end() const { return end_; }
  std::optional<ExportFormat> format() const { return format_; }
  const std::filesystem::path& folder() const { return folder_; }
  // The place the save prompt answered, until the dialog opens for another song.
  const std::optional<std::filesystem::path>& picked_path() const { return picked_path_; }
  const std::optional<std::string>& save_error() const { return save_error_; }
  // Set when the last export saved its file from a damaged source.
  const std::optional<std::string>& save_warning() const { return save_warning_; }
  float progress() const { return progress_; }
  bool add_to_library() const { return add_to_library_; }
  // Whether Save now waits for a second press to replace the existing file.
  bool asks_to_replace(const ui::App& app) const;
  const ui::Entity<kelvane::field::input::TextField>& start_field() const { return *start_field_; }
  const ui::Entity<kelvane::field::input::TextField>& end_field() const { return *end_field_; }
  const ui::Entity<kelvane::field::input::TextField>& name_field() const { return *name_field_; }

  // How Save starts the export; a test hands in a worker of its own.
  using SpawnExport = std::function<tl::expected<tembro_audio::export_::Exporter, std::error_code>(
      tembro_audio::export_::ExportRequest)>;
  void set_spawn_export(SpawnExport spawn) { spawn_export_ = std::move(spawn); }

  // One step of the watch: false while the export runs. Public for the watch task.
  bool poll_export(ui::Window& window, Cx& cx);

  ui::AnyElement render(ui::Window& window, Cx& cx);

 private:
  SaveAsDialog() = default;

  void run_probe(tembro_core::queue::SongRef song, Cx& cx);
  void apply_probe(std::optional<SourceInfo> info, ui::Window& window, Cx& cx);
  void start_watch(std::shared_ptr<RunningExport> running, Cx& cx);
  void start_export(tembro_audio::export_::ExportRequest request, Cx& cx);
  ui::AnyElement render_body(ui::Window& window, Cx& cx);
  std::optional<std::string> trimmed_name(const ui::App& app) const;

  std::optional<tembro_library::actor::Library> library_;
  ui::WeakEntity<library_ctl::LibraryCtl> library_ctl_;
  std::shared_ptr<RunningExport> export_;
  SpawnExport spawn_export_ = &tembro_audio::export_::Exporter::spawn;
  std::filesystem::path folder_;
  std::optional<std::filesystem::path> picked_path_;
  SourceState source_ = SourceLoading{};
  std::optional<ui::Task<void>> probe_task_;
  std::shared_ptr<kelvane::overlay::dialog::DialogState> dialog_state_;
  // Made with the dialog and kept for its life; optional only because they are made
  // after it.
  std::optional<ui::Entity<kelvane::field::input::TextField>> start_field_;
  std::optional<ui::Entity<kelvane::field::input::TextField>> end_field_;
  std::optional<ui::Entity<kelvane::field::input::TextField>> name_field_;
  double start_ = 0.0;
  double end_ = 0.0;
  std::optional<std::string> save_error_;
  std::optional<std::string> save_warning_;
  float progress_ = 0.0f;
  bool add_to_library_ = true;
  std::optional<ExportFormat> format_;
  // The picked file that exists and that Save asked about replacing; the next Save of
  // the same destination replaces it.
  std::optional<std::filesystem::path> replace_asked_for_;
  // Set by the first Cancel of a running export; a second one gives up on it.
  bool cancel_sent_ = false;
  // Save is asking a worker whether the picked file is there; Save waits for the answer.
  bool checking_target_ = false;
  ui::AnyWindowHandle window_{ui::WindowId{}};
};

} // namespace tembro::views::dialogs::save_as
