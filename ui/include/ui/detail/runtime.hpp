// ui/detail/runtime.hpp: the state behind App that the handle templates reach. Not for use
// outside ui.
//
// Entities live in slots. A slot counts strong handles (Entity, AnyEntity) and weak ones
// (WeakEntity, and the framework's own references from queued effects and callbacks).
// When the strong count reaches zero the entity is released: weak upgrades fail from then
// on, and the value is destroyed at the end of the current effect flush. The slot's memory
// lives until every count is zero and the value is gone. The counts are not atomic: all
// of this is main-thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

#include <ui/clock.hpp>
#include <ui/detail/assert.hpp>
#include <ui/fn.hpp>
#include <ui/subscription.hpp>

namespace ui {
class App;
class BackgroundExecutor;
class Clock;
class Platform;
class TextSystem;
class Window;
template <class T> class Task;
enum class TextMode : std::uint8_t;
} // namespace ui

namespace ui::detail {

class Executor;
class ReadyQueue;
class Runtime;
class WindowRegistry;

struct SlotBase {
  explicit SlotBase(const std::type_info& t) : type(&t) {}
  SlotBase(const SlotBase&) = delete;
  SlotBase& operator=(const SlotBase&) = delete;
  virtual ~SlotBase() = default;
  virtual void* value_ptr() noexcept = 0;
  virtual void destroy_value() noexcept = 0;

  std::uint64_t id = 0;
  const std::type_info* type;
  Runtime* runtime = nullptr; // null once the application is gone
  std::uint32_t strong = 0;
  std::uint32_t weak = 0;
  bool has_value = false;
  bool released = false; // the last strong handle went (or the application ended)
  bool leased = false;   // an update (or the build) is running
  bool notify_pending = false;
};

template <class T> struct Slot final : SlotBase {
  Slot() : SlotBase(typeid(T)) {}
  ~Slot() override {
    if (has_value) destroy_value();
  }

  T& value() noexcept { return *std::launder(reinterpret_cast<T*>(storage)); }
  void* value_ptr() noexcept override { return storage; }
  void destroy_value() noexcept override {
    has_value = false;
    value().~T();
  }

  // Builds the value in place: build(cx) returns a T prvalue, so T need not be movable.
  template <class F, class Cx> void construct(F& build, Cx& cx) {
    ::new (static_cast<void*>(storage)) T(build(cx));
    has_value = true;
  }

  alignas(T) unsigned char storage[sizeof(T)];
};

void release_strong_slow(SlotBase* slot) noexcept;
void release_weak_slow(SlotBase* slot) noexcept;

inline void retain_strong(SlotBase* slot) noexcept {
  if (slot) ++slot->strong;
}
inline void release_strong(SlotBase* slot) noexcept {
  if (slot && --slot->strong == 0) release_strong_slow(slot);
}
inline void retain_weak(SlotBase* slot) noexcept {
  if (slot) ++slot->weak;
}
inline void release_weak(SlotBase* slot) noexcept {
  if (slot && --slot->weak == 0) release_weak_slow(slot);
}

// The runtime of a slot that is about to be updated or read; aborts with a message that
// names the type when the entity is gone, being updated (update only) or being built.
Runtime& updatable(SlotBase* slot, const App& app);
Runtime& readable(SlotBase* slot, const App& app);

struct GlobalBox {
  virtual ~GlobalBox() = default;
  std::uint64_t order = 0; // installation order; globals are dropped in reverse
  bool leased = false;
};

template <class G> struct GlobalValue final : GlobalBox {
  template <class... A> explicit GlobalValue(A&&... args) : value(std::forward<A>(args)...) {}
  G value;
};

[[noreturn]] void fatal_missing_global(const std::type_info& type);

// What tasks hold to reach the application; `app` is null once it is gone.
struct Lifeline {
  App* app = nullptr;
};

struct RuntimeConfig {
  Platform* platform = nullptr; // not owned; outlives the runtime
  std::unique_ptr<Clock> clock;
  bool inline_background = false; // tests: background closures run on the test thread
  std::chrono::milliseconds quit_timeout{10'000};
  TextMode text_mode{}; // Real
};

class Runtime {
 public:
  Runtime(App& app, RuntimeConfig config);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  App& app() const { return *app_; }
  void assert_main_thread(const char* where) const;

