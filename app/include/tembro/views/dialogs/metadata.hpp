// The tag editor: the fifteen text tags, the comment, the file name and the cover of one
// song, and optionally the album-wide values of its album or folder.
//
// A new editor for every opening. It loads through the metadata worker, saves the song
// first and the group after it, and tells its owner of each save and, once, of its
// closing. It never closes by itself over edits that were not saved. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <kelvane/field/input.hpp>
#include <kelvane/field/textarea.hpp>
#include <kelvane/overlay/dialog/dialog.hpp>
#include <tembro/views/dialogs/openers.hpp>
#include <tembro_library/metadata_ops/metadata_ops.hpp>
#include <tembro_library/tags/tag_changes.hpp>
#include <ui/element.hpp>
#include <ui/entity.hpp>
#include <ui/image.hpp>
#include <ui/input.hpp>
#include <ui/subscription.hpp>
#include <ui/window.hpp>

namespace tembro::views::dialogs::metadata {

inline constexpr const char* kLogTarget = "tembro::views::metadata";

// A path as the user reads it: invalid bytes become U+FFFD.
[[nodiscard]] std::string path_text(const std::filesystem::path& path);
// The file name of the path, or the whole path when it has none.
[[nodiscard]] std::string display_file_name(const std::filesystem::path& path);
// Asks the player to read its current song again.
void refresh_player(ui::App& app);

} // namespace tembro::views::dialogs::metadata

namespace tembro::views::dialogs::metadata::fields {

// The single-line tag fields, in the order of their creation and of the tag record.
enum class TagField : std::uint8_t {
  Title,
  Artist,
  Album,
  AlbumArtist,
  TrackNo,
  TrackTotal,
  DiscNo,
  DiscTotal,
  Year,
  Genre,
  Composer,
  Publisher,
  Copyright,
  Bpm,
  Grouping,
};
inline constexpr std::size_t kTagFieldCount = 15;

// "title", "album_artist", ...: the element id is "metadata-" and this.
[[nodiscard]] std::string_view key(TagField field);
// The tag record's slot of the field.
[[nodiscard]] std::optional<std::string>& slot(tembro_library::tags::TagFieldValues& values,
                                               TagField field);
[[nodiscard]] const std::optional<std::string>& slot(const tembro_library::tags::TagRecord& values,
                                                     TagField field);

// (stem, extension with its dot); a name without a dot or with only a leading one is all
// stem.
[[nodiscard]] std::pair<std::string, std::string> split_extension(std::string_view name);
// The trimmed edited text when it differs from the trimmed loaded one (absent counts as
// empty); none when equal.
[[nodiscard]] std::optional<std::string> changed_value(const std::optional<std::string>& loaded,
                                                       const std::optional<std::string>& edited);
// A typed audio extension the file-name field drops ("mp3", ".FLAC", ...).
[[nodiscard]] bool is_audio_extension(std::string_view extension);
[[nodiscard]] std::string name_error_text(const tembro_library::metadata_ops::FileNameError& error);

} // namespace tembro::views::dialogs::metadata::fields

namespace tembro::views::dialogs::metadata {

[[nodiscard]] std::string error_text(const tembro_library::metadata_ops::MetadataError& error);

// What a group save reports.
struct BulkReport {
  std::string summary;
  std::vector<std::string> lines;
};

// The summary and the lines for a group outcome; own_song is left out of the count of
// other songs saved (the group job saves it again).
[[nodiscard]] BulkReport bulk_report(const tembro_library::metadata_ops::GroupOutcome& outcome,
                                     std::optional<std::int64_t> own_song);
// Whether a group outcome leaves something to show.
[[nodiscard]] bool needs_attention(const tembro_library::metadata_ops::GroupOutcome& outcome);

struct LoadingState {};
struct LoadedState {};
struct FailedState {
  std::string message;
};
using LoadState = std::variant<LoadingState, LoadedState, FailedState>;

enum class CoverNotice : std::uint8_t { Unsupported, TooLarge, ReadFailed };

struct EditorFields {
  std::string extension;   // with its dot; empty when the name has none
  std::string loaded_name; // as loaded
  std::vector<std::pair<fields::TagField, ui::Entity<kelvane::field::input::TextField>>> fields;
  ui::Entity<kelvane::field::input::TextField> file_name_field;
  ui::Entity<kelvane::field::textarea::TextArea> comment_field;
};

class MetadataDialog {
 public:
  using Cx = ui::Context<MetadataDialog>;

