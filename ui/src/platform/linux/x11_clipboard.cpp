// The clipboard's pictures, files and text, read from the X server's CLIPBOARD selection
// over a connection of the reader's own, with the INCR protocol for large transfers.
#include <ui/clipboard.hpp>

#include <algorithm>
#include <cstring>
#include <utility>

#include <poll.h>

#include <base/thread.hpp>

#include <ui/app.hpp>
#include <ui/detail/runtime.hpp>
#include <ui/executor.hpp>
#include <ui/path_prompt.hpp>
#include <ui/platform.hpp>

#include "log.hpp"

// Last: their macros (None, Success) clash with ordinary names in our headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace ui {

namespace detail {

namespace {

using Clock = std::chrono::steady_clock;

// One fetch after another on a hidden window of our own; each answer is written to
// kProperty on it.
class SelectionReader {
 public:
  SelectionReader(::Display* display, Clock::duration quiet_limit, std::size_t max_bytes)
      : display_(display), quiet_limit_(quiet_limit),
        deadline_(Clock::now() + quiet_limit * kWholeReadQuietLimits), max_bytes_(max_bytes) {
    window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    // Property changes on our window pace an incremental transfer.
    XSelectInput(display, window_, PropertyChangeMask);
    clipboard_ = atom("CLIPBOARD");
    property_ = atom("UI_CLIPBOARD_READ");
    incr_ = atom("INCR");
  }
  ~SelectionReader() { XDestroyWindow(display_, window_); }
  SelectionReader(const SelectionReader&) = delete;
  SelectionReader& operator=(const SelectionReader&) = delete;

  Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

  // The owner's value for `target`, or none (not offered, too large, too late).
  std::optional<std::vector<unsigned char>> fetch(Atom target) {
    XDeleteProperty(display_, window_, property_);
    XConvertSelection(display_, clipboard_, target, property_, window_, CurrentTime);
    XEvent event;
    if (!next_event(event, [&](const XEvent& e) {
          return e.type == SelectionNotify && e.xselection.requestor == window_ &&
                 e.xselection.target == target;
        })) {
      return std::nullopt;
    }
    if (event.xselection.property == None) return std::nullopt;
    Atom type = None;
    std::optional<std::vector<unsigned char>> value = read_property(type);
    if (!value || type != incr_) return value;

    // INCR: the owner sends pieces, each after we deleted the last (reading deletes);
    // an empty piece ends the transfer.
    incremental_ = true;
    std::vector<unsigned char> whole;
    for (;;) {
      if (!next_event(event, [&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == window_ &&
                   e.xproperty.atom == property_ && e.xproperty.state == PropertyNewValue;
          })) {
        return std::nullopt;
      }
      std::optional<std::vector<unsigned char>> piece = read_property(type);
      if (!piece) return std::nullopt;
      if (piece->empty()) return whole;
      if (whole.size() + piece->size() > max_bytes_) return std::nullopt;
      whole.insert(whole.end(), piece->begin(), piece->end());
    }
  }

  // The atoms the owner offers.
  std::vector<Atom> targets() {
    std::vector<Atom> atoms;
    std::optional<std::vector<unsigned char>> value = fetch(atom("TARGETS"));
    if (!value || last_format_ != 32) return atoms;
    const std::size_t count = value->size() / sizeof(long);
    for (std::size_t i = 0; i < count; ++i) {
      long item = 0;
      std::memcpy(&item, value->data() + i * sizeof(long), sizeof(long));
      atoms.push_back(static_cast<Atom>(item));
    }
    return atoms;
  }

  bool incremental() const { return incremental_; }

 private:
  // Reads the whole property and deletes it. Format 32 items are longs in memory.
  std::optional<std::vector<unsigned char>> read_property(Atom& type) {
    std::vector<unsigned char> bytes;
    long offset = 0; // in 32-bit units, as the protocol counts
    for (;;) {
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display_, window_, property_, offset, 1L << 20, False,
                             AnyPropertyType, &type, &format, &count, &after, &data) != Success) {
        return std::nullopt;
      }
      const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
      if (data) {
        bytes.insert(bytes.end(), data, data + count * unit);
        XFree(data);
      }
      last_format_ = format;
      if (bytes.size() > max_bytes_) return std::nullopt;
      if (after == 0 || count == 0) break;
      offset += static_cast<long>(count * static_cast<unsigned long>(format / 8) / 4);
    }
    XDeleteProperty(display_, window_, property_);
    XFlush(display_);
    return bytes;
  }

  // The next event that `wanted` takes, dropping the others; false when the owner kept
  // quiet too long, or the whole read took too long.
  template <class Wanted> bool next_event(XEvent& event, Wanted wanted) {
    const Clock::time_point give_up = std::min(deadline_, Clock::now() + quiet_limit_);
    for (;;) {
      while (XPending(display_) > 0) {
        XNextEvent(display_, &event);
        if (wanted(event)) return true;
      }
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(give_up - Clock::now()).count();
      if (left <= 0) return false;
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(left));
    }
  }

  // An owner that keeps sending may take this many quiet limits for the whole read.
  static constexpr int kWholeReadQuietLimits = 20;

  ::Display* display_;
  Clock::duration quiet_limit_;
  Clock::time_point deadline_;
  std::size_t max_bytes_;
  ::Window window_ = 0;
  Atom clipboard_ = None, property_ = None, incr_ = None;
  int last_format_ = 0;
  bool incremental_ = false;
};

