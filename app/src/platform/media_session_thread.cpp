// The "media-session" thread: the player on the session bus as an MPRIS 2 media player.
//
// The thread owns a private bus connection and a GLib main context of its own. Method
// calls, property reads and writes arrive on that context; so do the session updates,
// which the channel's waker schedules as an idle callback. Everything the bus sees is
// built here: the metadata map, the playback status, the extrapolated position, and the
// PropertiesChanged and Seeked signals.
#include <tembro/platform/media_session.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include <fmt/format.h>
#include <gio/gio.h>

#include <base/thread.hpp>
#include <tembro_core/logging/log.hpp>
#include <tembro_core/paths/paths.hpp>
#include <ui/platform/bus_connection.hpp>

namespace tembro::platform::media_session {
namespace {

constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// GDBus answers introspection from this text and checks incoming calls against it, so the
// callbacks see only the names and argument types declared here. A new method or property also
// needs its own branch in method_call, get_property or set_property.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition">
      <arg direction="in" name="TrackId" type="o"/>
      <arg direction="in" name="Position" type="x"/>
    </method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

using SteadyClock = std::chrono::steady_clock;

// Turns 1.5 into 1500000. NaN, infinities and negative values become 0. The upper limit keeps the
// product at or below 9.2e18, just under the largest int64, since llround has no defined result
// beyond that.
std::int64_t to_micros(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return 0;
  if (seconds > 9.2e12) return 0; // beyond what a position in microseconds can hold
  return static_cast<std::int64_t>(std::llround(seconds * 1e6));
}

// Frees the error on every return path. GLib wants the pointer to be null when a call starts, so
// an instance that already holds an error must not be passed to another call; text() copies the
// message, which therefore outlives it.
struct GErrorText {
  GError* error = nullptr;
  ~GErrorText() {
    if (error) g_error_free(error);
  }
  std::string text() const { return error ? error->message : "unknown error"; }
};

// Everything the thread holds; lives on its stack.
struct Controls {
  // Points at run_thread's own parameter, as options does, so neither may be used after run_thread
  // returns.
  base::Receiver<SessionUpdate>* updates = nullptr;
  base::Sender<ButtonEvent> events;
  ThreadOptions* options = nullptr;
  std::optional<std::filesystem::path> cache_dir;

  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* connection = nullptr;
  GDBusNodeInfo* node = nullptr;
  guint root_id = 0;
  guint player_id = 0;

  // What the bus shows.
  std::optional<TrackInfo> track;
  std::string cover_uri;
  // Counts metadata updates that carry a track, not songs: a corrected duration or title also
  // gives a new track id.
  std::uint64_t track_number = 0;
  PlaybackState state = PlaybackState::Stopped;
  double position = 0.0; // as of `position_at`
  SteadyClock::time_point position_at = SteadyClock::now();
  double volume = 1.0;
  // Set by a Metadata update and cleared by the next Playback update, so that a position change
  // caused by a new track is not announced as a seek.
  bool metadata_since_playback = false;
  // Number of updates applied so far, reported through options->applied after each one.
  std::uint64_t applied = 0;

  std::string track_id() const {
    return track ? fmt::format("/org/tembrox/track/{}", track_number) : std::string(kNoTrack);
  }

  // Adds the time since position_at while playing, so clients can read a moving position between
  // the sparse Playback updates. With 58.0 stored 5 seconds ago and a duration of 60.0, the result
  // is 60.0, not 63.0. A duration of 0 sets no upper limit.
  double live_position() const {
    double at = position;
    if (state == PlaybackState::Playing)
      at += std::chrono::duration<double>(SteadyClock::now() - position_at).count();
    if (track && track->duration > 0) at = std::min(at, track->duration);
    return std::max(at, 0.0);
  }

