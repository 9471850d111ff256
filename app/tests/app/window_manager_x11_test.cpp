// The program under a real window manager, as a person meets it: openbox on an X server of
// the test's own (a window manager rules the whole server, so it cannot share the fixture's),
// with clicks made by the server itself. The first click into an inactive window acts; a
// second start or the media controls bring a minimized window back, and a maximized one
// stays maximized.
#include <signal.h>
#include <sys/select.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <base/testing/temp_dir.hpp>

#include <ui/test/require.hpp>

#include "../platform/bus_support.hpp"
#include "program_run.hpp"

namespace tembro::test {
namespace {

namespace fs = std::filesystem;
using platform::test::kProgramBusName;
using platform::test::PrivateBus;
using platform::test::run_tool;
using Clock = std::chrono::steady_clock;

// Only turns a hang into a failure.
constexpr std::chrono::seconds kPatience(60);

// An X server with openbox on it, both ended by their ids when the desk goes.
class Desk {
 public:
  Desk() : dir_(fs::temp_directory_path() / ("tembro-wm-" + std::to_string(::getpid()))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "home");
    const std::string script = std::string(TEMBRO_SOURCE_DIR) + "/scripts/xvfb-run-tests";
    if (std::system(
            ("XVFB_SCREEN=1920x1200x24 '" + script + "' start '" + dir_.string() + "' >/dev/null")
                .c_str()) != 0)
      return;
    std::ifstream env(dir_ / "xvfb.env");
    for (std::string line; std::getline(env, line);) {
      const std::size_t eq = line.find('=');
      if (eq != std::string::npos) env_.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    // The cookie is read as the connection opens.
    const base::testing::ScopedEnv auth("XAUTHORITY", value("XAUTHORITY").c_str());
    display_ = XOpenDisplay(value("DISPLAY").c_str());
    // A window that went between listing and looking (a program that ended, a window
    // closed) answers with an error; Xlib's own handler would end the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~Desk() {
    if (display_) XCloseDisplay(display_);
    stop_window_manager();
    const std::string script = std::string(TEMBRO_SOURCE_DIR) + "/scripts/xvfb-run-tests";
    (void)std::system(("'" + script + "' stop '" + dir_.string() + "'").c_str());
    fs::remove_all(dir_);
  }
  Desk(const Desk&) = delete;
  Desk& operator=(const Desk&) = delete;

  bool ok() const { return display_ != nullptr; }
  // DISPLAY and XAUTHORITY of this server, for the program.
  const std::vector<std::pair<std::string, std::string>>& env() const { return env_; }
  Display* x() const { return display_; }

  // Starts openbox and waits until it manages the screen.
  bool start_window_manager() {
    wm_ = ::fork();
    if (wm_ == 0) {
      for (const auto& [name, value] : env_)
        ::setenv(name.c_str(), value.c_str(), 1);
      ::setenv("HOME", (dir_ / "home").c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (dir_ / "home").c_str(), 1);
      ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (wm_ < 0) return false;
    return wait_until([&] { return window_manager_running(); });
  }
  void stop_window_manager() {
    if (wm_ <= 0) return;
    ::kill(wm_, SIGTERM);
    ::waitpid(wm_, nullptr, 0);
    wm_ = -1;
  }

  // Runs the check again each time the server sends something, until it holds.
  bool wait_until(const std::function<bool()>& holds) {
    const Clock::time_point deadline = Clock::now() + kPatience;
    const Window root = DefaultRootWindow(display_);
    XSelectInput(display_, root, PropertyChangeMask | SubstructureNotifyMask);
    while (!holds()) {
      if (Clock::now() >= deadline) return false;
      XFlush(display_);
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
      }
      // The properties asked for below come without events of their own: look again at
      // least every 100 ms.
      fd_set fds;
      FD_ZERO(&fds);
      FD_SET(ConnectionNumber(display_), &fds);
      timeval tick{0, 100'000};
      ::select(ConnectionNumber(display_) + 1, &fds, nullptr, nullptr, &tick);
    }
    return true;
  }

  std::vector<unsigned long> property(Window window, const char* name, Atom type) const {
    std::vector<unsigned long> values;
    const Atom atom = XInternAtom(display_, name, False);
    Atom got = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, atom, 0, 1024, False, type, &got, &format, &items,
                           &after, &data) == Success &&
        data && format == 32) {
      const auto* longs = reinterpret_cast<unsigned long*>(data);
      values.assign(longs, longs + items);
    }
    if (data) XFree(data);
    return values;
  }

