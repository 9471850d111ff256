// A file dropped on the built program's window from another X client, the way a file
// manager drops it (the XDND protocol, the file as a text/uri-list): it opens and plays,
// whatever bytes its name holds.
#include <sys/select.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <ui/test/require.hpp>

#include "program_library.hpp"
#include "program_run.hpp"

// Last: Xlib's macros (None, Status, Bool) would reach into the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tembro::test {
namespace {

namespace fs = std::filesystem;

// Half a minute of tone with a title tag, so the player is still on it when the test looks.
bool make_tone(const fs::path& file, const std::string& title) {
  const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                              "sine=frequency=440:duration=30 -metadata title='" +
                              title + "' '" + file.string() + "' </dev/null";
  return std::system(command.c_str()) == 0;
}

// The file address a file manager puts on the drag: every byte that is not plain ASCII
// escaped, as RFC 8089 has it.
std::string file_address(const fs::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string address = "file://";
  for (unsigned char c : path.string()) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::string_view("/-._~").find(static_cast<char>(c)) != std::string_view::npos) {
      address += static_cast<char>(c);
    } else {
      address += '%';
      address += kHex[c >> 4];
      address += kHex[c & 15];
    }
  }
  return address;
}

// One drag from a window of this process to the program's top-level window (found by its
// _NET_WM_PID), dropped with one address. What the target answered comes back.
class DragSource {
 public:
  DragSource() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  }
  ~DragSource() {
    if (!display_) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  DragSource(const DragSource&) = delete;
  DragSource& operator=(const DragSource&) = delete;

  std::optional<Window> window_of(pid_t pid) {
    if (!display_) return std::nullopt;
    const Atom pid_atom = atom("_NET_WM_PID");
    Window root = DefaultRootWindow(display_), parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::optional<Window> found;
    if (XQueryTree(display_, root, &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && !found; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        XWindowAttributes attributes{};
        if (XGetWindowProperty(display_, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type,
                               &format, &items, &after, &data) == Success &&
            data && items == 1 && format == 32 &&
            static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid &&
            XGetWindowAttributes(display_, children[i], &attributes) &&
            attributes.map_state == IsViewable)
          found = children[i];
        if (data) XFree(data);
      }
    }
    if (children) XFree(children);
    return found;
  }

  struct Outcome {
    bool accepted = false; // the target's status said it takes the drag
    bool asked = false;    // it asked for the list
    bool finished = false; // it said the drop is done
  };

  Outcome drop(Window target, const std::string& uri_list) {
    Outcome outcome;
    const Atom selection = atom("XdndSelection");
    const Atom uri_type = atom("text/uri-list");
    XSetSelectionOwner(display_, selection, window_, CurrentTime);
    send(target, "XdndEnter", {static_cast<long>(window_), 5L << 24, static_cast<long>(uri_type)});
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, target, &attributes);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, target, DefaultRootWindow(display_), attributes.width / 2,
                          attributes.height / 2, &x, &y, &child);
    send(target, "XdndPosition",
         {static_cast<long>(window_), 0, (static_cast<long>(x) << 16) | y, CurrentTime,
          static_cast<long>(atom("XdndActionCopy"))});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool dropped = false;
    while (!outcome.finished && std::chrono::steady_clock::now() < deadline) {
      // Waits on the connection itself, a tenth of a second at most, so the deadline holds.
      if (!XPending(display_)) {
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(ConnectionNumber(display_), &fds);
        timeval tenth{0, 100000};
        select(ConnectionNumber(display_) + 1, &fds, nullptr, nullptr, &tenth);
        continue;
      }
      XEvent event{};
      XNextEvent(display_, &event);
      if (event.type == ClientMessage && event.xclient.message_type == atom("XdndStatus")) {
        outcome.accepted = (event.xclient.data.l[1] & 1) != 0;
        if (!dropped) {
          dropped = true;
          send(target, "XdndDrop", {static_cast<long>(window_), 0, CurrentTime});
        }
      } else if (event.type == ClientMessage &&
                 event.xclient.message_type == atom("XdndFinished")) {
        outcome.finished = true;
      } else if (event.type == SelectionRequest) {
        const XSelectionRequestEvent& request = event.xselectionrequest;
        XSelectionEvent answer{};
        answer.type = SelectionNotify;
        answer.requestor = request.requestor;
        answer.selection = request.selection;
        answer.target = request.target;
        answer.time = request.time;
        answer.property = None;
        if (request.selection == selection && request.target == uri_type) {
          outcome.asked = true;
          XChangeProperty(display_, request.requestor, request.property, uri_type, 8,
                          PropModeReplace,
                          reinterpret_cast<const unsigned char*>(uri_list.data()),
                          static_cast<int>(uri_list.size()));
          answer.property = request.property;
        }
        XSendEvent(display_, request.requestor, False, NoEventMask,
                   reinterpret_cast<XEvent*>(&answer));
        XFlush(display_);
      }
    }
    return outcome;
  }

 private:
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  void send(Window target, const char* type, std::initializer_list<long> values) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display_;
    event.xclient.window = target;
    event.xclient.message_type = atom(type);
    event.xclient.format = 32;
    int i = 0;
    for (long value : values)
      event.xclient.data.l[i++] = value;
    XSendEvent(display_, target, False, NoEventMask, &event);
    XFlush(display_);
  }

  Display* display_ = nullptr;
  Window window_ = 0;
};

TEST(DroppedFileProgram, ALatinOneNamedFileDroppedOnTheWindowPlays) {
  if (!use_test_display()) UI_SKIP_OR_FAIL("no X display for the program tests");
  ProgramHome home;
  const fs::path music = home.root() / "music";
  fs::create_directories(music);
  // "café.flac" as a Latin-1 system names it: the é is the one byte 0xE9, no UTF-8.
  const fs::path song = music / "caf\xe9.flac";
  ASSERT_TRUE(make_tone(song, "DroppedTone"));
  const fs::path holds = home.root() / "holds";
  fs::create_directories(holds);

  auto run = ProgramRun::start(home,
                               {"--keys", "until@page=my_music wait@500 state@ready hold@dropped "
                                          "until@title=DroppedTone until@player=playing "
                                          "wait@500 shot@dropped state@played "
                                          "down@782,18 up@782,18"},
                               {{"TEMBRO_HOLD_DIR", holds.string()}});
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_line("STATE ready")) << run->trouble();
  DragSource source;
  const std::optional<Window> target = source.window_of(run->pid());
  ASSERT_TRUE(target) << "the program's window was not found";
  const DragSource::Outcome outcome = source.drop(*target, file_address(song) + "\r\n");
  EXPECT_TRUE(outcome.accepted);
  EXPECT_TRUE(outcome.asked);
  EXPECT_TRUE(outcome.finished);
  std::ofstream(holds / "dropped") << "\n";

  ASSERT_TRUE(run->wait_for_line("STATE played")) << run->trouble();
  EXPECT_EQ(run->wait_exit(), 0) << run->trouble();
  EXPECT_EQ(run->unmet_conditions(), std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(home.shots() / "dropped.png"));
  keep_shots(home, "drop_");
}

} // namespace
} // namespace tembro::test