  void send(ButtonEvent event) { events.send(event); } // a closed channel drops it
};

const char* status_text(PlaybackState state) {
  switch (state) {
  case PlaybackState::Playing:
    return "Playing";
  case PlaybackState::Paused:
    return "Paused";
  case PlaybackState::Stopped:
    break;
  }
  return "Stopped";
}

// Returns a floating reference, which the enclosing variant or GDBus takes over, so callers must
// not unref it. The track id is present even without a track, because MPRIS clients expect the
// NoTrack path then. Empty or unknown fields are left out, except for the title.
GVariant* metadata_variant(const Controls& c) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "mpris:trackid",
                        g_variant_new_object_path(c.track_id().c_str()));
  if (c.track) {
    g_variant_builder_add(&builder, "{sv}", "xesam:title",
                          g_variant_new_string(c.track->title.c_str()));
    if (!c.track->album.empty())
      g_variant_builder_add(&builder, "{sv}", "xesam:album",
                            g_variant_new_string(c.track->album.c_str()));
    if (!c.track->artist.empty()) {
      // xesam:artist is a list of strings in MPRIS, so the single artist text is wrapped in an
      // array of one.
      const char* artists[] = {c.track->artist.c_str(), nullptr};
      g_variant_builder_add(&builder, "{sv}", "xesam:artist", g_variant_new_strv(artists, 1));
    }
    if (c.track->duration > 0 && std::isfinite(c.track->duration))
      g_variant_builder_add(&builder, "{sv}", "mpris:length",
                            g_variant_new_int64(to_micros(c.track->duration)));
  }
  if (!c.cover_uri.empty())
    g_variant_builder_add(&builder, "{sv}", "mpris:artUrl",
                          g_variant_new_string(c.cover_uri.c_str()));
  return g_variant_builder_end(&builder);
}