  bool window_manager_running() const {
    return !property(DefaultRootWindow(display_), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty();
  }

  // The managed window of the process that is shown at that size.
  std::optional<Window> managed_window(pid_t pid, int width, int height) const {
    for (unsigned long w : property(DefaultRootWindow(display_), "_NET_CLIENT_LIST", XA_WINDOW)) {
      const std::vector<unsigned long> owner = property(w, "_NET_WM_PID", XA_CARDINAL);
      XWindowAttributes attributes{};
      if (owner.size() == 1 && static_cast<pid_t>(owner[0]) == pid &&
          XGetWindowAttributes(display_, w, &attributes) && attributes.width == width &&
          attributes.height == height)
        return w;
    }
    return std::nullopt;
  }
  // The main window, at 800 x 600.
  std::optional<Window> main_window(pid_t pid) const { return managed_window(pid, 800, 600); }

  bool has_state(Window w, const char* state) const {
    const Atom atom = XInternAtom(display_, state, False);
    for (unsigned long s : property(w, "_NET_WM_STATE", XA_ATOM))
      if (s == atom) return true;
    return false;
  }
  // ICCCM: 1 normal, 3 iconic; none while unmanaged.
  std::optional<unsigned long> wm_state(Window w) const {
    const Atom atom = XInternAtom(display_, "WM_STATE", False);
    const std::vector<unsigned long> values = property(w, "WM_STATE", atom);
    if (values.empty()) return std::nullopt;
    return values[0];
  }
  bool viewable(Window w) const {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display_, w, &attributes) && attributes.map_state == IsViewable;
  }
  std::optional<unsigned long> active_window() const {
    const std::vector<unsigned long> active =
        property(DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (active.empty()) return std::nullopt;
    return active[0];
  }

  // A request to the window manager about a client, as pagers and taskbars send it.
  void ask(Window w, const char* message, std::vector<long> data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(display_, message, False);
    event.xclient.format = 32;
    for (std::size_t i = 0; i < data.size() && i < 5; ++i)
      event.xclient.data.l[i] = data[i];
    XSendEvent(display_, DefaultRootWindow(display_), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display_);
  }
  void maximize(Window w) {
    ask(w, "_NET_WM_STATE",
        {1, static_cast<long>(XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
         static_cast<long>(XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_HORZ", False)), 1});
  }
  void iconify(Window w) {
    XIconifyWindow(display_, w, DefaultScreen(display_));
    XFlush(display_);
  }

  // Another program's window, shown and activated by the window manager.
  Window other_window() {
    const Window w = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 1000, 700, 300, 200,
                                         0, 0, 0xffffff);
    XMapWindow(display_, w);
    XFlush(display_);
    return w;
  }

  // A click of the left button at a point of the window, made by the server.
  void click(Window w, int x, int y) {
    int root_x = 0, root_y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), x, y, &root_x, &root_y, &child);
    XTestFakeMotionEvent(display_, DefaultScreen(display_), root_x, root_y, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XFlush(display_);
  }

  // The left button pressed at a point of the window; the point on the screen.
  std::pair<int, int> press(Window w, int x, int y) {
    int root_x = 0, root_y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), x, y, &root_x, &root_y, &child);
    XTestFakeMotionEvent(display_, DefaultScreen(display_), root_x, root_y, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XFlush(display_);
    return {root_x, root_y};
  }
  void move_to(int root_x, int root_y) {
    XTestFakeMotionEvent(display_, DefaultScreen(display_), root_x, root_y, CurrentTime);
    XFlush(display_);
  }
  void release() {
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XFlush(display_);
  }
  // No one holds the pointer: the window manager has ended a resize it was following.
  bool pointer_free() {
    if (XGrabPointer(display_, DefaultRootWindow(display_), False, 0, GrabModeAsync, GrabModeAsync,
                     None, None, CurrentTime) != GrabSuccess)
      return false;
    XUngrabPointer(display_, CurrentTime);
    XFlush(display_);
    return true;
  }
  std::pair<int, int> size_of(Window w) const {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display_, w, &a)) return {0, 0};
    return {a.width, a.height};
  }

