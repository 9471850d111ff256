// The media-session thread on a private session bus, driven and read by real D-Bus
// clients (playerctl, gdbus, dbus-monitor): what the desktop sees of each update, and
// which button events its calls become, including the calls MPRIS says to ignore, and
// the thread's end when its owner goes.
#include <tembro/platform/media_session.hpp>

#include <cmath>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <base/testing/temp_dir.hpp>

#include "bus_support.hpp"
#include "glib_under_tsan.hpp"

namespace tembro::platform::media_session {
namespace {

using namespace std::chrono_literals;
using test::run_tool;
using Kind = ButtonEvent::Kind;

constexpr auto kPatience = 20s;

class Mpris : public ::testing::Test {
 protected:
  void SetUp() override {
    auto [update_sender, update_receiver] = base::channel<SessionUpdate>();
    auto [event_sender, event_receiver] = base::channel<ButtonEvent>();
    auto [applied_sender, applied_receiver] = base::channel<std::uint64_t>();
    updates_ = std::move(update_sender);
    events_ = std::move(event_receiver);
    applied_ = std::move(applied_receiver);
    ThreadOptions options;
    options.bus_address = bus_.address();
    options.cache_dir = cache_.path();
    options.applied = std::move(applied_sender);
    auto started =
        ThreadOwner::start(std::move(update_receiver), std::move(event_sender), std::move(options));
    ASSERT_TRUE(started) << started.error().message();
    owner_ = std::move(*started);
    // The player is on the bus once its name is owned: wait for playerctl to list it.
    for (int tries = 0; tries < 2000; ++tries) {
      if (run_tool({"playerctl", "-l"}).out.find("tembrox") != std::string::npos) return;
      std::this_thread::yield();
    }
    FAIL() << "the player never appeared on the bus";
  }

  void TearDown() override {
    updates_.reset(); // the thread leaves the bus and ends
    owner_.reset();
  }

  // Sends the updates and waits until the thread has applied them.
  void apply(std::initializer_list<SessionUpdate> updates) {
    for (const SessionUpdate& update : updates) {
      updates_.send(update);
      ++sent_;
    }
    for (std::uint64_t done = 0; done < sent_;) {
      auto count = applied_.recv_timeout(kPatience);
      ASSERT_TRUE(count) << "the thread did not apply the updates";
      done = *count;
    }
  }

  std::optional<ButtonEvent> next_event() {
    auto event = events_.recv_timeout(kPatience);
    if (!event) return std::nullopt;
    return *event;
  }

  static std::string playerctl(std::vector<std::string> args) {
    args.insert(args.begin(), {"playerctl", "-p", "tembrox"});
    std::string out = run_tool(args).out;
    while (!out.empty() && out.back() == '\n')
      out.pop_back();
    return out;
  }

  static TrackInfo song(double duration = 200.0) {
    return {"Sóng & gió", "Nghệ sĩ", "Album", std::nullopt, duration};
  }

