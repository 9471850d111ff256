// The save-as dialog. Sections: the rules (time texts, names, probe); opening and the
// probe; the controls' handlers; saving and following the export; the render.
#include <tembro/views/dialogs/save_as.hpp>

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <kelvane/button/button.hpp>
#include <kelvane/checkbox/checkbox.hpp>
#include <kelvane/field/shell.hpp>
#include <kelvane/progress/progress.hpp>
#include <kelvane/radio/radio.hpp>
#include <kelvane/scroll/scroll_area.hpp>
#include <kelvane/slider/range.hpp>
#include <kelvane/theme/theme.hpp>
#include <kelvane/toast/queue.hpp>
#include <tembro_audio/decoder.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <tembro_core/logging/log.hpp>
#include <tembro_core/paths/paths.hpp>
#include <tembro_core/text/unicode.hpp>
#include <ui/path_prompt.hpp>
#include <ui/ui.hpp>

namespace tembro::views::dialogs::save_as {

namespace export_ = tembro_audio::export_;
namespace i18n = tembro_core::i18n;
using kelvane::field::input::TextField;

namespace {

// format_time() rounds to a tenth, so the text of a bound can lie up to 0.05 s past the song:
// 12.36 s is written as 0:12.4. That text must still be accepted when it is read back.
constexpr double kEndSlack = 0.05;    // seconds a typed or slid bound may pass the song's end
constexpr double kShortestClip = 0.1; // seconds; the export engine refuses shorter clips
// 10.1 − 10 is a hair below 0.1 in binary: a clip typed as exactly 0.1 s long must pass.
constexpr double kClipTolerance = 1e-9;
// Seconds. Only the warning in render_body() depends on it; a longer clip can still be saved.
constexpr double kRingtoneLimit = 40.0;
// How often the watch task looks at the export, and so how often the progress shown is renewed.
constexpr auto kPollInterval = std::chrono::milliseconds(100);
// The order has two uses. apply_probe() preselects the first format the source allows, and the
// radio group's index counts along this list, so the labels in render_body() must follow any
// change to it.
constexpr ExportFormat kFormats[] = {ExportFormat::Current, ExportFormat::Mp3, ExportFormat::M4r};

// Keeps out what a number parser would accept by itself, such as "-5" or "inf". An empty part is
// refused, which makes "1::30" and an empty field invalid. "1.2.3" passes here and is caught later
// in parse_time().
bool digits_and_dots(std::string_view part) {
  if (part.empty()) return false;
  for (char c : part) {
    if ((c < '0' || c > '9') && c != '.') return false;
  }
  return true;
}

std::string text(std::string_view key) {
  return std::string(i18n::t(key));
}

// Asks the exporter whether it has a way to write this format from this source. The preselection,
// the radio group and can_save() share the question, so they agree.
bool plan_accepts(const std::filesystem::path& source, ExportFormat format) {
  return export_::ExportPlan::choose(source, format).has_value();
}

std::string lossy_file_name(const std::filesystem::path& path) {
  return tembro_core::paths::path_text(path.filename());
}

// Two paths that name the same place component by component.
bool same_components(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Taking both ends also compares the number of components. The comparison is on text alone:
  // links and ".." are not resolved.
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

void push_toast(ui::AnyWindowHandle window, ui::App& app, std::string message,
                kelvane::toast::ToastKind kind) {
  (void)window.update(app, [&](ui::Window& w, ui::App& cx) {
    // A window update that fails is ignored, and the toast is then not shown.
    kelvane::toast::Toast toast;
    toast.title = ui::SharedString(std::move(message));
    toast.kind = kind;
    toast.duration = std::chrono::seconds(5);
    kelvane::toast::push_toast(w, cx, std::move(toast));
  });
}

// Hands a saved file to the library when the user asked for it; the library controller
// then tells the user itself. False when there is no library to hand it to.
bool hand_to_library(const export_::Exported& exported, const RunningExport& running,
                     ui::WeakEntity<library_ctl::LibraryCtl> ctl, ui::App& app) {
  // Reads the choice stored when the export began, so a later change of the checkbox does not
  // affect a file already being written.
  if (!running.add_to_library) return false;
  auto c = ctl.upgrade();
  if (!c) return false;
  c->update(app, [&](library_ctl::LibraryCtl& lc, library_ctl::LibraryCtl::Cx& lcx) {
    lc.add_saved_file(exported.destination, lossy_file_name(exported.destination), lcx);
  });
  return true;
}

// What a finished export tells the user once its dialog is closed or gone. A file saved
// from a damaged source is told by a warning toast of its own, whatever the library says.
void report_in_background(const export_::ExportOutcome& outcome, const RunningExport& running,
                          ui::WeakEntity<library_ctl::LibraryCtl> ctl, ui::AnyWindowHandle window,
                          ui::App& app) {
  if (outcome) {
    const std::optional<std::string> warning = damage_warning(*outcome);
    if (warning) push_toast(window, app, *warning, kelvane::toast::ToastKind::Warning);
    // hand_to_library() stands first on purpose. With the operands swapped, a warning would end
    // the test early and a damaged file would not be added to the library.
    if (hand_to_library(*outcome, running, ctl, app) || warning) return;
    push_toast(window, app,
               i18n::t_with("save_as.saved", {{"name", lossy_file_name(outcome->destination)}}),
               kelvane::toast::ToastKind::Success);
    return;
  }
  // A null key means the export was cancelled, which is told as information and not as an error.
  const std::optional<std::string_view> key = error_key(outcome.error());
  if (!key) {
    // Given up on with a second Cancel: that press told the person already.
    if (running.abandoned) return;
    // Cancelled with the dialog closed: the toast is where the person sees the cancel ran.
    push_toast(window, app, i18n::t_with("save_as.cancelled", {{"name", running.name_for_toasts}}),
               kelvane::toast::ToastKind::Info);
    return;
  }
  // With the dialog out of sight, the file name in front tells which export the message is about.
  push_toast(window, app, fmt::format("{}: {}", running.name_for_toasts, i18n::t(*key)),
             kelvane::toast::ToastKind::Error);
}

} // namespace

// ---------------------------------------------------------------------------------------
// The rules.

std::optional<double> parse_time(std::string_view input) {
  // Reads seconds, m:ss or h:mm:ss. "1:02:03.5" splits into 1, 02 and 03.5 and gives (1 * 60 + 2)
  // * 60 + 3.5 = 3723.5 seconds.
  const std::string_view trimmed = tembro_core::text::trim(input);
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  while (true) {
    const std::size_t colon = trimmed.find(':', from);
    // Without a further colon the length is npos, which takes the rest of the text. So there is at
    // least one part, and parts.back() below is valid even for empty input.
    parts.push_back(trimmed.substr(from, colon == std::string_view::npos ? colon : colon - from));
    if (colon == std::string_view::npos) break;
    from = colon + 1;
  }
  if (parts.size() > 3) return std::nullopt;
  for (std::string_view part : parts) {
    if (!digits_and_dots(part)) return std::nullopt;
  }
  // Only the last part may hold a fraction; the parts before it are read as whole numbers.
  const std::string_view last = parts.back();
  double seconds = 0.0;
  const auto [end, error] =
      std::from_chars(last.data(), last.data() + last.size(), seconds, std::chars_format::fixed);
  // The parser must have used the whole part: for "3.5.1" it stops at the second dot and leaves
  // ".1", so the text is refused. A number too large for a double arrives as an error code.
  if (error != std::errc() || end != last.data() + last.size() || !std::isfinite(seconds) ||
      seconds < 0.0) {
    return std::nullopt;
  }
  // A number on its own has no upper limit here, so "90" means ninety seconds. Behind a colon,
  // seconds must stay below 60, and "1:75" is refused.
  if (parts.size() == 1) return seconds;
  if (seconds >= 60.0) return std::nullopt;
  double leading = 0.0;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    std::uint32_t value = 0;
    const std::string_view part = parts[i];
    // Reading an unsigned integer stops at a dot, so "1.5:00" is refused by the test on p. The
    // value itself is not limited to 59: "90:00" gives 5400 seconds.
    const auto [p, e] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (e != std::errc() || p != part.data() + part.size()) return std::nullopt;
    leading = leading * 60.0 + value;
  }
  return leading * 60.0 + seconds;
}

// Writes seconds in a form parse_time() reads back, exact to a tenth. Negative values and NaN are
// shown as 0:00.
std::string format_time(double seconds) {
  const double clamped = std::isnan(seconds) ? 0.0 : std::max(seconds, 0.0);
  // Rounding to whole tenths before splitting lets the carry travel: 59.97 becomes 600 tenths and
  // reads 1:00. Rounding the seconds part alone would give 0:60.
  const double rounded = std::round(clamped * 10.0);
  // Converting a double beyond the integer's range is undefined behaviour. The bound lies a little
  // below 2^64, and infinity also takes this branch.
  const auto tenths = rounded >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max()
                                        : static_cast<std::uint64_t>(rounded);
  std::string out;
  // 36000 tenths are one hour, and hours are shown only from there on. 3723.5 s is 37235 tenths: 1
  // hour, 2 minutes, 3 seconds and 5 tenths, written 1:02:03.5.
  if (tenths >= 36000) {
    out = fmt::format("{}:{:02}:{:02}", tenths / 36000, (tenths / 600) % 60, (tenths / 10) % 60);
  } else {
    out = fmt::format("{}:{:02}", tenths / 600, (tenths / 10) % 60);
  }
  // Whole seconds are written without a fraction, so 90 s reads 1:30 and not 1:30.0.
  if (tenths % 10 != 0) out += fmt::format(".{}", tenths % 10);
  return out;
}

// Cuts off the last extension only: "live.take.flac" gives "live.take". A name whose only dot
// comes first, such as ".hidden", is kept whole.
std::string file_stem(const std::filesystem::path& path) {
  const std::string name = lossy_file_name(path);
  // The last dot of ".." is at index 1, so without this line the result would be ".".
  if (name == "..") return name;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// Returns the key of the first rule the clip breaks, or nothing when it may be saved. can_save()
// and the line beside the time fields both use it, so a blocked button and the message shown
// agree.
std::optional<std::string_view> range_error(double start, double end, double duration) {
  if (start > duration + kEndSlack || end > duration + kEndSlack) return "save_as.time_invalid";
  // One test covers two cases: an end before the start gives a negative length, which is below the
  // shortest clip as well.
  if (end - start < kShortestClip - kClipTolerance) return "save_as.order_invalid";
  return std::nullopt;
}

// Gives no text for an undamaged source, and callers use that to tell the two kinds of success
// apart.
std::optional<std::string> damage_warning(const export_::Exported& exported) {
  if (!exported.damage) return std::nullopt;
  const export_::SourceDamage& damage = *exported.damage;
  // Short of the clip: say how much is there; else the length is whole but stretches of
  // it are not.
  const bool short_of_clip =
      damage.held_seconds < damage.clip_seconds - export_::kShortfallTolerance;
  // Both texts get the same values.
  return i18n::t_with(short_of_clip ? "save_as.warning.damaged" : "save_as.warning.damaged_frames",
                      {{"name", lossy_file_name(exported.destination)},
                       {"held", format_time(damage.held_seconds)},
                       {"length", format_time(damage.clip_seconds)}});
}

// True for a name that stays inside the folder it is joined to. The backslash is refused too,
// although it is an ordinary character in names on some systems.
bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The length 3 is given because the set contains a NUL. Built from the bare literal, the view
  // would end before it and a NUL in the name would go unnoticed.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// Gathers what the dialog needs to know about a song, or nothing when it cannot be used. It
// touches the disk and may open a decoder, so run_probe() calls it on a background thread.
std::optional<SourceInfo> probe_source(const tembro_core::Song& song) {
  const std::filesystem::path& path = song.file_path;
  double duration = song.duration;
  // Written as a negation so that NaN counts as unknown too. Only then is the file opened to ask
  // for its length.
  if (!(duration > 0.0)) {
    auto decoder = tembro_audio::decoder::Decoder::open(path);
    if (!decoder) return std::nullopt;
    duration = decoder->duration();
  }
  // Checks the decoder's answer as well as the record's: a length of zero, NaN or infinity would
  // leave no usable range.
  if (!(duration > 0.0) || !std::isfinite(duration)) return std::nullopt;
  std::error_code error;
  // The error code form does not throw. A file that is gone, or a folder in its place, makes the
  // source unreadable even when the record knew a length.
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) {
    return std::nullopt;
  }

  SourceInfo info;
  info.path = path;
  info.duration = duration;
  // The trimmed copy only decides whether there is a title. A title of spaces falls back to the
  // file name of the record, and then to that of the path.
  const std::string_view title =
      song.title ? tembro_core::text::trim(*song.title) : std::string_view();
  info.title = !title.empty()           ? *song.title
               : !song.filename.empty() ? song.filename
                                        : lossy_file_name(path);

  // A name is free only when no target would meet a file of that name, so the default
  // holds whichever format the user picks.
  const std::filesystem::path folder = path.parent_path();
  const std::string stem = file_stem(path);
  // The source's own extension may also be mp3 or m4r; the name is then merely looked up twice.
  const std::string extensions[] = {ExportFormat(ExportFormat::Current).file_extension(path), "mp3",
                                    "m4r"};
  // The first try has no number and the second carries 2: for "Song.flac" the names are "Song
  // (cut)", "Song (cut 2)" and so on. An existing "Song (cut).mp3" rules out the first one even
  // when another format is selected.
  for (std::uint64_t n = 1;; ++n) {
    std::string candidate = n == 1 ? stem + " (cut)" : fmt::format("{} (cut {})", stem, n);
    bool free = true;
    for (const std::string& ext : extensions) {
      std::error_code exists_error;
      // On an error exists() gives false, so the name counts as free. The loop therefore also ends
      // when the folder cannot be looked into.
      if (std::filesystem::exists(folder / (candidate + "." + ext), exists_error)) {
        free = false;
        break;
      }
    }
    if (free) {
      info.default_name = std::move(candidate);
      break;
    }
  }
  return info;
}

// Maps an export error to the key of its message. Cancelled has none, since the user asked for it,
// and callers treat the empty result as a case of its own.
std::optional<std::string_view> error_key(const export_::ExportError& error) {
  switch (error.kind()) {
  case export_::ExportErrorKind::DestinationIsSource:
    return "save_as.error.same_as_source";
  case export_::ExportErrorKind::DestinationExists:
    return "save_as.error.exists";
  case export_::ExportErrorKind::ClipEmpty:
    return "save_as.error.empty";
  case export_::ExportErrorKind::FormatUnavailable:
    return "save_as.error.unavailable";
  case export_::ExportErrorKind::CannotReadSource:
    return "save_as.error.source";
  case export_::ExportErrorKind::EncoderFailed:
    return "save_as.error.encoder";
  case export_::ExportErrorKind::CannotWriteDestination:
    return "save_as.error.write";
  case export_::ExportErrorKind::Cancelled:
    return std::nullopt;
  }
  // Only a value outside the enumerators gets here; it is told as an encoder failure.
  return "save_as.error.encoder";
}

// ---------------------------------------------------------------------------------------
// Creating, opening and the probe.

ui::Entity<SaveAsDialog> SaveAsDialog::create(std::optional<tembro_library::actor::Library> library,
                                              ui::WeakEntity<library_ctl::LibraryCtl> ctl,
                                              ui::Window& window, ui::App& app) {
  // Builds the dialog with empty fields. The song comes later through open_for_song(), so one
  // dialog serves one song after another.
  return app.new_entity<SaveAsDialog>([&](Cx& cx) {
    ui::WeakEntity<SaveAsDialog> self = cx.weak_entity();
    // One builder for both time fields. The bound is copied into the callback, which is how
    // apply_time_text() knows which field has spoken.
    auto time_field = [&](const char* id, const char* label, Bound bound) {
      return app.new_entity<TextField>([&](ui::Context<TextField>& fcx) {
        // The error line's room is kept: an error moves nothing and the dialog stays still.
        return TextField::create(id, window, fcx)
            .label(i18n::t(label))
            .placeholder(i18n::t("save_as.time_hint"))
            .keep_message_room(true)
            .one_line_message(true)
            .on_change(kelvane::field::text_callback(
                [self, bound](const ui::SharedString& text, ui::Window&, ui::App& app) {
                  // The field is still inside its own update here, and the check writes
                  // its error line: it runs once that update is over.
                  (void)self.update(app, [&](SaveAsDialog&, Cx& cx) {
                    // The text is captured by value, because the reference given to the callback
                    // need not be valid any more when the deferred call runs.
                    cx.defer([bound, text](SaveAsDialog& d, Cx& dcx) {
                      d.apply_time_text(bound, text.view(), dcx);
                    });
                  });
                }));
      });
    };
    SaveAsDialog dialog;
    dialog.library_ = std::move(library);
    dialog.library_ctl_ = std::move(ctl);
    dialog.dialog_state_ = kelvane::overlay::dialog::DialogState::create(app);
    dialog.start_field_.emplace(time_field("save-as-start", "save_as.start", Bound::Start));
    dialog.end_field_.emplace(time_field("save-as-end", "save_as.end", Bound::End));
    dialog.name_field_.emplace(app.new_entity<TextField>([&](ui::Context<TextField>& fcx) {
      return TextField::create("save-as-name", window, fcx)
          .label(i18n::t("save_as.name"))
          .keep_message_room(true)
          .on_change(kelvane::field::text_callback(
              [self](const ui::SharedString&, ui::Window&, ui::App& app) {
                // The destination line and the Save button follow the name.
                (void)self.update(app, [](SaveAsDialog&, Cx& cx) { cx.notify(); });
              }));
    }));
    // Work that ends later finds its window through this handle. It is renewed at each opening and
    // before each save.
    dialog.window_ = window.handle();
    return dialog;
  });
}

namespace {

// Passes the field and its own context to f, which saves the small helpers below from repeating
// the nested update.
template <class F> void with_field(const ui::Entity<TextField>& field, ui::App& app, F f) {
  field.update(app, [&](TextField& value, ui::Context<TextField>& fcx) { f(value, fcx); });
}

// "clear and reset": set_value is silent, so no change callback runs back into the dialog.
void reset_field(const ui::Entity<TextField>& field, ui::Window& window, ui::App& app) {
  with_field(field, app, [&](TextField& f, ui::Context<TextField>& fcx) {
    f.set_value("", window, fcx);
    f.set_error(std::nullopt, fcx);
  });
}

// A new text makes the field's old error stale ("already exists" after a new pick).
void write_field(const ui::Entity<TextField>& field, std::string_view text, ui::Window& window,
                 ui::App& app) {
  with_field(field, app, [&](TextField& f, ui::Context<TextField>& fcx) {
    f.set_value(text, window, fcx);
    f.set_error(std::nullopt, fcx);
  });
}

// Shows the text of the key under the field, or clears the line when there is no key.
void set_field_error(const ui::Entity<TextField>& field, std::optional<std::string_view> key,
                     ui::App& app) {
  with_field(field, app, [&](TextField& f, ui::Context<TextField>& fcx) {
    f.set_error(key ? std::optional<ui::SharedString>(i18n::t(*key)) : std::nullopt, fcx);
  });
}

// The time error is wider than its 88 px field: on one line it runs on under the next
// field, so the start's does that only while the end shows none (the end's has the
// range line's room beside it); both shown, the start's wraps under its own field.
void fit_time_errors(const ui::Entity<TextField>& start, const ui::Entity<TextField>& end,
                     ui::App& app) {
  // Reads what the end field shows at this moment, so callers must set or clear the end's error
  // before they call this.
  const bool end_shows = end.read(app).invalid();
  with_field(start, app, [&](TextField& f, ui::Context<TextField>& fcx) {
    f.set_one_line_message(!end_shows, fcx);
  });
}

} // namespace

// Shows the dialog for a song. While an export is running the given song is not looked at: the
// dialog has a single export to follow, and replacing its state would lose sight of it.
void SaveAsDialog::open_for_song(tembro_core::queue::SongRef song, ui::Window& window, Cx& cx) {
  window_ = window.handle();
  if (export_) {
    // The running export and everything set for it stay; the dialog only shows again.
    if (!dialog_state_->is_open()) dialog_state_->on_open(window, cx.app());
    cx.notify();
    return;
  }
  // Set before the rest is cleared. While the source is loading can_save() refuses, so bounds left
  // from an earlier song cannot be saved together with the new one.
  source_ = SourceLoading{};
  save_error_.reset();
  save_warning_.reset();
  progress_ = 0.0f;
  // The right to replace a file comes from a pick in the save prompt and lasts for one opening
  // only.
  picked_path_.reset();
  replace_asked_for_.reset();
  cancel_sent_ = false;
  for (const auto* field : {&start_field_, &end_field_, &name_field_}) {
    reset_field(**field, window, cx.app());
  }
  fit_time_errors(*start_field_, *end_field_, cx.app());
  if (!dialog_state_->is_open()) dialog_state_->on_open(window, cx.app());
  // The dialog is already open at this point and shows its loading text until the probe reports
  // back.
  run_probe(std::move(song), cx);
  cx.notify();
}

// Finds the song's record, lets a background thread examine the file, and brings the result back
// to the dialog. Each failure on the way leaves info empty, which apply_probe() shows as an
// unreadable source.
void SaveAsDialog::run_probe(tembro_core::queue::SongRef song, Cx& cx) {
  // Replacing the task drops the older probe, so its result can never land.
  probe_task_.emplace(
      cx.spawn([song = std::move(song), library = library_](
                   ui::WeakEntity<SaveAsDialog> self, ui::AsyncApp cx) mutable -> ui::Task<void> {
        std::optional<tembro_core::Song> record;
        // A song from outside the library has no record there, so one is made up from its path.
        // probe_source() then works the same way for both kinds.
        if (const std::filesystem::path* path = song.external_path()) {
          tembro_core::Song outside;
          outside.id = song;
          outside.file_path = *path;
          outside.filename = lossy_file_name(*path);
          record.emplace(std::move(outside));
        } else if (library) {
          auto reply = library->songs_by_paths(
              {tembro_library::store::SongKey::id(song.library_id().value_or(0))});
          auto answer = co_await ui::recv(std::move(reply));
          if (answer && *answer && !(*answer)->empty())
            record.emplace(std::move((*answer)->front()));
        }
        std::optional<SourceInfo> info;
        if (record) {
          // Awaiting the job leaves the interface thread free while a slow disk is read. The
          // record is moved in, so the job depends on nothing of the dialog.
          auto job =
              cx.background().spawn([record = std::move(*record)] { return probe_source(record); });
          info = co_await std::move(job);
        }
        (void)cx.update(self, [&](SaveAsDialog& d, Cx& dcx) {
          (void)d.window_.update(dcx.app(), [&](ui::Window& window, ui::App&) {
            d.apply_probe(std::move(info), window, dcx);
          });
        });
      }));
}

// Ends the loading state, either as unreadable or with everything the controls need: the whole
// song as clip, a format, the song's own folder and a free name.
void SaveAsDialog::apply_probe(std::optional<SourceInfo> info, ui::Window& window, Cx& cx) {
  if (!info) {
    source_ = SourceUnreadable{};
    cx.notify();
    return;
  }
  start_ = 0.0;
  end_ = info->duration;
  // Cleared first, since the loop sets it only when a format is accepted. With none accepted it
  // stays empty, and can_save() then refuses.
  format_.reset();
  for (ExportFormat format : kFormats) {
    if (plan_accepts(info->path, format)) {
      format_ = format;
      break;
    }
  }
  folder_ = info->path.parent_path();
  // The fields show rounded text while start_ and end_ keep the exact values: a song of 12.36 s
  // shows 0:12.4, and the clip still ends at 12.36.
  write_field(*start_field_, format_time(start_), window, cx.app());
  write_field(*end_field_, format_time(end_), window, cx.app());
  write_field(*name_field_, info->default_name, window, cx.app());
  // Done last, because the lines above still read info and this moves it away.
  source_ = std::move(*info);
  cx.notify();
}

// ---------------------------------------------------------------------------------------
// The controls' handlers.

void SaveAsDialog::apply_time_text(Bound bound, std::string_view text, Cx& cx) {
  // Before the source is ready only resets write into the fields; they are not the user's.
  const auto* info = std::get_if<SourceInfo>(&source_);
  if (!info) return;
  const ui::Entity<TextField>& field = bound == Bound::Start ? *start_field_ : *end_field_;
  // An unreadable text gives no value, and a readable one may still lie past the song. Both cases
  // end in the same message under the field.
  const std::optional<double> value = parse_time(text);
  // The slack lets the rounded text through and the minimum brings it back inside the song. For a
  // length of 12.36 s, "0:12.4" is below 12.41, so it is accepted and stored as 12.36.
  if (value && *value <= info->duration + kEndSlack) {
    (bound == Bound::Start ? start_ : end_) = std::min(*value, info->duration);
    set_field_error(field, std::nullopt, cx.app());
  } else {
    set_field_error(field, "save_as.time_invalid", cx.app());
  }
  // Called after either field has changed, since the layout of the start's message depends on
  // whether the end shows one.
  fit_time_errors(*start_field_, *end_field_, cx.app());
  cx.notify();
}

// Takes both handles from the slider, and stores and rewrites only a bound whose value differs.
// write_field() does not trigger the change callback, so the new text is not parsed back into the
// bound.
void SaveAsDialog::on_range_changed(float start, float end, ui::Window& window, Cx& cx) {
  const double new_start = start;
  const double new_end = end;
  if (new_start != start_) {
    start_ = new_start;
    write_field(*start_field_, format_time(start_), window, cx.app());
    set_field_error(*start_field_, std::nullopt, cx.app());
  }
  if (new_end != end_) {
    end_ = new_end;
    write_field(*end_field_, format_time(end_), window, cx.app());
    set_field_error(*end_field_, std::nullopt, cx.app());
  }
  fit_time_errors(*start_field_, *end_field_, cx.app());
  cx.notify();
}

void SaveAsDialog::on_format_changed(std::size_t index, Cx& cx) {
  // An index outside the list clears the choice, and without a format nothing can be saved.
  format_ =
      index < std::size(kFormats) ? std::optional<ExportFormat>(kFormats[index]) : std::nullopt;
  cx.notify();
}

void SaveAsDialog::set_add_to_library(bool on, Cx& cx) {
  // Only the setting for the next export. start_export() copies it, and open_for_song() leaves it
  // alone, so it carries over from song to song.
  add_to_library_ = on;
  cx.notify();
}

// A blank field gives an empty string here; destination() then turns that down through
// is_plain_file_name().
std::optional<std::string> SaveAsDialog::trimmed_name(const ui::App& app) const {
  const std::string typed = name_field_->read(app).text(app).str();
  return std::string(tembro_core::text::trim(typed));
}

// Works out the target afresh from the folder, the name and the format at each call. Other methods
// compare its result with a stored path to see whether the user has pointed elsewhere in the
// meantime.
std::optional<std::filesystem::path> SaveAsDialog::destination(const ui::App& app) const {
  const auto* info = std::get_if<SourceInfo>(&source_);
  if (!info || !format_) return std::nullopt;
  const std::optional<std::string> name = trimmed_name(app);
  // The name is joined to the folder, so a separator or a dot-dot would write elsewhere.
  if (!name || !is_plain_file_name(*name)) return std::nullopt;
  // The extension always comes from the format: folder "/music", name "Song (cut)" and extension
  // "mp3" give "/music/Song (cut).mp3".
  return folder_ / (*name + "." + format_->file_extension(info->path));
}

// The one gate for saving. The render disables the button by it and save() asks it again, since
// the state may change between the drawing and the press.
bool SaveAsDialog::can_save(const ui::App& app) const {
  const auto* info = std::get_if<SourceInfo>(&source_);
  if (!info || export_ || !format_) return false;
  if (!plan_accepts(info->path, *format_)) return false;
  if (range_error(start_, end_, info->duration)) return false;
  return destination(app).has_value();
}

// Asks for a new folder and name through the save prompt. It changes only fields and members;
// nothing is written until save().
void SaveAsDialog::choose_location(ui::Window& window, Cx& cx) {
  const auto* info = std::get_if<SourceInfo>(&source_);
  if (!info || !format_ || export_) return;
  const std::string suggested =
      name_field_->read(cx.app()).text(cx.app()).str() + "." + format_->file_extension(info->path);
  window_ = window.handle();
  // Not kept: the prompt ends on its own with one answer.
  cx.spawn([folder = folder_, suggested](ui::WeakEntity<SaveAsDialog> self,
                                         ui::AsyncApp cx) -> ui::Task<void> {
      // An optional, because the prompt is made inside an update that may not run; the task then
      // ends without asking.
      std::optional<ui::Task<ui::PromptedPath>> prompt;
      (void)cx.update(
          [&](ui::App& app) { prompt.emplace(ui::prompt_for_new_path(app, folder, suggested)); });
      if (!prompt) co_return;
      ui::PromptedPath answer = co_await std::move(*prompt);
      // The answer has two layers. The outer one says whether the prompt worked, and a failure is
      // logged. The inner one is empty when the user cancelled, and then everything stays as it
      // was.
      if (!answer) {
        TEMBRO_LOG_WARN(kLogTarget, "save as: the save prompt failed: {}",
                        answer.error().message());
        co_return;
      }
      if (!*answer) co_return;
      (void)cx.update(self, [&](SaveAsDialog& d, Cx& dcx) {
        (void)d.window_.update(
            dcx.app(), [&](ui::Window& w, ui::App&) { d.apply_location(**answer, w, dcx); });
      });
    }).detach();
}

// Takes over a picked path in parts. The name loses its extension because destination() appends
// that of the format: picking "/out/take.wav" while saving as mp3 leads to "/out/take.mp3".
void SaveAsDialog::apply_location(const std::filesystem::path& path, ui::Window& window, Cx& cx) {
  if (path.has_parent_path()) folder_ = path.parent_path();
  write_field(*name_field_, path.has_filename() ? file_stem(path) : std::string(), window,
              cx.app());
  // Stored whole, extension included. In that example it differs from the final target, so picking
  // "take.wav" gives no right to replace an existing "take.mp3".
  picked_path_ = path;
  cx.notify();
}

// ---------------------------------------------------------------------------------------
// Saving and following the export.

void SaveAsDialog::save(ui::Window& window, Cx& cx) {
  // Called by the Save button, whose disabled state dates from the last drawing, so the rules are
  // checked again.
  if (!can_save(cx.app())) return;
  // A copy, which stays valid whatever the steps below do to source_.
  const SourceInfo info = std::get<SourceInfo>(source_);
  const std::optional<std::filesystem::path> target = destination(cx.app());
  if (!target || !format_) return;

  export_::ExportRequest request;
  request.source = info.path;
  request.destination = *target;
  request.start = start_;
  request.end = end_;
  // Only a file the user picked in the save prompt may be replaced, and only once the
  // dialog asked: the prompt itself may not have.
  request.overwrite = picked_path_ && same_components(*picked_path_, *target);
  request.format = *format_;
  window_ = window.handle();
  // Two cases start at once. Without the right to replace, the exporter itself reports an existing
  // file. With it, the second press on the same target is the user's yes to the question asked
  // after the first.
  if (!request.overwrite || replace_asked_for_ == *target) {
    start_export(std::move(request), cx);
    return;
  }
  if (checking_target_) return; // the answer to the last press is on its way
  // Whether the picked file is there is a worker's question: on a stalled mount the window
  // must not freeze. The answer asks about replacing it, or starts the export.
  checking_target_ = true;
  cx.spawn([request = std::move(request)](ui::WeakEntity<SaveAsDialog> self,
                                          ui::AsyncApp acx) mutable -> ui::Task<void> {
      // The path is copied into the job, because the request stays with the task and is moved on
      // later.
      auto job = acx.background().spawn([target = request.destination] {
        std::error_code error;
        return std::filesystem::exists(target, error);
      });
      const bool there = co_await std::move(job);
      (void)acx.update(self, [&](SaveAsDialog& d, Cx& dcx) {
        // Cleared before any of the returns below. Left set, it would make each later press of the
        // button that needs this check end at the test above.
        d.checking_target_ = false;
        // Closed, or pointed elsewhere meanwhile: the answer is about a save nobody asks for.
        if (!d.dialog_state_->is_open() || d.export_ ||
            d.destination(dcx.app()) != request.destination)
          return;
        // Remembering the path is what makes asks_to_replace() true. The button then offers to
        // replace, and the next press passes the comparison in save(). When the file is not there,
        // no question is needed.
        if (there) {
          d.replace_asked_for_ = request.destination;
          dcx.notify();
          return;
        }
        d.start_export(std::move(request), dcx);
      });
    }).detach();
}

// Starts the worker and switches the dialog to its running state. save() reaches it directly, or
// after the check for an existing file.
void SaveAsDialog::start_export(export_::ExportRequest request, Cx& cx) {
  // Copied first, as the request is moved into the worker on the next line and the name is still
  // needed for the toasts.
  const std::filesystem::path target = request.destination;
  auto exporter = spawn_export_(std::move(request));
  // export_ stays empty when the worker cannot start, so the dialog is still usable and Save can
  // be pressed again.
  if (!exporter) {
    TEMBRO_LOG_ERROR(kLogTarget, "save as: cannot start the export thread: {}",
                     exporter.error().message());
    save_error_ = text("save_as.error.encoder");
    cx.notify();
    return;
  }
  // Shared between the dialog and the watch task, so either may let go first. The file name and
  // the library choice are stored along with it, because the controls may show another song by the
  // time the export ends.
  export_ = std::make_shared<RunningExport>(
      RunningExport{std::move(*exporter), lossy_file_name(target), add_to_library_, false});
  // The user's yes was for this one export. Another save to the same path has to ask again.
  replace_asked_for_.reset();
  cancel_sent_ = false;
  progress_ = 0.0f;
  save_error_.reset();
  save_warning_.reset();
  set_field_error(*name_field_, std::nullopt, cx.app());
  start_watch(export_, cx);
  cx.notify();
}

// Follows one export until its outcome has been told. While the dialog exists and still owns the
// export, poll_export() reads the result; otherwise the task reads it.
void SaveAsDialog::start_watch(std::shared_ptr<RunningExport> running, Cx& cx) {
  // The task, not the dialog, keeps the export: releasing the dialog, or giving up on the
  // export with a second Cancel, lets the export end and report by toast, so that no
  // outcome goes unseen. Only quitting, which drops every task, stops it.
  cx.spawn([running = std::move(running), ctl = library_ctl_, window = window_](
               ui::WeakEntity<SaveAsDialog> self, ui::AsyncApp cx) -> ui::Task<void> {
      while (true) {
        co_await cx.timer(kPollInterval);
        // Three outcomes are possible. The update fails when the dialog is gone; it gives nullopt
        // when the window is gone or the export is no longer the dialog's; else it gives
        // poll_export()'s answer, where true means finished.
        auto polled = cx.update(self, [&](SaveAsDialog& d, Cx& dcx) -> std::optional<bool> {
          if (d.export_ != running) return std::nullopt; // given up on: read here
          auto step = d.window_.update(
              dcx.app(), [&](ui::Window& w, ui::App&) { return d.poll_export(w, dcx); });
          if (!step) return std::nullopt;
          return *step;
        });
        // Both layers hold a value only when the dialog did the polling. Then the task must not
        // read the channel as well, since the result can be taken from it just once.
        if (polled && *polled) {
          if (**polled) co_return;
          continue;
        }
        // The dialog or its window is gone: the task reads the outcome itself.
        auto received = running->exporter.result.try_recv();
        // Empty means the worker is still busy, so the task waits for the next round. Any other
        // error means that the channel closed.
        if (!received && received.error() == base::RecvError::Empty) continue;
        (void)cx.update([&](ui::App& app) {
          if (received) {
            // Reported with the handles captured at the start, because the dialog's own members
            // may no longer exist.
            report_in_background(*received, *running, ctl, window, app);
          } else {
            TEMBRO_LOG_ERROR(kLogTarget, "save as: export worker ended without a result");
            push_toast(
                window, app,
                fmt::format("{}: {}", running->name_for_toasts, i18n::t("save_as.error.encoder")),
                kelvane::toast::ToastKind::Error);
          }
        });
        co_return;
      }
    }).detach();
}

// One look at the running export. It gives false while the worker is busy, and true once the
// outcome has been dealt with or there is nothing to follow, which ends the watch task.
bool SaveAsDialog::poll_export(ui::Window& window, Cx& cx) {
  if (!export_) return true;
  progress_ = export_->exporter.progress->progress();
  auto received = export_->exporter.result.try_recv();
  // No result yet: only the progress has changed, and the notice has it drawn.
  if (!received && received.error() == base::RecvError::Empty) {
    cx.notify();
    return false;
  }
  // Taken out of the member before the outcome is handled, so the dialog counts as idle from here
  // on while the local handle keeps the name and the choices available for the report.
  const std::shared_ptr<RunningExport> running = std::move(export_);
  export_.reset();
  cancel_sent_ = false;
  if (!received) {
    // The worker always answers once; a channel closed without an answer is a fault there.
    TEMBRO_LOG_ERROR(kLogTarget, "save as: export worker ended without a result");
    save_error_ = text("save_as.error.encoder");
    if (!dialog_state_->is_open()) {
      push_toast(window_, cx.app(),
                 fmt::format("{}: {}", running->name_for_toasts, i18n::t("save_as.error.encoder")),
                 kelvane::toast::ToastKind::Error);
    }
    cx.notify();
    return true;
  }
  const export_::ExportOutcome& outcome = *received;
  if (!dialog_state_->is_open()) {
    // Nobody sees the dialog: the outcome goes to a toast.
    report_in_background(outcome, *running, library_ctl_, window_, cx.app());
    if (!outcome) {
      if (const auto key = error_key(outcome.error())) save_error_ = text(*key);
    }
    cx.notify();
    return true;
  }
  if (!outcome) {
    // An existing target is told under the name field, since another name solves it; other errors
    // go to the line at the foot of the dialog. A cancelled export has no key, so the dialog
    // simply becomes usable again.
    if (outcome.error().kind() == export_::ExportErrorKind::DestinationExists) {
      set_field_error(*name_field_, "save_as.error.exists", cx.app());
    } else if (const auto key = error_key(outcome.error())) {
      save_error_ = text(*key);
    }
    cx.notify();
    return true;
  }
  if (std::optional<std::string> warning = damage_warning(*outcome)) {
    // The file is there but holds less than the person chose: the dialog stays, so that
    // the warning is read where the save was made.
    save_warning_ = std::move(warning);
    (void)hand_to_library(*outcome, *running, library_ctl_, cx.app());
    cx.notify();
    return true;
  }
  // Reached only after a success without damage, so the report below either hands the file to the
  // library or shows the success toast.
  dialog_state_->on_close(window, cx.app());
  report_in_background(outcome, *running, library_ctl_, window_, cx.app());
  cx.notify();
  return true;
}

// Has three meanings. The first press during an export asks the worker to stop, a second one gives
// up on it, and without an export the dialog just closes.
void SaveAsDialog::cancel(ui::Window& window, Cx& cx) {
  if (export_ && !cancel_sent_) {
    export_->exporter.progress->cancel();
    // The dialog stays open after the first press. poll_export() sees the worker's answer and
    // clears this flag, and a press after that closes the dialog.
    cancel_sent_ = true;
    return;
  }
  if (export_) {
    // The worker did not answer the first Cancel: give up on it rather than keep a modal
    // that nothing can close. It still sees the flag and removes its partial file. The
    // toast says so now, as a worker stuck on a stalled disk may never answer; the watch
    // still tells a late failure, or a file published before the flag was seen.
    export_->abandoned = true;
    export_->exporter.abandon();
    push_toast(window.handle(), cx.app(),
               i18n::t_with("save_as.cancelled", {{"name", export_->name_for_toasts}}),
               kelvane::toast::ToastKind::Info);
    // Drops the dialog's share only. The watch task still holds its own, and on its next round it
    // finds that the dialog no longer owns this export and reads the result itself.
    export_.reset();
    cancel_sent_ = false;
  }
  // Closing also withdraws an open question about replacing a file, so a yes has to follow a
  // question asked in the same opening.
  replace_asked_for_.reset();
  dialog_state_->on_close(window, cx.app());
  cx.notify();
}

// True only while the current target is the very path that was asked about. A change of name,
// folder or format therefore withdraws the question without any handler having to clear it.
bool SaveAsDialog::asks_to_replace(const ui::App& app) const {
  if (!replace_asked_for_ || export_) return false;
  const std::optional<std::filesystem::path> target = destination(app);
  return target && *target == *replace_asked_for_;
}

// ---------------------------------------------------------------------------------------
// The render.

namespace {

constexpr float kSmallText = 0.875f; // rem

ui::Div small_line(std::string text, ui::Hsla color) {
  return std::move(
      ui::div().text_size(ui::rems(kSmallText)).text_color(color).child(std::move(text)));
}

std::string format_label(ExportFormat format, const SourceInfo& info) {
  switch (format.value()) {
  case ExportFormat::Current: {
    std::string ext = format.file_extension(info.path);
    // Only ASCII letters are changed, independent of the locale: "flac" becomes "FLAC", and other
    // characters stay as they are.
    for (char& c : ext) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return ext;
  }
  case ExportFormat::Mp3:
    return "MP3";
  case ExportFormat::M4r:
    return "M4R";
  }
  // Reached only for a value outside the three formats.
  return "";
}

} // namespace

// Gives one line for each format that cannot be written from this source, with the reason. An
// accepted format adds none, so the list may be empty.
std::vector<ui::AnyElement> render_format_notes(const SourceInfo& info, ui::Hsla color) {
  std::vector<ui::AnyElement> notes;
  for (ExportFormat format : kFormats) {
    const auto plan = export_::ExportPlan::choose(info.path, format);
    if (plan) continue;
    // Only the case of a source without an encoder has a text of its own; any other reason is told
    // as lacking support on the system.
    const std::string_view reason = plan.error() == export_::UnavailableReason::NoEncoderForSource
                                        ? i18n::t("save_as.note.no_encoder_source")
                                        : i18n::t("save_as.note.no_encoder_os");
    notes.push_back(ui::into_any_element(
        small_line(fmt::format("{}: {}", format_label(format, info), reason), color)));
  }
  return notes;
}

ui::AnyElement SaveAsDialog::render(ui::Window& window, Cx& cx) {
  // Decides more than the loading mark: while an export runs, Escape and a press outside do not
  // close the dialog, so the way out leads through cancel().
  const bool running = export_ != nullptr;
  const bool savable = can_save(cx.app());
  const bool ask_replace = asks_to_replace(cx.app());
  ui::WeakEntity<SaveAsDialog> self = cx.weak_entity();
  // Generic over the handler's type, so the same adapter serves cancel() and save(). It captures
  // the weak handle and not the dialog.
  auto on = [self](auto handler) {
    return [self, handler](const ui::ClickEvent&, ui::Window& w, ui::App& app) {
      (void)self.update(app, [&](SaveAsDialog& d, Cx& dcx) { (d.*handler)(w, dcx); });
    };
  };
  return std::move(kelvane::overlay::dialog::Dialog("save-as-dialog", dialog_state_)
                       .title(i18n::t("save_as.title"))
                       .width(560)
                       .close_on_escape(!running)
                       .close_on_outside_press(!running)
                       // A scroll area's content keeps its own width unless told to fill it.
                       .child(ui::div()
                                  .id("save-as-body")
                                  .w_full()
                                  .child(kelvane::scroll::ScrollArea("save-as-scroll")
                                             .w_full()
                                             .child(render_body(window, cx))))
                       .action(kelvane::button::Button("save-as-cancel", i18n::t("save_as.cancel"))
                                   .kind(kelvane::button::ButtonKind::Text)
                                   .on_click(on(&SaveAsDialog::cancel)))
                       .action(kelvane::button::Button("save-as-save",
                                                       ask_replace ? i18n::t("save_as.replace")
                                                                   : i18n::t("save_as.save"))
                                   .kind(kelvane::button::ButtonKind::Filled)
                                   .disabled(!savable)
                                   .loading(running)
                                   .on_click(on(&SaveAsDialog::save))))
      .render(window, cx.app());
}

// Draws one of three states. Loading and unreadable are a single line each and return early; the
// controls are built only for a source that is ready.
ui::AnyElement SaveAsDialog::render_body(ui::Window& window, Cx& cx) {
  const kelvane::theme::ThemeColors& colors = kelvane::theme::Theme::global(cx.app()).colors;
  const ui::Hsla muted = colors.on_surface_variant;
  if (std::holds_alternative<SourceLoading>(source_)) {
    return ui::into_any_element(ui::div().text_color(muted).child(text("save_as.loading")));
  }
  if (std::holds_alternative<SourceUnreadable>(source_)) {
    return ui::into_any_element(
        ui::div().text_color(colors.error).child(text("save_as.unreadable")));
  }
  // Valid because the other two states have returned above; std::get throws on a variant that
  // holds something else.
  const SourceInfo info = std::get<SourceInfo>(source_);
  const bool running = export_ != nullptr;
  // An end typed before the start would make this negative; the line beside the fields then shows
  // the range error instead of a length.
  const double length = std::max(end_ - start_, 0.0);
  ui::WeakEntity<SaveAsDialog> self = cx.weak_entity();

  ui::Div body = ui::div().w_full().flex_col().gap(ui::rems(1));
  body.child(ui::div().child(info.title));

  // The clip.
  const std::optional<std::string_view> range = range_error(start_, end_, info.duration);
  ui::Div range_line =
      range ? small_line(text(*range), colors.error)
            : small_line(i18n::t_with("save_as.length", {{"length", format_time(length)}}), muted);
  // The slider's maximum is at least 0.1, so a very short song still gives it a span above zero.
  // It works in floats, and its changes come back through on_range_changed().
  body.child(ui::div()
                 .flex_col()
                 .gap(ui::rems(0.5f))
                 .child(kelvane::slider::range::RangeSlider("save-as-range")
                            .label(i18n::t("save_as.range"))
                            .min(0.0f)
                            .max(static_cast<float>(std::max(info.duration, 0.1)))
                            .start(static_cast<float>(start_))
                            .end(static_cast<float>(end_))
                            .disabled(running)
                            .on_change([self](kelvane::slider::range::Pair pair, ui::Window& w,
                                              ui::App& app) {
                              (void)self.update(app, [&](SaveAsDialog& d, Cx& dcx) {
                                d.on_range_changed(pair.first, pair.second, w, dcx);
                              });
                            }))
                 .child(ui::div()
                            .flex_row()
                            .gap(ui::rems(0.75f))
                            .child(ui::div().w(ui::px(88)).flex_none().child(*start_field_))
                            .child(ui::div().w(ui::px(88)).flex_none().child(*end_field_))
                            .child(ui::div().flex_1().flex_row().justify_end().child(
                                std::move(range_line)))));

  // Only a hint: can_save() does not look at this limit, so a clip of 45 s can still be saved as
  // m4r.
  if (format_ == ExportFormat::M4r && length > kRingtoneLimit) {
    body.child(small_line(i18n::t_with("save_as.ringtone_long", {{"length", format_time(length)}}),
                          colors.warning));
  }

  // The format.
  std::vector<kelvane::radio::RadioGroupItem> items;
  // Stays empty when no format is chosen, and then no entry is marked.
  std::optional<std::size_t> selected;
  for (std::size_t i = 0; i < std::size(kFormats); ++i) {
    const ExportFormat format = kFormats[i];
    // The labels go by position, so index 0, 1 and 2 must stay the source's own format, mp3 and
    // m4r, as listed in kFormats.
    std::string label =
        i == 0 ? i18n::t_with("save_as.format_label.current", {{"ext", format_label(format, info)}})
        : i == 1 ? text("save_as.format_label.mp3")
                 : text("save_as.format_label.m4r");
    // The flag is true for a format the source does not allow, and for all of them while an export
    // runs, since the format was fixed at its start.
    items.push_back(
        {ui::SharedString(std::move(label)), running || !plan_accepts(info.path, format)});
    if (format_ == format) selected = i;
  }
  ui::Div format_section = ui::div().flex_col().gap(ui::rems(0.25f));
  format_section.child(small_line(text("save_as.format"), muted));
  format_section.child(kelvane::radio::RadioGroup("save-as-format")
                           .items(std::move(items))
                           .selected(selected)
                           .on_change([self](std::size_t index, ui::Window&, ui::App& app) {
                             (void)self.update(app, [&](SaveAsDialog& d, Cx& dcx) {
                               d.on_format_changed(index, dcx);
                             });
                           }));
  for (ui::AnyElement& note : render_format_notes(info, muted))
    format_section.child(std::move(note));
  body.child(std::move(format_section));

  // The destination.
  const std::string ext = format_ ? format_->file_extension(info.path) : std::string();
  ui::Div location = ui::div().flex_col().gap(ui::rems(0.25f));
  location.child(small_line(text("save_as.location"), muted));
  location.child(
      ui::div()
          .flex_row()
          .items_center()
          .gap(ui::rems(0.75f))
          .child(ui::div()
                     .flex_1()
                     .min_w(ui::px(0))
                     .truncate()
                     .text_size(ui::rems(kSmallText))
                     .text_color(muted)
                     .child(tembro_core::paths::path_text(folder_)))
          .child(kelvane::button::Button("save-as-pick", i18n::t("save_as.change_location"))
                     .kind(kelvane::button::ButtonKind::Outlined)
                     .disabled(running)
                     .on_click([self](const ui::ClickEvent&, ui::Window& w, ui::App& app) {
                       (void)self.update(
                           app, [&](SaveAsDialog& d, Cx& dcx) { d.choose_location(w, dcx); });
                     })));
  // The extension sits beside the field's box, below a hidden copy of the field's label:
  // an error under the field grows the row downwards and leaves the extension in place.
  location.child(
      ui::div()
          .flex_row()
          .items_start()
          .gap(ui::rems(0.5f))
          .child(ui::div().flex_1().child(*name_field_))
          .child(ui::div()
                     .flex_col()
                     .flex_none()
                     .child(ui::div().opacity(0).child(kelvane::field::shell::FieldLabel(
                         std::nullopt, std::nullopt, i18n::t("save_as.name"), false)))
                     .child(ui::div()
                                .id("save-as-extension")
                                .h(ui::px(32))
                                .flex_row()
                                .items_center()
                                .text_color(muted)
                                .child("." + ext))));
  const std::optional<std::string> name = trimmed_name(cx.app());
  // An empty name gets no message here, as the user may just be about to type one; destination()
  // still refuses it and Save is disabled.
  if (name && !name->empty() && !is_plain_file_name(*name)) {
    location.child(small_line(text("save_as.error.bad_name"), colors.error));
  }
  // The same test that turns the Save button into Replace, so the warning and the button's text
  // appear and go together.
  if (asks_to_replace(cx.app())) {
    location.child(small_line(i18n::t_with("save_as.replace_confirm",
                                           {{"name", lossy_file_name(replace_asked_for_.value_or(
                                                         std::filesystem::path()))}}),
                              colors.warning));
  }
  body.child(std::move(location));

  body.child(kelvane::checkbox::Checkbox("save-as-add")
                 .label(i18n::t("save_as.add_to_library"))
                 .state(add_to_library_ ? kelvane::checkbox::CheckState::Checked
                                        : kelvane::checkbox::CheckState::Unchecked)
                 .disabled(running)
                 .on_change([self](kelvane::checkbox::CheckState state, ui::Window&, ui::App& app) {
                   (void)self.update(app, [&](SaveAsDialog& d, Cx& dcx) {
                     d.set_add_to_library(state == kelvane::checkbox::CheckState::Checked, dcx);
                   });
                 }));

  if (running) {
    // NaN would pass through the clamp unchanged, so it is replaced by zero before the bar gets
    // the value.
    const float shown = std::isnan(progress_) ? 0.0f : std::clamp(progress_, 0.0f, 1.0f);
    const double percent = std::round(static_cast<double>(progress_) * 100.0);
    // The negated test sends NaN, zero and negative values to 0, and the upper bound keeps the
    // cast inside 32 bits. A progress of 0.256 gives 25.6, which is shown as 26.
    const std::uint32_t whole = !(percent > 0.0)          ? 0u
                                : percent >= 4294967295.0 ? 4294967295u
                                                          : static_cast<std::uint32_t>(percent);
    body.child(
        ui::div()
            .flex_col()
            .gap(ui::rems(0.25f))
            .child(kelvane::progress::ProgressBar("save-as-progress")
                       .mode(kelvane::progress::Mode::Determinate)
                       .value(shown))
            .child(small_line(i18n::t_with("save_as.saving", {{"percent", std::to_string(whole)}}),
                              muted)));
  }
  // Both lines sit below the controls and stay until the next export starts or the dialog is
  // opened afresh for a song.
  if (save_warning_) body.child(small_line(*save_warning_, colors.warning));
  if (save_error_) body.child(small_line(*save_error_, colors.error));
  return ui::into_any_element(std::move(body));
}

} // namespace tembro::views::dialogs::save_as