  // What a failure needs to be understood on another machine: whether openbox still runs
  // and where it waits, and each top-level window with its map state, owner and name.
  std::string report() {
    std::string out;
    if (wm_ > 0) {
      int status = 0;
      const pid_t ended = ::waitpid(wm_, &status, WNOHANG);
      if (ended == wm_) {
        out += fmt::format("openbox ended: {}\n",
                           WIFEXITED(status) ? fmt::format("status {}", WEXITSTATUS(status))
                                             : fmt::format("signal {}", WTERMSIG(status)));
        wm_ = -1;
      } else {
        std::ifstream stat(fmt::format("/proc/{}/stat", wm_));
        std::ifstream wchan(fmt::format("/proc/{}/wchan", wm_));
        std::string stat_text, wchan_text;
        std::getline(stat, stat_text);
        std::getline(wchan, wchan_text);
        const std::size_t close = stat_text.rfind(')');
        out += fmt::format("openbox runs, state {}, waits in {}\n",
                           close == std::string::npos ? "?" : stat_text.substr(close + 2, 1),
                           wchan_text);
      }
    }
    if (!display_) return out;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
      for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display_, children[i], &a)) continue;
        const char* map = a.map_state == IsViewable     ? "viewable"
                          : a.map_state == IsUnviewable ? "unviewable"
                                                        : "unmapped";
        std::string name;
        if (char* text = nullptr; XFetchName(display_, children[i], &text) && text) {
          name = text;
          XFree(text);
        }
        const std::vector<unsigned long> owner = property(children[i], "_NET_WM_PID", XA_CARDINAL);
        out += fmt::format("  window {:#x} {}x{}+{}+{} {}{} pid {} \"{}\"\n", children[i], a.width,
                           a.height, a.x, a.y, map, a.override_redirect ? " override" : "",
                           owner.empty() ? 0ul : owner[0], name);
      }
      if (children) XFree(children);
    }
    out += fmt::format("  managed: {}\n",
                       property(DefaultRootWindow(display_), "_NET_CLIENT_LIST", XA_WINDOW).size());
    return out;
  }

  // The whole screen as a picture, kept beside the test for a person to look at.
  bool grab(const std::string& name) const {
    const fs::path file = fs::current_path() / (name + ".png");
    const std::string command = "XAUTHORITY='" + value("XAUTHORITY") +
                                "' ffmpeg -nostdin -loglevel error -y -f x11grab -i '" +
                                value("DISPLAY") + "' -frames:v 1 '" + file.string() +
                                "' </dev/null";
    return std::system(command.c_str()) == 0;
  }

 private:
  std::string value(const std::string& name) const {
    for (const auto& [key, v] : env_)
      if (key == name) return v;
    return {};
  }

  fs::path dir_;
  std::vector<std::pair<std::string, std::string>> env_;
  Display* display_ = nullptr;
  pid_t wm_ = -1;
};

class WindowManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!use_test_display()) UI_SKIP_OR_FAIL("no X display for the program tests");
    if (!desk_.ok()) UI_SKIP_OR_FAIL("no X server of the test's own");
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(desk_.x(), &event, &error, &major, &minor))
      UI_SKIP_OR_FAIL("the X server takes no XTEST input");
  }

  void TearDown() override {
    if (HasFailure()) std::cerr << "the test's X server as it gave up:\n" << desk_.report();
  }

  Desk desk_;
  ProgramHome home_;
};