// Takes over the floating values passed in. The null in the last place makes an empty list of
// invalidated properties, since new values are sent along. Errors from the emission are ignored.
void emit_changed(Controls& c, const char* interface,
                  std::initializer_list<std::pair<const char*, GVariant*>> values) {
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  for (const auto& [name, value] : values)
    g_variant_builder_add(&changed, "{sv}", name, value);
  g_dbus_connection_emit_signal(c.connection, nullptr, kObjectPath,
                                "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                g_variant_new("(sa{sv}as)", interface, &changed, nullptr), nullptr);
}

bool utf8_or_log(const std::string& text) {
  // The explicit length makes an embedded NUL count as invalid too; without it, checking would
  // stop there and c_str() would later cut the text short.
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// Brings the state shown on the bus in line with one update and emits the matching signals. It
// runs on the same context as the method and property callbacks, so Controls needs no lock.
void apply(Controls& c, const SessionUpdate& update) {
  if (const auto* playback = std::get_if<SessionUpdate::Playback>(&update.value)) {
    const double at = std::isfinite(playback->position) ? std::max(playback->position, 0.0) : 0.0;
    // Must be taken before state, position and position_at are overwritten, as it is computed from
    // the old ones. If clients would now be showing 30.0 and the update says 90.0, the gap makes
    // this a seek.
    const double expected = c.live_position();
    const bool seeked = !c.metadata_since_playback && playback->state != PlaybackState::Stopped &&
                        std::abs(at - expected) > kDriftSeconds;
    const PlaybackState before = c.state;
    c.state = playback->state;
    c.position = playback->state == PlaybackState::Stopped ? 0.0 : at;
    c.position_at = SteadyClock::now();
    c.metadata_since_playback = false;
    if (before != c.state)
      emit_changed(c, kPlayerInterface,
                   {{"PlaybackStatus", g_variant_new_string(status_text(c.state))}});
    // MPRIS does not announce Position through PropertiesChanged: clients extrapolate it
    // themselves and rely on Seeked to learn about jumps.
    if (seeked)
      g_dbus_connection_emit_signal(c.connection, nullptr, kObjectPath, kPlayerInterface, "Seeked",
                                    g_variant_new("(x)", to_micros(c.position)), nullptr);
  } else if (const auto* metadata = std::get_if<SessionUpdate::Metadata>(&update.value)) {
    std::optional<TrackInfo> track = metadata->track;
    // The bus takes UTF-8 only; a tag that is not stays out rather than failing the update.
    if (track) {
      // Clears the text in the local copy, as the update itself is const. A cleared artist or
      // album then drops out of the metadata map, while a cleared title is sent as an empty
      // string.
      for (std::string* text : {&track->title, &track->artist, &track->album}) {
        if (!utf8_or_log(*text)) {
          TEMBRO_LOG_WARN(kLogTarget, "media session metadata: a text is not valid UTF-8");
          text->clear();
        }
      }
    }
    c.track = std::move(track);
    if (c.track) ++c.track_number;
    // May write the placeholder file, which here costs this thread the disk time and not the UI
    // thread. With no track the placeholder is still chosen when there is a cache directory.
    const std::optional<std::filesystem::path> cover = resolve_cover(c.track, c.cache_dir);
    // Needs no UTF-8 check, because file_uri escapes every byte outside ASCII.
    c.cover_uri = cover ? file_uri(*cover) : std::string();
    c.metadata_since_playback = true;
    emit_changed(c, kPlayerInterface, {{"Metadata", metadata_variant(c)}});
  } else if (const auto* volume = std::get_if<SessionUpdate::Volume>(&update.value)) {
    c.volume = volume->level;
    emit_changed(c, kPlayerInterface, {{"Volume", g_variant_new_double(c.volume)}});
  }
}

// Applies updates in the order they were queued until the channel is empty. When several wake-ups
// were scheduled for one burst, the first takes everything and the others find nothing. A closed
// channel ends the loop, and with it the thread.
gboolean drain(gpointer data) {
  Controls& c = *static_cast<Controls*>(data);
  for (;;) {
    auto update = c.updates->try_recv();
    if (!update) {
      if (update.error() == base::RecvError::Closed) g_main_loop_quit(c.loop);
      break;
    }
    apply(c, *update);
    ++c.applied;
    // Sent after apply, so whoever reads the count n knows that n updates have already reached the
    // bus state.
    c.options->applied.send(c.applied);
  }
  // The idle source is for one run only; the next send schedules a new one.
  return G_SOURCE_REMOVE;
}

// Turns a bus call into a ButtonEvent and replies at once, without waiting for the player to act.
// Each invocation has to be answered exactly once, which is why the branches that answer by
// themselves return early.
void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                 const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                 gpointer data) {
  Controls& c = *static_cast<Controls*>(data);
  using Kind = ButtonEvent::Kind;
  const std::string_view name = method;
  if (std::string_view(interface) == kRootInterface) {
    if (name == "Raise") c.send({Kind::BringToFront});
    // Quit is refused by CanQuit; it does nothing.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  if (name == "Play") {
    c.send({Kind::Play});
  } else if (name == "Pause") {
    c.send({Kind::Pause});
  } else if (name == "PlayPause") {
    c.send({Kind::TogglePlayPause});
  } else if (name == "Stop") {
    c.send({Kind::Stop});
  } else if (name == "Next") {
    c.send({Kind::Next});
  } else if (name == "Previous") {
    c.send({Kind::Previous});
  } else if (name == "Seek") {
    // The offset is relative and may be negative. At 170 s of a 180 s track, an offset of 15000000
    // gives 185 s and so becomes Next. Without a known duration every offset is passed on, and
    // without a track none is.
    gint64 offset = 0;
    g_variant_get(parameters, "(x)", &offset);
    const double seconds = static_cast<double>(offset) / 1e6;
    // Past the end counts as a step to the next track; before the start seeks to 0.
    if (c.track && c.track->duration > 0 && c.live_position() + seconds > c.track->duration)
      c.send({Kind::Next});
    else if (c.track)
      c.send({Kind::SeekBy, seconds});
  } else if (name == "SetPosition") {
    const gchar* track_id = nullptr;
    gint64 position = 0;
    // The "&o" format borrows the string from parameters, so it must not be freed or kept beyond
    // this call.
    g_variant_get(parameters, "(&ox)", &track_id, &position);
    const double seconds = static_cast<double>(position) / 1e6;
    // A stale track id, a negative position and one past the end are ignored.
    if (c.track && c.track_id() == track_id && position >= 0 &&
        !(c.track->duration > 0 && seconds > c.track->duration)) {
      c.send({Kind::SetPosition, seconds});
    }
  } else if (name == "OpenUri") {
    g_dbus_method_invocation_return_dbus_error(invocation,
                                               "org.freedesktop.DBus.Error.NotSupported",
                                               "opening addresses is not supported");
    return;
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Answers from the state that apply last stored, never by asking the player. Returned variants are
// floating and GDBus takes them over.
GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                       const gchar* property, GError**, gpointer data) {
  Controls& c = *static_cast<Controls*>(data);
  const std::string_view name = property;
  if (std::string_view(interface) == kRootInterface) {
    if (name == "CanQuit" || name == "HasTrackList") return g_variant_new_boolean(FALSE);
    if (name == "CanRaise") return g_variant_new_boolean(TRUE);
    if (name == "Identity") return g_variant_new_string(kDisplayName);
    if (name == "DesktopEntry") return g_variant_new_string(kIdentifier);
    if (name == "SupportedUriSchemes") return g_variant_new_strv(nullptr, 0);
    // The remaining root property, SupportedMimeTypes. The -1 below makes GLib count up to the
    // closing null, so that entry has to stay last.
    const char* types[] = {"audio/mpeg", "audio/flac", "audio/x-wav",
                           "audio/mp4",  "audio/ogg",  nullptr};
    return g_variant_new_strv(types, -1);
  }
  if (name == "PlaybackStatus") return g_variant_new_string(status_text(c.state));
  if (name == "Metadata") return metadata_variant(c);
  if (name == "Position") return g_variant_new_int64(to_micros(c.live_position()));
  if (name == "Volume") return g_variant_new_double(c.volume);
  if (name == "Rate" || name == "MinimumRate" || name == "MaximumRate")
    return g_variant_new_double(1.0);
  // Everything not matched above ends up here as a boolean, so a new player property of another
  // type must be handled before this line or clients get the wrong type.
  return g_variant_new_boolean(
      TRUE); // CanGoNext, CanGoPrevious, CanPlay, CanPause, CanSeek, CanControl
}

// The interface name is not looked at, because only the player interface declares writable
// properties. Returning FALSE requires the error to be set.
gboolean set_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* property, GVariant* value, GError** error, gpointer data) {
  Controls& c = *static_cast<Controls*>(data);
  const std::string_view name = property;
  if (name == "Volume") {
    const double level = g_variant_get_double(value);
    // c.volume is left alone: the request goes to the player first, and clients see the new level
    // once a Volume update comes back. The 0.0 is the unused seconds field.
    c.send({ButtonEvent::Kind::SetVolume, 0.0,
            std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0});
    return TRUE;
  }
  if (name == "Rate") return TRUE; // only 1.0 is offered; other rates are ignored
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "%s is read-only", property);
  return FALSE;
}