  test::PrivateBus bus_;
  base::testing::TempDir cache_{"tembro-cache"};
  base::Sender<SessionUpdate> updates_;
  base::Receiver<ButtonEvent> events_;
  base::Receiver<std::uint64_t> applied_;
  std::uint64_t sent_ = 0;
  std::unique_ptr<ThreadOwner> owner_;
};

TEST_F(Mpris, TheDesktopSeesTheTrackItsStateAndTheVolume) {
  EXPECT_EQ(playerctl({"status"}), "Stopped");
  apply({{SessionUpdate::Metadata{song()}},
         {SessionUpdate::Playback{12.0, PlaybackState::Playing}},
         {SessionUpdate::Volume{0.75}}});
  EXPECT_EQ(playerctl({"metadata", "--format", "{{title}}|{{artist}}|{{album}}|{{mpris:length}}"}),
            "Sóng & gió|Nghệ sĩ|Album|200000000");
  // Without a cover file the placeholder, written into the cache folder, is shown.
  EXPECT_EQ(playerctl({"metadata", "mpris:artUrl"}), file_uri(cache_ / kPlaceholderName));
  EXPECT_TRUE(std::filesystem::is_regular_file(cache_ / kPlaceholderName));
  EXPECT_EQ(playerctl({"status"}), "Playing");
  EXPECT_EQ(std::stod(playerctl({"volume"})), 0.75);
  EXPECT_GE(std::stod(playerctl({"position"})), 12.0);

  apply({{SessionUpdate::Playback{30.0, PlaybackState::Paused}}});
  EXPECT_EQ(playerctl({"status"}), "Paused");
  EXPECT_EQ(std::stod(playerctl({"position"})), 30.0);
  // A position below 0 or not a number is shown as 0.
  apply({{SessionUpdate::Playback{-5.0, PlaybackState::Paused}}});
  EXPECT_EQ(std::stod(playerctl({"position"})), 0.0);
  apply({{SessionUpdate::Playback{std::nan(""), PlaybackState::Paused}}});
  EXPECT_EQ(std::stod(playerctl({"position"})), 0.0);

  // A cover file in place is shown by its own address, escaped as a URI.
  const std::filesystem::path cover = cache_ / "My cover #1.jpg";
  std::ofstream(cover) << "jpeg";
  TrackInfo with_cover = song();
  with_cover.cover_path = cover;
  apply({{SessionUpdate::Metadata{with_cover}}});
  EXPECT_EQ(playerctl({"metadata", "mpris:artUrl"}),
            "file://" + cache_.path().string() + "/My%20cover%20%231.jpg");

  apply({{SessionUpdate::Metadata{}}, {SessionUpdate::Playback{0.0, PlaybackState::Stopped}}});
  EXPECT_EQ(playerctl({"status"}), "Stopped");
  EXPECT_EQ(playerctl({"metadata", "mpris:trackid"}),
            "'/org/mpris/MediaPlayer2/TrackList/NoTrack'");
}

TEST_F(Mpris, ButtonsBecomeEventsInOrder) {
  apply({{SessionUpdate::Metadata{song()}}, {SessionUpdate::Playback{0.0, PlaybackState::Paused}}});
  for (const char* command : {"play", "pause", "play-pause", "next", "previous", "stop"})
    playerctl({command});
  const Kind expected[] = {Kind::Play, Kind::Pause,    Kind::TogglePlayPause,
                           Kind::Next, Kind::Previous, Kind::Stop};
  for (Kind kind : expected) {
    auto event = next_event();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, kind);
  }
  run_tool({"gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.tembrox",
            "--object-path", "/org/mpris/MediaPlayer2", "--method",
            "org.mpris.MediaPlayer2.Raise"});
  EXPECT_EQ(next_event(), (ButtonEvent{Kind::BringToFront}));
}

TEST_F(Mpris, SeeksAndPositionsFollowTheMprisRules) {
  apply({{SessionUpdate::Metadata{song(200.0)}},
         {SessionUpdate::Playback{50.0, PlaybackState::Paused}}});
  std::string track_id = playerctl({"metadata", "mpris:trackid"}); // printed in quotes
  ASSERT_EQ(track_id, "'/org/tembrox/track/1'");
  track_id = "/org/tembrox/track/1";
  auto set_position = [&](const std::string& id, const std::string& micros) {
    run_tool({"gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.tembrox",
              "--object-path", "/org/mpris/MediaPlayer2", "--method",
              "org.mpris.MediaPlayer2.Player.SetPosition", id, micros});
  };

  playerctl({"position", "10+"});  // a seek forward
  playerctl({"position", "100-"}); // a seek back past the start: the player stops at 0
  playerctl({"position", "30"});   // an absolute position in the current track
  set_position("/org/tembrox/track/999", "1000000"); // a stale track: ignored
  set_position(track_id, "-5000000");                // before the start: ignored
  set_position(track_id, "250000000");               // past the end: ignored
  set_position(track_id, "40000000");                // in range: taken
  playerctl({"position", "160+"});                   // 50 + 160 is past the end: the next track
  playerctl({"volume", "0.4"});

  const ButtonEvent expected[] = {
      {Kind::SeekBy, 10.0},      {Kind::SeekBy, -100.0}, {Kind::SetPosition, 30.0},
      {Kind::SetPosition, 40.0}, {Kind::Next},           {Kind::SetVolume, 0.0, 0.4},
  };
  for (const ButtonEvent& want : expected) {
    auto event = next_event();
    ASSERT_TRUE(event);
    EXPECT_EQ(*event, want);
  }
  // A volume below 0 is taken as 0.
  run_tool({"gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.tembrox",
            "--object-path", "/org/mpris/MediaPlayer2", "--method",
            "org.freedesktop.DBus.Properties.Set", "org.mpris.MediaPlayer2.Player", "Volume",
            "<-2.5>"});
  EXPECT_EQ(next_event(), (ButtonEvent{Kind::SetVolume, 0.0, 0.0}));
}

TEST_F(Mpris, AMonitorSeesPropertiesChangedAndSeeked) {
  test::Spawned monitor({"dbus-monitor", "--address", bus_.address(),
                         "type='signal',path='/org/mpris/MediaPlayer2'"});
  ASSERT_TRUE(monitor.read_until("member=NameLost")); // it is a monitor now
  apply(
      {{SessionUpdate::Metadata{song()}}, {SessionUpdate::Playback{5.0, PlaybackState::Playing}}});
  EXPECT_TRUE(monitor.read_until("member=PropertiesChanged"));
  EXPECT_TRUE(monitor.read_until("string \"Playing\""));
  EXPECT_TRUE(monitor.read_until("string \"Sóng & gió\""));
  apply({{SessionUpdate::Playback{120.0, PlaybackState::Playing}}}); // a jump: the desktop is told
  EXPECT_TRUE(monitor.read_until("member=Seeked"));
  EXPECT_TRUE(monitor.read_until("int64 120000000"));
  apply({{SessionUpdate::Volume{0.5}}});
  EXPECT_TRUE(monitor.read_until("double 0.5"));
}

TEST(FileUri, EscapesEverythingButUnreservedCharactersAndSlashes) {
  EXPECT_EQ(file_uri("/home/u/Nhạc/a b#%?.jpg"), "file:///home/u/Nh%E1%BA%A1c/a%20b%23%25%3F.jpg");
  EXPECT_EQ(file_uri("/c/x-y_z~1.png"), "file:///c/x-y_z~1.png");
}

TEST(PlaceholderCover, IsWrittenOnceAndAgainWhenItDisappears) {
  base::testing::TempDir cache{"tembro-cache"};
  const std::filesystem::path nested = cache / "a" / "b";
  auto first = placeholder_cover(nested);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, nested / kPlaceholderName);
  const auto size = std::filesystem::file_size(*first);
  EXPECT_GT(size, 100u);
  std::filesystem::remove(*first);
  EXPECT_EQ(placeholder_cover(nested), first);
  EXPECT_EQ(std::filesystem::file_size(*first), size);
  // Only the placeholder is left: no temporary files.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(nested), {}), 1);

  TrackInfo track{"t", "", "", nested / "gone_512.jpg", 1.0};
  EXPECT_EQ(resolve_cover(track, nested), first);
  EXPECT_EQ(resolve_cover(track, std::nullopt), std::nullopt);
}

// The owner goes while the updates' sender is still held, as at the program's quit where
// the Player's observers outlive the owner: the thread ends, and has let go of its
// channels, by the time the owner is gone.
TEST_F(Mpris, TheOwnerStopsTheThreadAndWaitsForItWhileUpdatesCanStillBeSent) {
  apply({{SessionUpdate::Metadata{song()}}});
  owner_.reset();
  EXPECT_TRUE(updates_);
  tl::expected<ButtonEvent, base::RecvError> event = events_.try_recv();
  while (event)
    event = events_.try_recv();
  EXPECT_EQ(event.error(), base::RecvError::Closed);
  tl::expected<std::uint64_t, base::RecvError> applied = applied_.try_recv();
  while (applied)
    applied = applied_.try_recv();
  EXPECT_EQ(applied.error(), base::RecvError::Closed);
}

} // namespace
} // namespace tembro::platform::media_session