// A button clicked while another program's window is active acts at once, in each window
// of the program: the first click does not only activate the window.
TEST_F(WindowManagerTest, TheClickThatActivatesAWindowAlsoActsInEachWindow) {
  ASSERT_TRUE(desk_.start_window_manager()) << "openbox did not start";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int width, height; // the window's, to find it
    int x, y;          // the button, in the window
    std::function<bool(ProgramRun&)> acted;
  };
  const Case cases[] = {
      {"the main window's close button",
       {"--keys", "state@up"},
       800,
       600,
       782,
       18,
       [](ProgramRun& run) { return run.wait_exit(kPatience) == 0; }},
      // The back button at the right end of the small window's top row: it closes the
      // window.
      {"the picture-in-picture window's back button",
       {"--pip", "--keys", "state@up until@pip=closed state@closed"},
       420,
       116,
       398,
       22,
       [](ProgramRun& run) {
         const std::optional<std::string> closed = run.wait_for_line("STATE closed");
         return closed && closed->find(" pip=closed ") != std::string::npos;
       }},
  };
  int shot = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramHome home;
    auto run = ProgramRun::start(home, c.args, desk_.env());
    ASSERT_TRUE(run);
    ASSERT_TRUE(run->wait_for_line("STATE up")) << run->trouble();
    std::optional<Window> window;
    ASSERT_TRUE(desk_.wait_until([&] {
      return (window = desk_.managed_window(run->pid(), c.width, c.height)).has_value();
    })) << "no managed window of that size";
    const Window other = desk_.other_window();
    ASSERT_TRUE(desk_.wait_until([&] { return desk_.active_window() == other; }))
        << "the other window never became active";
    EXPECT_TRUE(desk_.grab("window_manager_click_" + std::to_string(++shot)));
    desk_.click(*window, c.x, c.y);
    EXPECT_TRUE(c.acted(*run)) << "the first click only activated the window\n" << run->trouble();
    XDestroyWindow(desk_.x(), other);
    run->stop();
  }
}

// Whoever asks for the main window (a second start, the desktop's media controls) gets it
// back from the taskbar in the state it had: restored, or maximized still.
TEST_F(WindowManagerTest, ActivatingBringsAMinimizedWindowBackInItsState) {
  ASSERT_TRUE(desk_.start_window_manager()) << "openbox did not start";
  PrivateBus bus;
  struct Asker {
    const char* name;
    std::function<bool(const ProgramHome&)> ask;
  };
  const Asker askers[] = {
      {"a second start",
       [&](const ProgramHome& home) {
         auto second = ProgramRun::start(home, {}, desk_.env());
         return second && second->wait_exit() == 0;
       }},
      // Asked again until the program holds its name on the bus; only the call that
      // reached it counts.
      {"the media session's Raise",
       [&](const ProgramHome&) {
         return desk_.wait_until([] {
           return run_tool({"gdbus", "call", "--session", "--dest", kProgramBusName,
                            "--object-path", "/org/mpris/MediaPlayer2", "--method",
                            "org.mpris.MediaPlayer2.Raise"})
                      .status == 0;
         });
       }},
  };
  for (const Asker& asker : askers) {
    for (const bool maximized : {false, true}) {
      SCOPED_TRACE(std::string(asker.name) + (maximized ? ", maximized" : ", windowed"));
      ProgramHome home;
      auto run = ProgramRun::start(home, {"--keys", "state@up"}, desk_.env());
      ASSERT_TRUE(run);
      ASSERT_TRUE(run->wait_for_line("KEYS DONE")) << run->trouble();
      std::optional<Window> main;
      ASSERT_TRUE(
          desk_.wait_until([&] { return (main = desk_.main_window(run->pid())).has_value(); }));
      if (maximized) {
        desk_.maximize(*main);
        ASSERT_TRUE(desk_.wait_until(
            [&] { return desk_.has_state(*main, "_NET_WM_STATE_MAXIMIZED_VERT"); }));
      }
      desk_.iconify(*main);
      ASSERT_TRUE(desk_.wait_until([&] { return desk_.wm_state(*main) == 3ul; }))
          << "the window manager did not minimize the window";

      ASSERT_TRUE(asker.ask(home)) << run->trouble();
      EXPECT_TRUE(desk_.wait_until([&] {
        return desk_.wm_state(*main) == 1ul && desk_.viewable(*main);
      })) << "the minimized window stayed minimized\n"
          << run->trouble();
      EXPECT_FALSE(desk_.has_state(*main, "_NET_WM_STATE_HIDDEN"));
      EXPECT_EQ(desk_.has_state(*main, "_NET_WM_STATE_MAXIMIZED_VERT"), maximized);
      EXPECT_EQ(desk_.has_state(*main, "_NET_WM_STATE_MAXIMIZED_HORZ"), maximized);
      run->stop();
    }
  }
}