// One table serves both objects; method_call and get_property tell them apart by interface name.
const GDBusInterfaceVTable kVTable = {method_call, get_property, set_property, {}};

// Owns the player's name on the bus: the plain one, else one with this process's id.
tl::expected<void, std::string> own_name(GDBusConnection* connection) {
  const std::string plain = fmt::format("org.mpris.MediaPlayer2.{}", kIdentifier);
  // MPRIS allows an ".instance" suffix for further copies of a player. The second name is tried
  // only when the bus answers that the first is taken; a failed call gives up at once.
  for (const std::string& name : {plain, fmt::format("{}.instance{}", plain, ::getpid())}) {
    // Declared inside the loop so that each request starts with a null error.
    GErrorText error;
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", name.c_str(), 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error.error);
    if (!reply) return tl::unexpected(error.text());
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    if (result == 1 || result == 4) return {}; // primary owner, or already the owner
  }
  return tl::unexpected(std::string("the bus name is taken"));
}

// The controls for the thread: a connection of its own (create), the two objects and the
// bus name (attach).
tl::expected<void, std::string> create(Controls& c) {
  // Opens the connection that release later closes. It has to be private, because closing a shared
  // session connection would cut off its other users in the process.
  GErrorText error;
  std::string address;
  if (c.options->bus_address) {
    address = *c.options->bus_address;
  } else {
    gchar* found = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error.error);
    if (!found) return tl::unexpected(error.text());
    address = found;
    g_free(found);
  }
  tl::expected<GDBusConnection*, std::string> bus = ui::connect_bus(address);
  if (!bus) return tl::unexpected(std::move(bus.error()));
  c.connection = *bus;
  return {};
}

// On failure, whatever was already registered stays in c for release to undo. The address of c is
// handed to GDBus as callback data, so c must not move while the objects are registered.
tl::expected<void, std::string> attach(Controls& c) {
  GErrorText error;
  c.node = g_dbus_node_info_new_for_xml(kIntrospection, &error.error);
  if (!c.node) return tl::unexpected(error.text());
  c.root_id = g_dbus_connection_register_object(
      c.connection, kObjectPath, g_dbus_node_info_lookup_interface(c.node, kRootInterface),
      &kVTable, &c, nullptr, &error.error);
  if (c.root_id == 0) return tl::unexpected(error.text());
  GErrorText player_error;
  c.player_id = g_dbus_connection_register_object(
      c.connection, kObjectPath, g_dbus_node_info_lookup_interface(c.node, kPlayerInterface),
      &kVTable, &c, nullptr, &player_error.error);
  if (c.player_id == 0) return tl::unexpected(player_error.text());
  // The name comes last: clients start calling as soon as it appears, and by then both objects
  // must exist.
  return own_name(c.connection);
}

