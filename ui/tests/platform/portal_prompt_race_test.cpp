// Path prompts against a fake file-chooser portal on a private session bus: the options it
// is asked with, the answers it gives (files, a cancel, a failure), a dialog given up
// while open, a forged answer from another peer, and the fall-back to zenity when the
// bus has no portal.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <ui/path_prompt.hpp>
#include <ui/test/test_app.hpp>

#include "private_bus.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ui;
using bus_test::PrivateBus;
using Paths = std::vector<fs::path>;

// The portal's FileChooser: each call is recorded with its options and answered as the
// test scripted it, through a Request object whose Close the test can observe.
class FakeChooser {
 public:
  struct Answer {
    guint32 response = 0;
    std::vector<std::string> uris;
    bool hold = false;   // answer nothing: the dialog stays open
    bool forged = false; // another peer answers first, with a file of its own
  };
  struct Call {
    std::string method;
    std::string title;
    std::map<std::string, std::string> options; // printed GVariant values
    std::string handle;
  };

  explicit FakeChooser(const std::string& address)
      : forger_(bus_test::connect_to(address)),
        service_(address, kXml, &FakeChooser::on_call, this) {}

  ~FakeChooser() {
    service_.stop();
    if (GDBusConnection* connection = service_.connection()) {
      std::lock_guard lock(mutex_);
      for (guint id : requests_)
        g_dbus_connection_unregister_object(connection, id);
    }
    if (forger_) {
      g_dbus_connection_close_sync(forger_, nullptr, nullptr);
      g_object_unref(forger_);
    }
  }

  bool ok() const { return forger_ && service_.ok(); }

