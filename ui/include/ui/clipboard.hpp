// ui/clipboard.hpp: what the clipboard holds beyond text: a picture, a list of files.
//
// read_clipboard asks the platform's clipboard reader on a short-lived thread of its
// own ("ui-clipboard") and yields the entries it found, best first: a picture (PNG
// preferred over JPEG), the files of a copied file list (text/uri-list, or GNOME's
// x-special/gnome-copied-files), and the text. On X11 the reader has its own connection
// to the X server and a hidden window, asks the owner for its TARGETS and fetches each
// kind, taking large transfers piece by piece (INCR). It gives up when the owner has not
// answered for one second (or the whole read took twenty), and keeps what it had; an
// entry larger than 64 MiB is left out. When that thread cannot start, the same reader
// runs on the background pool: the UI thread never waits on the X server's owner. Without
// an X server the clipboard's text is the only entry. The headless platform gives what a
// test set as copied, else its text.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <base/thread.hpp>
#include <ui/image.hpp>
#include <ui/task.hpp>

namespace ui {

class App;
class BackgroundExecutor;
class Platform;

struct ClipboardImage {
  std::vector<std::byte> bytes;
  ImageFormat format = ImageFormat::Png;
  friend bool operator==(const ClipboardImage&, const ClipboardImage&) = default;
};

struct ClipboardEntry {
  std::variant<std::string, ClipboardImage, std::vector<std::filesystem::path>> value;
  friend bool operator==(const ClipboardEntry&, const ClipboardEntry&) = default;
};

struct ClipboardContents {
  std::vector<ClipboardEntry> entries;
  // The first text entry; none when nothing textual was copied.
  std::optional<std::string> text() const {
    for (const ClipboardEntry& entry : entries)
      if (const auto* text = std::get_if<std::string>(&entry.value)) return *text;
    return std::nullopt;
  }
  friend bool operator==(const ClipboardContents&, const ClipboardContents&) = default;
};

Task<ClipboardContents> read_clipboard(App& app);

namespace detail {

// How read_clipboard starts its reader thread (base::spawn_thread); a test hands in one
// that fails.
using ClipboardThreadStart = tl::expected<std::thread, std::error_code> (*)(
    base::ThreadName name, base::UniqueFunction<void()> body);
// read_clipboard with its platform, its background pool and its thread start named.
Task<ClipboardContents> read_clipboard(Platform& platform, BackgroundExecutor& background,
                                       ClipboardThreadStart start);

struct X11ClipboardRead {
  ClipboardContents contents;
  bool incremental = false; // some entry came in pieces
};

// Reads the CLIPBOARD selection of the X display `display` (DISPLAY when none); blocks
// until done, or until the owner kept quiet for `give_up_after` (20 times that for the
// whole read). Entries over `max_bytes` are left out.
X11ClipboardRead read_x11_clipboard(std::optional<std::string> display,
                                    std::chrono::milliseconds give_up_after = std::chrono::seconds(1),
                                    std::size_t max_bytes = std::size_t{64} << 20);

// The local files of a text/uri-list (comment lines start with "#") or of GNOME's copied
// files ("copy" or "cut", then one URI a line). Lines that are not local file URIs are
// left out.
std::vector<std::filesystem::path> files_of_uri_list(std::string_view text, bool gnome_copied);

} // namespace detail

} // namespace ui