// Works on a partly built Controls, since an id of 0 or a null pointer marks what was never set
// up. The objects go before the connection they are registered on, and closing it also makes the
// bus give up the name.
void release(Controls& c) {
  if (c.connection) {
    if (c.player_id) g_dbus_connection_unregister_object(c.connection, c.player_id);
    if (c.root_id) g_dbus_connection_unregister_object(c.connection, c.root_id);
    g_dbus_connection_close_sync(c.connection, nullptr, nullptr);
    g_object_unref(c.connection);
    c.connection = nullptr;
  }
  if (c.node) g_dbus_node_info_unref(c.node);
  c.node = nullptr;
}

} // namespace

// Body of the session thread: connects, registers, then serves bus calls and updates until the
// loop is told to quit. A failure during setup is logged and ends the thread, leaving the player
// without bus controls.
void run_thread(base::Receiver<SessionUpdate> updates, base::Sender<ButtonEvent> events,
                ThreadOptions options, base::Receiver<std::monostate> stop) {
  Controls c;
  c.updates = &updates;
  c.events = std::move(events);
  c.options = &options;
  if (options.cache_dir) {
    c.cache_dir = options.cache_dir;
  } else if (auto cache = tembro_core::paths::cache_dir()) {
    c.cache_dir = *cache;
  }

  c.context = g_main_context_new();
  // Has to happen before attach, because GDBus delivers an object's callbacks to the context that
  // is the thread default when the object is registered.
  g_main_context_push_thread_default(c.context);
  c.loop = g_main_loop_new(c.context, FALSE);
  // Undoes the setup in reverse order. The pop must run on the thread that did the push, and while
  // the context is still alive.
  auto finish = [&] {
    release(c);
    g_main_loop_unref(c.loop);
    g_main_context_pop_thread_default(c.context);
    g_main_context_unref(c.context);
  };

  if (auto created = create(c); !created) {
    TEMBRO_LOG_WARN(kLogTarget, "media session: {}", created.error());
    finish();
    return;
  }
  if (auto attached = attach(c); !attached) {
    TEMBRO_LOG_WARN(kLogTarget, "media session attach: {}", attached.error());
    finish();
    return;
  }

  // Each send schedules one drain on this thread's context; a drain takes all that is
  // queued, so bursts cost one wake-up.
  GMainContext* context = c.context;
  // Runs on the sending thread, so it touches no Controls fields and only attaches a source, which
  // GLib allows from any thread. The context keeps its own reference, hence the unref.
  updates.set_waker([context, &c] {
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, drain, &c, nullptr);
    g_source_attach(source, context);
    g_source_unref(source);
  });
  // The owner closes `stop` from its own thread, maybe before the loop runs: the quit
  // goes through the context, where it waits for the loop.
  if (stop) {
    stop.set_waker([context, loop = c.loop] {
      GSource* source = g_idle_source_new();
      g_source_set_callback(
          source,
          [](gpointer data) -> gboolean {
            // Quitting a loop that is not yet running has no effect, because running it sets the
            // flag again; as a source, the quit is dispatched only once the loop runs.
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
          },
          loop, nullptr);
      g_source_attach(source, context);
      g_source_unref(source);
    });
  }
  g_main_loop_run(c.loop);
  // Both wakers hold pointers to the context or the loop, so they are removed before finish frees
  // those.
  if (stop) stop.set_waker({});
  updates.set_waker({});
  finish();
}

// The error covers only a thread that could not be started. Bus problems show up later, on the
// thread itself, and appear only in the log.
tl::expected<std::unique_ptr<ThreadOwner>, std::error_code>
ThreadOwner::start(base::Receiver<SessionUpdate> updates, base::Sender<ButtonEvent> events,
                   ThreadOptions options) {
  auto [stop_sender, stop_receiver] = base::channel<std::monostate>();
  auto started = base::spawn_thread(
      {"media-session", "media-session"},
      [updates = std::move(updates), events = std::move(events), options = std::move(options),
       stop = std::move(stop_receiver)]() mutable {
        run_thread(std::move(updates), std::move(events), std::move(options), std::move(stop));
      });
  if (!started) return tl::unexpected(started.error());
  return std::unique_ptr<ThreadOwner>(new ThreadOwner(std::move(stop_sender), std::move(*started)));
}

// Closing stop comes first, since it is what ends the loop; joining before that could wait
// forever. The join also waits for any bus call still in progress during setup.
ThreadOwner::~ThreadOwner() {
  stop_.reset();
  if (thread_.joinable()) thread_.join();
}

} // namespace tembro::platform::media_session