bool offered(const std::vector<Atom>& targets, Atom atom) {
  return atom != None && std::find(targets.begin(), targets.end(), atom) != targets.end();
}

std::string as_text(const std::vector<unsigned char>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

} // namespace

std::vector<std::filesystem::path> files_of_uri_list(std::string_view text, bool gnome_copied) {
  std::vector<std::filesystem::path> files;
  bool first = true;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const bool action_line = gnome_copied && first;
    first = false;
    if (action_line || line.empty() || line.front() == '#') continue;
    if (std::optional<std::filesystem::path> path = path_from_file_uri(line))
      files.push_back(std::move(*path));
  }
  return files;
}

X11ClipboardRead read_x11_clipboard(std::optional<std::string> display_name,
                                    std::chrono::milliseconds give_up_after, std::size_t max_bytes) {
  X11ClipboardRead read;
  ::Display* display = XOpenDisplay(display_name ? display_name->c_str() : nullptr);
  if (!display) return read;
  {
    SelectionReader reader(display, give_up_after, max_bytes);
    const std::vector<Atom> targets = reader.targets();
    ClipboardContents& contents = read.contents;

    const std::pair<const char*, ImageFormat> images[] = {{"image/png", ImageFormat::Png},
                                                          {"image/jpeg", ImageFormat::Jpeg}};
    for (const auto& [name, format] : images) {
      const Atom target = reader.atom(name);
      if (!offered(targets, target)) continue;
      if (std::optional<std::vector<unsigned char>> bytes = reader.fetch(target)) {
        std::vector<std::byte> image(bytes->size());
        std::memcpy(image.data(), bytes->data(), bytes->size());
        contents.entries.push_back({ClipboardImage{std::move(image), format}});
        break;
      }
    }

    const std::pair<const char*, bool> lists[] = {{"text/uri-list", false},
                                                  {"x-special/gnome-copied-files", true}};
    for (const auto& [name, gnome] : lists) {
      const Atom target = reader.atom(name);
      if (!offered(targets, target)) continue;
      if (std::optional<std::vector<unsigned char>> bytes = reader.fetch(target)) {
        std::vector<std::filesystem::path> files = files_of_uri_list(as_text(*bytes), gnome);
        if (!files.empty()) {
          contents.entries.push_back({std::move(files)});
          break;
        }
      }
    }

    const Atom utf8 = reader.atom("UTF8_STRING");
    if (offered(targets, utf8)) {
      if (std::optional<std::vector<unsigned char>> bytes = reader.fetch(utf8))
        contents.entries.push_back({as_text(*bytes)});
    }
    read.incremental = reader.incremental();
  }
  XCloseDisplay(display);
  return read;
}

} // namespace detail

namespace {

Task<ClipboardContents> ready(ClipboardContents contents) {
  co_return contents;
}

Task<ClipboardContents> text_only(std::optional<std::string> text) {
  ClipboardContents contents;
  if (text) contents.entries.push_back({std::move(*text)});
  co_return contents;
}

Task<ClipboardContents> await_contents(base::oneshot::Receiver<ClipboardContents> reply) {
  std::optional<ClipboardContents> contents = co_await recv(std::move(reply));
  co_return contents ? std::move(*contents) : ClipboardContents{};
}

} // namespace

namespace detail {

Task<ClipboardContents> read_clipboard(Platform& platform, BackgroundExecutor& background,
                                       ClipboardThreadStart start) {
  if (std::optional<ClipboardContents> own = platform.clipboard_contents()) return ready(std::move(*own));
  // Without an X server the platform's own text is all there is.
  if (!platform.x11_clipboard()) return text_only(platform.read_clipboard_text());
  auto [sender, receiver] = base::oneshot::channel<ClipboardContents>();
  auto thread = start({"ui-clipboard", "ui-clipboard"}, [reply = std::move(sender)]() mutable {
    try {
      reply.send(detail::read_x11_clipboard(std::nullopt).contents);
    } catch (...) {
      // The dropped reply answers with nothing.
      UI_LOG_ERROR("clipboard reader failed: {}", base::current_exception_text());
    }
  });
  if (!thread) {
    // Never SDL's read here: it waits on the selection's owner on the UI thread. The pool
    // has threads already; a slow owner holds one of them for the read's time limit.
    UI_LOG_WARN("cannot start the clipboard reader; the background pool reads: {}",
                thread.error().message());
    return background.spawn([] { return detail::read_x11_clipboard(std::nullopt).contents; });
  }
  // It ends by itself within its time limit and touches nothing of the app's.
  thread->detach();
  return await_contents(std::move(receiver));
}

} // namespace detail

Task<ClipboardContents> read_clipboard(App& app) {
  return detail::read_clipboard(detail::AppAccess::runtime(app).platform(), app.background(),
                                &base::spawn_thread);
}

} // namespace ui