  void script(Answer answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
  }
  std::vector<Call> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::string> closed() {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  // Waits on the portal's own thread's progress, not on time: the limit only ends a
  // test that went wrong.
  bool wait_for(std::size_t calls, std::size_t closes) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
      return calls_.size() >= calls && closed_.size() >= closes;
    });
  }

 private:
  static constexpr const char* kPath = bus_test::PortalService::kPath;
  static constexpr const char* kXml =
      "<node><interface name='org.freedesktop.portal.FileChooser'>"
      "<method name='OpenFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
      "<method name='SaveFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
      "</interface>"
      "<interface name='org.freedesktop.portal.Request'><method name='Close'/></interface></node>";

  static void on_call(GDBusConnection* connection, const gchar* sender, const gchar* path,
                      const gchar* interface, const gchar* method, GVariant* parameters,
                      GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeChooser*>(data);
    if (std::string_view(interface) == "org.freedesktop.portal.Request") {
      {
        std::lock_guard lock(self->mutex_);
        self->closed_.emplace_back(path);
      }
      self->changed_.notify_all();
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    const gchar* parent = nullptr;
    const gchar* title = nullptr;
    GVariant* options = nullptr;
    g_variant_get(parameters, "(&s&s@a{sv})", &parent, &title, &options);
    Call call{method, title, {}, {}};
    GVariantIter iter;
    g_variant_iter_init(&iter, options);
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
      gchar* printed = g_variant_print(value, FALSE);
      call.options[key] = printed;
      g_free(printed);
      g_variant_unref(value);
    }
    g_variant_unref(options);
    // The request's path, as the portal makes it from the caller's name and token.
    std::string caller = sender + 1;
    for (char& c : caller)
      if (c == '.') c = '_';
    std::string token = call.options.count("handle_token") ? call.options["handle_token"] : "'none'";
    token = token.substr(1, token.size() - 2);
    call.handle = std::string(kPath) + "/request/" + caller + "/" + token;

    Answer answer;
    {
      std::lock_guard lock(self->mutex_);
      if (!self->answers_.empty()) {
        answer = std::move(self->answers_.front());
        self->answers_.pop_front();
      }
      static const GDBusInterfaceVTable vtable{&FakeChooser::on_call, nullptr, nullptr, {}};
      self->requests_.push_back(g_dbus_connection_register_object(
          connection, call.handle.c_str(), self->service_.info()->interfaces[1], &vtable, self, nullptr, nullptr));
      self->calls_.push_back(call);
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", call.handle.c_str()));
    if (answer.forged) emit(self->forger_, sender, call.handle, 0, {"file:///forged"});
    if (!answer.hold) emit(connection, sender, call.handle, answer.response, answer.uris);
    self->changed_.notify_all();
  }

  static void emit(GDBusConnection* from, const char* to, const std::string& handle,
                   guint32 response, const std::vector<std::string>& uris) {
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
    if (!uris.empty()) {
      GVariantBuilder list;
      g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
      for (const std::string& uri : uris)
        g_variant_builder_add(&list, "s", uri.c_str());
      g_variant_builder_add(&results, "{sv}", "uris", g_variant_builder_end(&list));
    }
    g_dbus_connection_emit_signal(from, to, handle.c_str(), "org.freedesktop.portal.Request",
                                  "Response", g_variant_new("(u@a{sv})", response,
                                                            g_variant_builder_end(&results)),
                                  nullptr);
    g_dbus_connection_flush_sync(from, nullptr, nullptr);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Answer> answers_;
  std::vector<Call> calls_;
  std::vector<std::string> closed_;
  std::vector<guint> requests_;
  GDBusConnection* forger_ = nullptr; // another peer on the bus
  // Last: it serves calls as soon as it stands, and stops first.
  bus_test::PortalService service_;
};

// The prompts see the private bus as the session bus, and a PATH of the test's own.
class PortalPrompt : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bus_.ok()) GTEST_SKIP() << "no dbus-daemon for a private session bus";
    dir_ = fs::temp_directory_path() / ("ui-portal-prompt-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "bin");
    bus_env_.emplace("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str());
    path_.emplace("PATH", (dir_ / "bin").c_str());
  }
  void TearDown() override {
    path_.reset();
    bus_env_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void stub_zenity(const std::string& answer) {
    std::ofstream script(dir_ / "bin" / "zenity");
    script << "#!/bin/sh\nprintf '" << answer << "'\n";
    script.close();
    fs::permissions(dir_ / "bin" / "zenity", fs::perms::owner_all);
  }

  template <class R, class Prompt> R answer(test::TestApp& app, Prompt prompt) {
    std::optional<R> result;
    Task<void> task = app.cx().spawn([&](AsyncApp) -> Task<void> { result = co_await prompt(); });
    // The chooser answers from a thread of its own; the limit only ends a test gone wrong.
    EXPECT_TRUE(app.run_until([&] { return result.has_value(); }, std::chrono::seconds(60)));
    return result ? std::move(*result) : tl::unexpected(Error::platform("no answer"));
  }
  PromptedPaths open(test::TestApp& app, PathPromptOptions options) {
    return answer<PromptedPaths>(app, [&] { return prompt_for_paths(app.cx(), options); });
  }

  PrivateBus bus_;
  fs::path dir_;
  std::optional<base::testing::ScopedEnv> bus_env_;
  std::optional<base::testing::ScopedEnv> path_;
};

TEST_F(PortalPrompt, OpenFileIsAskedWithTheOptionsAndAnswersLocalPaths) {
  FakeChooser portal(bus_.address());
  ASSERT_TRUE(portal.ok());
  test::TestApp app;
  portal.script({.response = 0,
                 .uris = {"file:///music/a.flac", "file:///music/b%20b%23.mp3",
                          "https://example.com/c.mp3", "file://otherhost/music/d.mp3"}});
  PromptedPaths many = open(app, {.files = true, .multiple = true, .prompt = "Add music"});
  ASSERT_TRUE(many.has_value() && many->has_value()) << (many ? "" : many.error().full_text());
  // What is not a local file is left out.
  EXPECT_EQ(**many, (Paths{"/music/a.flac", "/music/b b#.mp3"}));

  portal.script({.response = 0, .uris = {"file:///music", "file:///other"}});
  PromptedPaths folder = open(app, {.files = false, .directories = true});
  ASSERT_TRUE(folder.has_value() && folder->has_value());
  EXPECT_EQ(**folder, (Paths{"/music"})); // one was asked for

  const std::vector<FakeChooser::Call> calls = portal.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].method, "OpenFile");
  EXPECT_EQ(calls[0].title, "Add music");
  EXPECT_EQ(calls[0].options.at("multiple"), "true");
  EXPECT_EQ(calls[0].options.at("directory"), "false");
  EXPECT_EQ(calls[1].options.at("multiple"), "false");
  EXPECT_EQ(calls[1].options.at("directory"), "true");
  EXPECT_EQ(calls[1].title, "");
  EXPECT_TRUE(portal.closed().empty());
}

TEST_F(PortalPrompt, CancelFailureAndForeignAnswersAreTold) {
  FakeChooser portal(bus_.address());
  ASSERT_TRUE(portal.ok());
  test::TestApp app;
  struct Case {
    FakeChooser::Answer answer;
    std::optional<ErrorKind> error;
    std::optional<Paths> paths;
  };
  const Case cases[] = {
      {{.response = 1}, std::nullopt, std::nullopt},                         // cancelled
      {{.response = 0}, std::nullopt, std::nullopt},                         // nothing chosen
      {{.response = 2}, ErrorKind::Platform, std::nullopt},                  // ended otherwise
      {{.response = 0, .uris = {"sftp://host/a"}}, ErrorKind::Platform, std::nullopt},
      {{.response = 0, .uris = {"file:///a%00b", "file:///x%2Fy"}}, ErrorKind::Platform, std::nullopt},
      // Another peer's answer to the same request is not taken for the portal's.
      {{.response = 0, .uris = {"file:///real"}, .forged = true}, std::nullopt, Paths{"/real"}},
  };
  for (const Case& c : cases) {
    portal.script(c.answer);
    PromptedPaths result = open(app, {});
    if (c.error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().kind(), *c.error);
    } else {
      ASSERT_TRUE(result.has_value()) << result.error().full_text();
      EXPECT_EQ(*result, c.paths);
    }
  }
}