  [[nodiscard]] static ui::Entity<MetadataDialog>
  create(tembro_library::metadata_ops::MetadataOps ops, tembro_core::queue::SongRef song,
         std::optional<dialogs::MetadataGroup> group, ui::Window& window, ui::App& app);
  [[nodiscard]] static ui::Subscription
  subscribe(const ui::Entity<MetadataDialog>& dialog,
            std::function<void(DialogEvent, ui::App&)> on_event, ui::App& app);

  void
  on_loaded(tembro_library::metadata_ops::MetadataResult<tembro_library::metadata_ops::MetadataRead>
                reply,
            ui::Window& window, Cx& cx);
  void on_filename_changed(std::string_view text, ui::Window& window, Cx& cx);
  void set_apply_to_group(bool on, Cx& cx);
  void cancel(ui::Window& window, Cx& cx);
  void save(ui::Window& window, Cx& cx);
  // The song stopped being current: closes unless saving or holding unsaved edits.
  void close_on_song_change(Cx& cx);
  [[nodiscard]] bool has_unsaved_edits(const ui::App& app) const;

  // The cover.
  void choose_cover(ui::Window& window, Cx& cx);
  void load_cover_path(std::filesystem::path path, Cx& cx);
  // Offered bytes: the size test first, then the kind.
  void set_cover_image(std::vector<std::uint8_t> bytes, Cx& cx);
  // Ctrl+V over the cover: the clipboard's first picture, or the first of its copied
  // files, read without blocking the window.
  void paste_cover(Cx& cx);
  void set_cover_hovered(bool hovered, Cx& cx);
  bool cover_hovered() const { return cover_hovered_; }
  void remove_cover(Cx& cx);
  void undo_cover(Cx& cx);

  const tembro_core::queue::SongRef& song() const { return song_; }
  const LoadState& load_state() const { return load_state_; }
  const std::optional<EditorFields>& editor() const { return editor_; }
  const std::optional<std::string>& name_error() const { return name_error_; }
  const std::optional<std::string>& save_error() const { return save_error_; }
  // The tag key of the field a failed save refused ("title"), shown again beside it.
  const std::optional<std::string>& save_error_field() const { return save_error_field_; }
  const std::optional<BulkReport>& group_report() const { return group_report_; }
  const tembro_library::tags::CoverChange& cover_change() const { return cover_change_; }
  std::optional<CoverNotice> cover_notice() const { return cover_notice_; }
  bool apply_to_group() const { return apply_to_group_; }
  bool saving() const { return saving_; }
  bool written() const { return written_; }
  bool is_open() const { return dialog_->is_open(); }

  ui::AnyElement render(ui::Window& window, Cx& cx);

 private:
  MetadataDialog() = default;
  void apply_save_outcome(
      tembro_library::metadata_ops::MetadataResult<tembro_library::metadata_ops::SaveOutcome> saved,
      std::optional<
          tembro_library::metadata_ops::MetadataResult<tembro_library::metadata_ops::GroupOutcome>>
          group,
      ui::Window& window, Cx& cx);
  void refresh_preview();
  ui::AnyElement render_cover(ui::Window& window, Cx& cx);

  std::optional<tembro_library::metadata_ops::MetadataOps> ops_;
  tembro_core::queue::SongRef song_;
  std::optional<dialogs::MetadataGroup> group_;
  std::optional<tembro_library::metadata_ops::MetadataRead> loaded_;
  std::optional<EditorFields> editor_;
  std::vector<ui::Subscription> field_subscriptions_;
  std::optional<std::string> name_error_;
  std::optional<std::string> save_error_;
  std::optional<std::string> save_error_field_;
  std::optional<BulkReport> group_report_;
  LoadState load_state_ = LoadingState{};
  std::shared_ptr<kelvane::overlay::dialog::DialogState> dialog_;
  tembro_library::tags::CoverChange cover_change_ = tembro_library::tags::CoverKeep{};
  std::optional<CoverNotice> cover_notice_;
  std::shared_ptr<const ui::EncodedImage> preview_;
  // Raised by every cover pick, remove and undo: a slow read of an earlier pick is dropped.
  std::uint64_t pick_generation_ = 0;
  bool cover_hovered_ = false;
  bool compilation_ = false;
  bool apply_to_group_ = false;
  bool saving_ = false;
  bool written_ = false;
  bool close_reported_ = false;
  ui::AnyWindowHandle window_{ui::WindowId{}};
  // The field list's scroll position: a save's report is brought into view.
  ui::ScrollHandle report_scroll_;
};

} // namespace tembro::views::dialogs::metadata