  // Updates and the effect flush. The flush runs when the outermost update ends.
  void begin_update() { ++depth_; }
  void end_update() {
    if (--depth_ == 0 && !flushing_) flush();
  }
  void flush();
  // A flush at the next safe point: the end of the running update or flush, or the next
  // loop turn when nothing runs.
  void request_flush();

  // Entities.
  void register_slot(SlotBase* slot);
  void forget_slot(SlotBase* slot);
  void entity_released(SlotBase* slot);
  void queue_notify(SlotBase* slot);
  void notify_id(std::uint64_t id);
  void queue_emit(SlotBase* emitter, const std::type_info& type, std::shared_ptr<const void> event);
  void queue_new_entity(SlotBase* slot);
  Subscription observe_entity(std::uint64_t id, Fn<void(App&)> callback);
  Subscription subscribe_events(std::uint64_t id, const std::type_info& type,
                                Fn<void(App&, const void*)> callback);
  Subscription observe_new(const std::type_info& type, Fn<void(SlotBase*, Window*, App&)> callback);
  Subscription on_release(std::uint64_t id, Fn<void(void*, App&)> hook);
  void defer(Fn<void(App&)> fn);

  // Globals.
  GlobalBox* find_global(const std::type_info& type) const;
  GlobalBox& install_global(const std::type_info& type, std::unique_ptr<GlobalBox> box);
  void remove_global(const std::type_info& type);
  void queue_global_changed(const std::type_info& type);
  Subscription observe_global(const std::type_info& type, Fn<void(App&)> callback);

  // Windows and text.
  WindowRegistry& windows();
  TextSystem& text_system();
  // While a window draws, the ids of the entities read or updated go here.
  void set_read_recorder(std::vector<std::uint64_t>* reads) { reads_ = reads; }
  std::vector<std::uint64_t>* read_recorder() const { return reads_; }
  void record_read(std::uint64_t id) {
    if (reads_) reads_->push_back(id);
  }
  // The window whose build, update or frame is running (0: none), for observe_new.
  std::uint64_t creating_window() const { return creating_window_; }
  void set_creating_window(std::uint64_t id) { creating_window_ = id; }

  // Tasks and time.
  Executor& executor();
  BackgroundExecutor& background();
  Instant now() const;
  std::uint64_t turn() const;
  std::shared_ptr<ReadyQueue> ready_queue() const;
  const std::shared_ptr<Lifeline>& lifeline() const;

  // Quitting.
  Subscription on_quit(Fn<Task<void>(App&)> hook);
  void quit();
  bool quitting() const;
  bool shutting_down() const;
  bool finished() const;
  void quit_hook_finished();
  void quit_deadline_passed();
  void set_open_urls_handler(Fn<void(std::vector<std::string>, App&)> handler);
  // Hands URLs to that handler, as the platform does.
  void open_urls(std::vector<std::string> urls);

  // The loop. One turn: platform events, posted closures and woken tasks, due timers,
  // then the quit check. A turn reports whether it did anything.
  bool run_turn();
  bool has_pending_work() const; // something is ready or due now: do not wait
  std::optional<Instant> next_deadline() const;
  bool run_inline_background();
  Platform& platform() const;
  void shutdown();

 private:
  struct State;
  bool check_quit();
  void settle();
  void destroy_released();
  void destroy_entity(SlotBase* slot);
  void apply_effects();

  App* app_;
  std::thread::id thread_;
  int depth_ = 0;
  bool flushing_ = false;
  std::vector<std::uint64_t>* reads_ = nullptr;
  std::uint64_t creating_window_ = 0;
  std::unique_ptr<State> state_;
};

class UpdateScope {
 public:
  explicit UpdateScope(Runtime& runtime) : runtime_(runtime) { runtime_.begin_update(); }
  ~UpdateScope() { runtime_.end_update(); }
  UpdateScope(const UpdateScope&) = delete;
  UpdateScope& operator=(const UpdateScope&) = delete;

 private:
  Runtime& runtime_;
};

// Holds an entity's lease for the length of an update.
class Lease {
 public:
  explicit Lease(SlotBase* slot) : slot_(slot) { slot_->leased = true; }
  ~Lease() { slot_->leased = false; }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

 private:
  SlotBase* slot_;
};

} // namespace ui::detail