TEST_F(PortalPrompt, SaveFileStartsInTheFolderWithTheSuggestedName) {
  FakeChooser portal(bus_.address());
  ASSERT_TRUE(portal.ok());
  test::TestApp app;
  portal.script({.response = 0, .uris = {"file:///music/Caf%C3%A9%20live.flac"}});
  PromptedPath saved = answer<PromptedPath>(
      app, [&] { return prompt_for_new_path(app.cx(), "/music/out", "Café.flac"); });
  ASSERT_TRUE(saved.has_value()) << saved.error().full_text();
  EXPECT_EQ(*saved, std::optional<fs::path>("/music/Café live.flac"));
  const std::vector<FakeChooser::Call> calls = portal.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "SaveFile");
  EXPECT_EQ(calls[0].options.at("current_name"), "'Café.flac'");
  EXPECT_EQ(calls[0].options.at("current_folder"), "b'/music/out'");

  portal.script({.response = 1});
  PromptedPath cancelled = answer<PromptedPath>(
      app, [&] { return prompt_for_new_path(app.cx(), "/music", "a.flac"); });
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_FALSE(cancelled->has_value());
}

TEST_F(PortalPrompt, DroppingThePromptClosesTheOpenDialog) {
  FakeChooser portal(bus_.address());
  ASSERT_TRUE(portal.ok());
  test::TestOptions options;
  options.real_background = true;
  test::TestApp app(options);
  portal.script({.hold = true});
  bool finished = false;
  Task<void> task = app.cx().spawn([&](AsyncApp) -> Task<void> {
    (void)co_await prompt_for_paths(app.cx(), {});
    finished = true;
  });
  app.run_until_parked();
  ASSERT_TRUE(portal.wait_for(1, 0));
  task = Task<void>();
  app.run_until_parked();
  ASSERT_TRUE(portal.wait_for(1, 1));
  EXPECT_EQ(portal.closed(), std::vector<std::string>{portal.calls()[0].handle});
  EXPECT_FALSE(finished);
}

TEST_F(PortalPrompt, ABusWithoutAPortalFallsBackToZenityThenToNoChooser) {
  test::TestApp app;
  PromptedPaths none = open(app, {});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().kind(), ErrorKind::NoFileChooser);

  stub_zenity("/music/a.flac\\n");
  PromptedPaths chosen = open(app, {});
  ASSERT_TRUE(chosen.has_value() && chosen->has_value()) << (chosen ? "" : chosen.error().full_text());
  EXPECT_EQ(**chosen, (Paths{"/music/a.flac"}));
}

// zenity stands for a person who never answers: it tells its pid through a FIFO that it
// keeps open until it ends, so the FIFO's end of file says that it is gone; it waits on a
// second FIFO that nobody writes.
TEST_F(PortalPrompt, DroppingThePromptEndsARunningZenity) {
  const fs::path fifo = dir_ / "zenity.fifo";
  const fs::path never = dir_ / "never.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(never.c_str(), 0600), 0);
  {
    std::ofstream script(dir_ / "bin" / "zenity");
    script << "#!/bin/sh\nexec 3>'" << fifo.string() << "'\necho $$ >&3\nread x < '"
           << never.string() << "'\n";
  }
  fs::permissions(dir_ / "bin" / "zenity", fs::perms::owner_all);
  test::TestOptions options;
  options.real_background = true;
  test::TestApp app(options);
  bool finished = false;
  Task<void> task = app.cx().spawn([&](AsyncApp) -> Task<void> {
    (void)co_await prompt_for_paths(app.cx(), {});
    finished = true;
  });
  app.run_until_parked();

  const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC); // until zenity opens it
  ASSERT_GE(fd, 0);
  // Reads what comes until the end of file; the limit only ends a test that went wrong.
  auto read_to_end = [fd](std::string& text) {
    char buffer[64];
    for (;;) {
      pollfd ready{fd, POLLIN, 0};
      if (::poll(&ready, 1, 30000) <= 0) return false;
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) return n == 0;
      text.append(buffer, static_cast<std::size_t>(n));
    }
  };
  std::string pid;
  char first = 0;
  ASSERT_EQ(::read(fd, &first, 1), 1); // zenity is running
  pid.push_back(first);

  task = Task<void>();
  app.run_until_parked();
  const bool ended = read_to_end(pid);
  EXPECT_TRUE(ended) << "zenity was not ended";
  if (!ended) ::close(::open(never.c_str(), O_WRONLY | O_NONBLOCK)); // lets it end by itself
  ::close(fd);
  EXPECT_FALSE(finished);
  EXPECT_FALSE(pid.empty());
}

} // namespace