// The borderless main window resizes from its left, right and bottom edges, through the
// band the window gives the window manager there.
TEST_F(WindowManagerTest, TheBorderlessWindowResizesFromItsEdges) {
  ASSERT_TRUE(desk_.start_window_manager()) << "openbox did not start";
  auto run = ProgramRun::start(home_, {"--keys", "state@up"}, desk_.env());
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_line("KEYS DONE")) << run->trouble();
  std::optional<Window> main;
  ASSERT_TRUE(desk_.wait_until([&] { return (main = desk_.main_window(run->pid())).has_value(); }));
  struct Case {
    const char* name;
    // The press, 3 px inside the edge, from the window's right or bottom end where negative.
    int x, y;
    // The way the pointer goes, a pixel at a time.
    int dx, dy;
  };
  const Case cases[] = {
      {"the right edge", -3, 300, 1, 0},
      {"the bottom edge", 300, -3, 0, 1},
      {"the left edge", 2, 300, -1, 0},
      {"the bottom-left corner", 2, -3, -1, 1},
  };
  constexpr int kGrowth = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Until the last resize has ended, the program sees no move of the pointer, and would
    // take the press for one on the edge it saw last.
    ASSERT_TRUE(desk_.wait_until([&] { return desk_.pointer_free(); })) << "the pointer stays held";
    const auto [w, h] = desk_.size_of(*main);
    auto [x, y] = desk_.press(*main, c.x < 0 ? w + c.x : c.x, c.y < 0 ? h + c.y : c.y);
    // The window manager takes the pointer once the program asked it to, and follows the
    // moves after that: the pointer goes on until the window has grown.
    const bool resized = desk_.wait_until([&] {
      x += 5 * c.dx;
      y += 5 * c.dy;
      desk_.move_to(x, y);
      const auto [now_w, now_h] = desk_.size_of(*main);
      return now_w >= w + kGrowth * (c.dx != 0) && now_h >= h + kGrowth * (c.dy != 0);
    });
    desk_.release();
    EXPECT_TRUE(resized) << "from " << w << "x" << h << " to " << desk_.size_of(*main).first << "x"
                         << desk_.size_of(*main).second;
  }
  EXPECT_TRUE(desk_.grab("window_manager_resized"));
  run->stop();
}

// The script's state line of a maximized window gives the place and size it has now: the
// whole screen, where openbox (without panels) puts a maximized window.
TEST_F(WindowManagerTest, AStateLineOfAMaximizedWindowGivesItsMaximizedBounds) {
  ASSERT_TRUE(desk_.start_window_manager()) << "openbox did not start";
  const fs::path holds = home_.root() / "holds";
  fs::create_directories(holds);
  std::vector<std::pair<std::string, std::string>> env = desk_.env();
  env.emplace_back("TEMBRO_HOLD_DIR", holds.string());
  auto run = ProgramRun::start(home_, {"--keys", "state@up hold@maximized state@max"}, env);
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_line("STATE up")) << run->trouble();
  std::optional<Window> main;
  ASSERT_TRUE(desk_.wait_until([&] { return (main = desk_.main_window(run->pid())).has_value(); }));
  desk_.maximize(*main);
  ASSERT_TRUE(desk_.wait_until([&] {
    XWindowAttributes a{};
    return desk_.has_state(*main, "_NET_WM_STATE_MAXIMIZED_HORZ") &&
           XGetWindowAttributes(desk_.x(), *main, &a) && a.width == 1920 && a.height == 1200;
  })) << "openbox did not maximize the window";
  std::ofstream(holds / "maximized") << "\n";
  const std::optional<std::string> line = run->wait_for_line("STATE max");
  ASSERT_TRUE(line) << run->trouble();
  EXPECT_TRUE(line->starts_with("STATE max maximized=true bounds=0,0 1920x1200")) << *line;
  run->stop();
}

// A window manager that starts after the window opened finds it borderless, as one there
// from the start does, and so does one that is restarted; after each, the window's own
// maximize button maximizes and restores it.
TEST_F(WindowManagerTest, AWindowManagerStartingLaterOrRestartingKeepsTheWindowBorderless) {
  const fs::path holds = home_.root() / "holds";
  fs::create_directories(holds);
  std::vector<std::pair<std::string, std::string>> env = desk_.env();
  env.emplace_back("TEMBRO_HOLD_DIR", holds.string());
  // After each start of the window manager: the maximize button in the 800 px window,
  // then the same button at the right end of the maximized one. The window manager tells
  // the state before the size, and a click is aimed at the size: each waits until the
  // server has given the window its new size.
  const char* const kPhases[] = {"later", "restarted"};
  std::string script = "state@up";
  for (const char* phase : kPhases)
    script += fmt::format(" hold@{0} down@746,18 up@746,18 hold@{0}-max until@maximized=true"
                          " state@max-{0} down@1866,18 up@1866,18 hold@{0}-restored"
                          " until@maximized=false state@restored-{0}",
                          phase);
  auto run = ProgramRun::start(home_, {"--keys", script}, env);
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_line("STATE up")) << run->trouble();
  Display* x = desk_.x();
  std::optional<Window> main;
  for (const std::string phase : kPhases) {
    SCOPED_TRACE(phase);
    if (main) {
      desk_.stop_window_manager();
      // What the last window manager left behind says nothing of the next one.
      for (const char* left : {"_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST"})
        XDeleteProperty(x, DefaultRootWindow(x), XInternAtom(x, left, False));
      XDeleteProperty(x, *main, XInternAtom(x, "_NET_FRAME_EXTENTS", False));
      XSync(x, False);
    }
    ASSERT_TRUE(desk_.start_window_manager()) << "openbox did not start";
    std::vector<unsigned long> extents;
    ASSERT_TRUE(desk_.wait_until([&] {
      main = desk_.main_window(run->pid());
      if (main) extents = desk_.property(*main, "_NET_FRAME_EXTENTS", XA_CARDINAL);
      return main && extents.size() == 4;
    })) << "openbox did not take the window";
    EXPECT_EQ(extents, (std::vector<unsigned long>{0, 0, 0, 0})) << "the window got a frame";
    EXPECT_TRUE(desk_.grab("window_manager_" + phase));
    std::ofstream(holds / phase) << "\n";
    auto sized = [&](int width, int height) {
      return desk_.wait_until([&] { return desk_.size_of(*main) == std::pair{width, height}; });
    };
    EXPECT_TRUE(sized(1920, 1200)) << "the window was not maximized\n" << run->trouble();
    std::ofstream(holds / (phase + "-max")) << "\n";
    const std::optional<std::string> maximized = run->wait_for_line("STATE max-" + phase);
    ASSERT_TRUE(maximized) << run->trouble();
    EXPECT_TRUE(maximized->find("maximized=true bounds=0,0 1920x1200") != std::string::npos)
        << *maximized;
    EXPECT_TRUE(sized(800, 600)) << "the window was not restored\n" << run->trouble();
    std::ofstream(holds / (phase + "-restored")) << "\n";
    const std::optional<std::string> restored = run->wait_for_line("STATE restored-" + phase);
    ASSERT_TRUE(restored) << run->trouble();
    EXPECT_NE(restored->find("maximized=false"), std::string::npos) << *restored;
    EXPECT_NE(restored->find(" 800x600"), std::string::npos) << *restored;
  }
  run->stop();
}

} // namespace
} // namespace tembro::test
