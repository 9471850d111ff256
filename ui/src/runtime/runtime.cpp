// The application's runtime: entity slots, the effect flush, globals, quitting and the
// loop turn.
//
// Index:
//   [slots]     handle counts, release
//   [effects]   queuing and the flush
//   [registry]  observers, subscribers, hooks
//   [globals]
//   [loop]      one turn, pending work, deadlines
//   [quit]      hooks, the timeout, shutdown
#include <ui/detail/runtime.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <typeindex>
#include <unordered_map>

#include <fmt/format.h>

#include <ui/app.hpp>
#include <ui/executor.hpp>
#include <ui/platform.hpp>
#include <ui/text.hpp>
#include <ui/window.hpp>

#include "runtime/services.hpp"
#include "runtime/subscriber_set.hpp"
#include "executor/foreground.hpp"
#include "executor/ready_queue.hpp"
#include "log.hpp"
#include "window/window_registry.hpp"

namespace ui::detail {

namespace {

// Entity ids are unique for the whole process, across applications, and never reused.
std::atomic<std::uint64_t> g_next_entity_id{1};

// One queued piece of news for apply_effects(). The kind decides which fields count: GlobalChanged
// has a type and no slot, Emit has a slot, a type and an event, NewEntity has a slot and perhaps a
// window. An entity may die while its effect waits, so the slot is checked again when the effect
// is taken out.
struct Effect {
  enum class Kind { Notify, Emit, GlobalChanged, NewEntity };

  Effect(Kind k, SlotBase* s, const std::type_info* t = nullptr,
         std::shared_ptr<const void> e = nullptr, std::uint64_t w = 0)
      : kind(k), slot(s), type(t), event(std::move(e)), window(w) {
    retain_weak(slot);
  }
  // Emptying the other's slot keeps the count right: the one weak reference is released once, by
  // the effect that ends up with it.
  Effect(Effect&& other) noexcept
      : kind(other.kind), slot(std::exchange(other.slot, nullptr)), type(other.type),
        event(std::move(other.event)), window(other.window) {}
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;
  ~Effect() { release_weak(slot); }

  Kind kind;
  SlotBase* slot; // a weak reference: the slot outlives the queued effect
  // A bare pointer is enough, since type_info objects live until the program ends.
  const std::type_info* type;
  std::shared_ptr<const void> event;
  std::uint64_t window; // NewEntity: the window that made it, or 0
};

} // namespace

// The runtime's whole state, which is also the event sink run_turn() hands to the platform.
// Platform events enter through the three overrides; changes wait in `effects`, `deferred` and
// `released` until flush() empties them in rounds.
struct Runtime::State final : PlatformEvents {
  explicit State(Runtime& rt) : runtime(rt) {}

  void open_urls(std::vector<std::string> urls) override {
    // URLs that arrive while no handler is set are dropped, not kept for later.
    if (!open_urls_handler) return;
    UpdateScope scope(runtime);
    open_urls_handler(std::move(urls), runtime.app());
  }
  void quit_requested() override { runtime.quit(); }
  void audio_device_changed(const AudioDeviceChange& change) override {
    UpdateScope scope(runtime);
    // The change goes to key 0 with a null tag, so an audio observer has to be registered under
    // that key to hear it.
    AppAccess::services(runtime.app()).audio_observers.emit(0, nullptr, change, runtime.app());
  }

  Runtime& runtime;
  Platform* platform = nullptr;
  std::unique_ptr<Clock> clock;
  std::chrono::milliseconds quit_timeout{10'000};

  // Finds a slot by id. The map does not free what it points to: a slot leaves through
  // forget_slot() before it is deleted, or stays until ~Runtime().
  std::unordered_map<std::uint64_t, SlotBase*> slots;
  std::deque<Effect> effects;
  std::vector<Fn<void(App&)>> deferred;
  std::vector<SlotBase*> released; // each holds a weak reference
  // True once the loop has been woken for a flush, so that more requests before the flush do not
  // wake it again.
  bool flush_requested = false;

  SubscriberSet<std::uint64_t, App&> observers;
  SubscriberSet<std::uint64_t, App&, const void*> subscribers;
  SubscriberSet<std::uint64_t, void*, App&> release_hooks;
  SubscriberSet<std::type_index, SlotBase*, Window*, App&> new_observers;
  SubscriberSet<std::type_index, App&> global_observers;

  std::unordered_map<std::type_index, std::unique_ptr<GlobalBox>> globals;
  std::uint64_t next_global_order = 1;
  // Boxes found lately, by the address of their type's type_info: a lookup by type_index
  // hashes and compares the type's name, and a frame looks a few globals up many times
  // (the theme in every paint). Another type_info of the same type misses and goes to the
  // map. Forgotten whenever a box leaves the map.
  struct SeenGlobal {
    const std::type_info* type = nullptr;
    GlobalBox* box = nullptr;
  };
  std::array<SeenGlobal, 32> seen_globals{};
  // Picks one of 32 places from the address alone. For the address 0x1000, 0x200 ^ 0x2 is 0x202,
  // or 514, and 514 % 32 gives place 2. Two types may share a place, so the caller must compare
  // `type` before it uses the box.
  SeenGlobal& seen_global(const std::type_info& type) {
    const auto at = reinterpret_cast<std::uintptr_t>(&type);
    return seen_globals[((at >> 3) ^ (at >> 11)) % seen_globals.size()];
  }
  void forget_seen_globals() { seen_globals.fill(SeenGlobal{}); }

  std::shared_ptr<LoopWaker> loop_waker;
  std::shared_ptr<ReadyQueue> ready;
  std::unique_ptr<BackgroundExecutor> background;
  std::unique_ptr<Executor> executor;
  std::shared_ptr<Lifeline> lifeline;
  std::shared_ptr<int> alive = std::make_shared<int>(0); // subscriptions check it
  std::uint64_t turn = 0;

  std::unique_ptr<WindowRegistry> windows;
  std::unique_ptr<TextSystem> text_system;
  TextMode text_mode = TextMode::Real;
  std::vector<std::uint64_t> notified; // since the flush settled last

  std::map<std::uint64_t, Fn<Task<void>(App&)>> quit_hooks;
  std::uint64_t next_quit_hook = 1;
  bool quitting = false;
  bool shutting_down = false;
  bool finished = false;
  bool quit_deadline_passed = false;
  int quit_hooks_running = 0;
  Fn<void(std::vector<std::string>, App&)> open_urls_handler;

  // The closure holds a bare pointer into State, so it must not run once State is gone. That is
  // why ~Runtime() drops `alive` before the members are destroyed.
  template <class Set> Subscription subscription(Set& set, std::uint64_t id) {
    return Subscription(alive, [set = &set, id] { set->remove(id); });
  }
};

Runtime::Runtime(App& app, RuntimeConfig config)
    : app_(&app), thread_(std::this_thread::get_id()), state_(std::make_unique<State>(*this)) {
  State& s = *state_;
  s.platform = config.platform;
  s.clock = config.clock ? std::move(config.clock) : std::make_unique<SystemClock>();
  s.quit_timeout = config.quit_timeout;
  // The order from here on matters: the ready queue takes the waker, and the executor takes the
  // ready queue.
  s.loop_waker = s.platform->loop_waker();
  s.ready = std::make_shared<ReadyQueue>(s.loop_waker);
  s.background = std::make_unique<BackgroundExecutor>(config.inline_background
                                                          ? BackgroundExecutor::Mode::Inline
                                                          : BackgroundExecutor::Mode::Threads);
  s.executor = std::make_unique<Executor>(*this, s.ready);
  s.lifeline = std::make_shared<Lifeline>(Lifeline{&app});
  s.text_mode = config.text_mode;
  s.windows = std::make_unique<WindowRegistry>(*this);
}

Runtime::~Runtime() {
  // Does nothing if the loop already shut down through check_quit().
  shutdown();
  State& s = *state_;
  // The lifeline is shared, so its holders may outlive the application; from here on they find a
  // null app.
  s.lifeline->app = nullptr;
  s.windows.reset();
  s.executor.reset();
  s.background.reset();
  s.alive.reset();
  // Slots that handles still refer to outlive the runtime; the last handle frees them.
  std::unordered_map<std::uint64_t, SlotBase*> slots = std::move(s.slots);
  for (auto& [id, slot] : slots) {
    // With no runtime, the last handle's release skips forget_slot() and just deletes the slot, so
    // it never touches the map that is going away here.
    slot->runtime = nullptr;
    slot->released = true;
    if (slot->strong == 0 && slot->weak == 0) delete slot;
  }
}

void Runtime::assert_main_thread(const char* where) const {
  if (std::this_thread::get_id() != thread_) {
    fatal(fmt::format("{}() called off the main thread; ui objects belong to the thread that "
                      "created the application",
                      where));
  }
}

// ---------------------------------------------------------------------------------------
// [slots]

void release_strong_slow(SlotBase* slot) noexcept {
  // A live value is not destroyed on the spot, since the handle may be dropped in the middle of an
  // update; it is queued for the next flush. `released` keeps it from being queued twice. A slot
  // without a value is freed at once, unless weak handles remain.
  if (slot->runtime && slot->has_value && !slot->released) {
    slot->runtime->entity_released(slot);
  } else if (slot->weak == 0 && !slot->has_value) {
    if (slot->runtime) slot->runtime->forget_slot(slot);
    delete slot;
  }
}

void release_weak_slow(SlotBase* slot) noexcept {
  // A slot that still has its value stays, even with no handle left: destroy_entity() needs it,
  // and the weak reference held by the released list comes back here afterwards.
  if (slot->strong == 0 && !slot->has_value) {
    if (slot->runtime) slot->runtime->forget_slot(slot);
    delete slot;
  }
}

// Checks that an entity may be updated now and returns its runtime. The runtime pointer is tested
// before anything is reached through it, and each failure ends in fatal() with its own message.
Runtime& updatable(SlotBase* slot, const App& app) {
  if (!slot) fatal("update() through an empty entity handle");
  if (!slot->runtime) {
    fatal(fmt::format("entity {} updated after the application ended", type_name(*slot->type)));
  }
  Runtime& runtime = *slot->runtime;
  UI_ASSERT_MAIN_THREAD(runtime);
  if (&runtime.app() != &app) {
    fatal(fmt::format("entity {} updated through another application", type_name(*slot->type)));
  }
  // The lease marks an update in progress, or release hooks running in destroy_entity(); a second
  // update would change the value under the first.
  if (slot->leased) fatal(fmt::format("entity {} updated re-entrantly", type_name(*slot->type)));
  if (!slot->has_value) {
    fatal(fmt::format("entity {} updated after it was destroyed", type_name(*slot->type)));
  }
  runtime.record_read(slot->id);
  return runtime;
}

// The counterpart of updatable() for reading. It has no test of `leased`, and a slot whose value
// is not there yet fails in the same way as one whose value is gone.
Runtime& readable(SlotBase* slot, const App& app) {
  if (!slot) fatal("read() through an empty entity handle");
  if (!slot->runtime) {
    fatal(fmt::format("entity {} read after the application ended", type_name(*slot->type)));
  }
  Runtime& runtime = *slot->runtime;
  UI_ASSERT_MAIN_THREAD(runtime);
  if (&runtime.app() != &app) {
    fatal(fmt::format("entity {} read through another application", type_name(*slot->type)));
  }
  if (!slot->has_value) {
    fatal(fmt::format("entity {} read while it is built or after it was destroyed",
                      type_name(*slot->type)));
  }
  runtime.record_read(slot->id);
  return runtime;
}

void fatal_missing_global(const std::type_info& type) {
  fatal(fmt::format("no global of type {}", type_name(type)));
}

void Runtime::register_slot(SlotBase* slot) {
  // Relaxed order is enough: the counter only has to give each caller a different number, and it
  // orders no other memory.
  slot->id = g_next_entity_id.fetch_add(1, std::memory_order_relaxed);
  slot->runtime = this;
  state_->slots.emplace(slot->id, slot);
}

void Runtime::forget_slot(SlotBase* slot) {
  state_->slots.erase(slot->id);
}

void Runtime::entity_released(SlotBase* slot) {
  slot->released = true;
  // The list's own reference. Without it the slot could be freed while it waits;
  // destroy_released() gives it back.
  retain_weak(slot);
  state_->released.push_back(slot);
  request_flush();
}

void Runtime::destroy_released() {
  std::vector<SlotBase*> batch;
  // Takes the list away first, because destroying one entity may release others. Those land in the
  // emptied list and wait for the caller's next round.
  batch.swap(state_->released);
  for (SlotBase* slot : batch) {
    // The value may be gone already, if shutdown() destroyed the entity while it was queued.
    if (slot->has_value) destroy_entity(slot);
    // May free the slot, so nothing may use it after this.
    release_weak(slot);
  }
}

// Ends an entity's value but not its slot, which lives on for the handles left. The order is
// fixed: hooks run while the value still exists, then all registrations under the id go, then the
// value.
void Runtime::destroy_entity(SlotBase* slot) {
  State& s = *state_;
  // Set here too because shutdown() also destroys entities that still have handles. From now on
  // queue_notify() ignores the slot and apply_effects() skips what was queued for it.
  slot->released = true;
  {
    Lease lease(slot); // the hooks get the value, not another update
    s.release_hooks.emit(slot->id, nullptr, slot->value_ptr(), app());
  }
  s.release_hooks.remove_key(slot->id);
  // Whoever watched this entity is told nothing more.
  s.observers.remove_key(slot->id);
  s.subscribers.remove_key(slot->id);
  // Comes last, when no callback is left that could be called for this id. Handles held by the
  // value are dropped here and may queue further releases.
  slot->destroy_value();
}

// ---------------------------------------------------------------------------------------
// [effects]

void Runtime::request_flush() {
  if (depth_ > 0 || flushing_) return; // the running update or flush handles it
  if (!state_->flush_requested) {
    state_->flush_requested = true;
    state_->loop_waker->wake();
  }
}

// Queues at most one waiting notification per entity: three calls before the flush reaches it give
// one effect, so observers run once. It asks for no flush itself.
void Runtime::queue_notify(SlotBase* slot) {
  if (state_->shutting_down || slot->notify_pending || slot->released) return;
  slot->notify_pending = true;
  state_->effects.emplace_back(Effect::Kind::Notify, slot);
}

// An id whose slot is gone is ignored. Ids are never reused, so an old one cannot reach a newer
// entity.
void Runtime::notify_id(std::uint64_t id) {
  auto it = state_->slots.find(id);
  if (it != state_->slots.end()) queue_notify(it->second);
}

// Events are not merged as notifications are: two emits give two effects, delivered in order. The
// shared pointer keeps the event alive until its subscribers have run.
void Runtime::queue_emit(SlotBase* emitter, const std::type_info& type,
                         std::shared_ptr<const void> event) {
  if (state_->shutting_down) return;
  state_->effects.emplace_back(Effect::Kind::Emit, emitter, &type, std::move(event));
}

void Runtime::queue_new_entity(SlotBase* slot) {
  // Decided now and not at the flush: if nobody watches this type yet, an observer added before
  // the flush will not hear of the entity.
  if (state_->shutting_down || !state_->new_observers.has(std::type_index(*slot->type))) return;
  // Stores the window's id and not a pointer, since the window may be gone by the time the effect
  // is applied.
  state_->effects.emplace_back(Effect::Kind::NewEntity, slot, nullptr, nullptr, creating_window_);
}

void Runtime::queue_global_changed(const std::type_info& type) {
  if (state_->shutting_down) return;
  state_->effects.emplace_back(Effect::Kind::GlobalChanged, nullptr, &type);
}

// Runs the closure in a flush, after the effects queued so far. During shutdown it is dropped
// without being run.
void Runtime::defer(Fn<void(App&)> fn) {
  UI_ASSERT_MAIN_THREAD(*this);
  if (state_->shutting_down) return;
  state_->deferred.push_back(std::move(fn));
  request_flush();
}

void Runtime::apply_effects() {
  State& s = *state_;
  while (!s.effects.empty()) {
    // Taken off the queue before any callback runs, because callbacks append to it. The local copy
    // also keeps the slot's memory alive until the end of this round.
    Effect effect = std::move(s.effects.front());
    s.effects.pop_front();
    SlotBase* slot = effect.slot;
    switch (effect.kind) {
    case Effect::Kind::Notify:
      // Cleared before the observers run, so that a change made by one of them can queue a new
      // notification.
      slot->notify_pending = false;
      if (!slot->released) {
        // Recorded even if nobody observes the entity, since windows are told from this list. An
        // id can appear twice when the entity is notified again during the same flush.
        s.notified.push_back(slot->id);
        s.observers.emit(slot->id, nullptr, app());
      }
      break;
    case Effect::Kind::Emit:
      // An emitter that is gone has no subscribers any more.
      if (!slot->released) s.subscribers.emit(slot->id, effect.type, app(), effect.event.get());
      break;
    case Effect::Kind::GlobalChanged:
      s.global_observers.emit(std::type_index(*effect.type), nullptr, app());
      break;
    case Effect::Kind::NewEntity:
      if (!slot->released) {
        // Observers get a null window if none was noted or if it is no longer found.
        Window* window = effect.window ? s.windows->find(WindowId{effect.window}) : nullptr;
        s.new_observers.emit(std::type_index(*slot->type), nullptr, slot, window, app());
      }
      break;
    }
  }
}

// One FIFO of effects; effects queued meanwhile join its end. When it is empty the
// deferred closures run and their effects go round again. Once everything has settled,
// released entities and cancelled tasks are destroyed, which may queue more.
void Runtime::flush() {
  // Callbacks may update entities and so end up here again; the loop already running picks up
  // their effects.
  if (flushing_) return;
  flushing_ = true;
  State& s = *state_;
  s.flush_requested = false;
  for (;;) {
    if (s.shutting_down) {
      // Shutdown may begin inside a callback of this flush. What is still queued must then not
      // run.
      s.effects.clear();
      s.deferred.clear();
    }
    apply_effects();
    if (!s.deferred.empty()) {
      std::vector<Fn<void(App&)>> batch;
      // Closures deferred by this batch go into the emptied list and run one round later, after
      // the effects of this batch.
      batch.swap(s.deferred);
      for (Fn<void(App&)>& fn : batch)
        fn(app());
      continue;
    }
    // Windows touched by notifications are marked for redraw once everything settled.
    if (!s.notified.empty()) {
      std::vector<std::uint64_t> notified;
      // Swapped out first, so that ids added meanwhile are kept for another round.
      notified.swap(s.notified);
      s.windows->entities_notified(notified);
    }
    if (!s.released.empty()) {
      destroy_released();
      // Release hooks and destructors may have queued effects, closures or more releases, so
      // everything starts again from the effects.
      continue;
    }
    if (s.executor->destroy_cancelled()) continue;
    // Marking windows may have queued something as well; the flush ends only when a whole round
    // leaves nothing behind.
    if (!s.effects.empty() || !s.deferred.empty()) continue;
    break;
  }
  flushing_ = false;
}

// ---------------------------------------------------------------------------------------
// [registry]

Subscription Runtime::observe_entity(std::uint64_t id, Fn<void(App&)> callback) {
  // The null tag means the callback hears each notification of this id. The registration ends with
  // the subscription or, at the latest, when destroy_entity() removes the key.
  return state_->subscription(state_->observers,
                              state_->observers.insert(id, nullptr, std::move(callback)));
}

Subscription Runtime::subscribe_events(std::uint64_t id, const std::type_info& type,
                                       Fn<void(App&, const void*)> callback) {
  // The type serves as the tag, so emit() passes over this callback for events of another type
  // under the same id.
  return state_->subscription(state_->subscribers,
                              state_->subscribers.insert(id, &type, std::move(callback)));
}

Subscription Runtime::observe_new(const std::type_info& type,
                                  Fn<void(SlotBase*, Window*, App&)> callback) {
  return state_->subscription(
      state_->new_observers,
      state_->new_observers.insert(std::type_index(type), nullptr, std::move(callback)));
}

Subscription Runtime::on_release(std::uint64_t id, Fn<void(void*, App&)> hook) {
  // The hook gets a pointer to the value itself, good only during the call: destroy_entity()
  // destroys the value soon after.
  return state_->subscription(state_->release_hooks,
                              state_->release_hooks.insert(id, nullptr, std::move(hook)));
}

// ---------------------------------------------------------------------------------------
// [globals]

GlobalBox* Runtime::find_global(const std::type_info& type) const {
  State::SeenGlobal& seen = state_->seen_global(type);
  // A hit needs the same address, so two types sharing a place only push each other out and never
  // return the wrong box.
  if (seen.type == &type) return seen.box;
  auto it = state_->globals.find(std::type_index(type));
  // A missing global is not remembered, which is why adding a new one in install_global() need not
  // clear the remembered boxes.
  if (it == state_->globals.end()) return nullptr;
  seen = {&type, it->second.get()};
  return seen.box;
}

GlobalBox& Runtime::install_global(const std::type_info& type, std::unique_ptr<GlobalBox> box) {
  auto [it, inserted] = state_->globals.try_emplace(std::type_index(type));
  if (inserted) {
    // Numbers rise with each new type, and shutdown() destroys the highest first.
    box->order = state_->next_global_order++;
    it->second = std::move(box);
  } else {
    if (it->second->leased) {
      fatal(fmt::format("global {} replaced while it is being updated", type_name(type)));
    }
    box->order = it->second->order; // a replacement keeps its place in the drop order
    // Must come before the old box dies: its destructor may look the global up and would find the
    // dead box here.
    state_->forget_seen_globals();
    std::unique_ptr<GlobalBox> old = std::exchange(it->second, std::move(box));
    GlobalBox& installed = *it->second;
    old.reset(); // may release entities; the map entry is not touched again
    return installed;
  }
  return *it->second;
}

void Runtime::remove_global(const std::type_info& type) {
  auto it = state_->globals.find(std::type_index(type));
  if (it == state_->globals.end()) return;
  if (it->second->leased) {
    fatal(fmt::format("global {} removed while it is being updated", type_name(type)));
  }
  std::unique_ptr<GlobalBox> old = std::move(it->second);
  state_->globals.erase(it);
  // Entry and remembered pointers are both gone before the value is destroyed, so a destructor
  // that asks for this global finds none.
  state_->forget_seen_globals();
  UpdateScope scope(*this);
  old.reset();
}

Subscription Runtime::observe_global(const std::type_info& type, Fn<void(App&)> callback) {
  return state_->subscription(
      state_->global_observers,
      state_->global_observers.insert(std::type_index(type), nullptr, std::move(callback)));
}

// ---------------------------------------------------------------------------------------
// [loop]

Executor& Runtime::executor() {
  return *state_->executor;
}
WindowRegistry& Runtime::windows() {
  return *state_->windows;
}
TextSystem& Runtime::text_system() {
  State& s = *state_;
  // Built on the first call, with the mode given in the configuration.
  if (!s.text_system) s.text_system = std::make_unique<TextSystem>(s.text_mode);
  return *s.text_system;
}
BackgroundExecutor& Runtime::background() {
  return *state_->background;
}
Instant Runtime::now() const {
  return state_->clock->now();
}
std::uint64_t Runtime::turn() const {
  return state_->turn;
}
std::shared_ptr<ReadyQueue> Runtime::ready_queue() const {
  return state_->ready;
}
const std::shared_ptr<Lifeline>& Runtime::lifeline() const {
  return state_->lifeline;
}
Platform& Runtime::platform() const {
  return *state_->platform;
}

// One pass in a fixed order: platform events, the flush, ready tasks, timers, then windows and
// quitting, so that drawing sees what the earlier steps changed. Returns whether one of the steps
// reported work; handling platform events does not count by itself.
bool Runtime::run_turn() {
  State& s = *state_;
  if (s.finished) return false;
  ++s.turn;
  bool did = false;
  s.platform->pump_events(s);
  if (s.flush_requested) {
    did = true;
    flush();
  }
  // `|=` calls the step whatever `did` already holds; with `||` an earlier success would skip it.
  did |= s.executor->run_ready();
  if (s.executor->fire_due_timers(now(), s.turn)) {
    did = true;
    // Tasks woken by a timer run in this turn, before the windows are drawn.
    s.executor->run_ready();
  }
  did |= s.windows->handle_close_requests(app());
  did |= s.windows->draw_dirty(app());
  s.windows->collect_removed();
  // Last, because it may shut everything down.
  did |= check_quit();
  return did;
}

bool Runtime::has_pending_work() const {
  const State& s = *state_;
  if (s.finished) return false;
  // Mirrors what run_turn() would act on. The quitting part repeats the test of check_quit(), so a
  // loop about to sleep does not miss that shutdown is due.
  return s.flush_requested || !s.ready->empty() || s.executor->has_due_timer(now()) ||
         s.windows->has_work() ||
         (s.quitting && (s.quit_hooks_running == 0 || s.quit_deadline_passed));
}

std::optional<Instant> Runtime::next_deadline() const {
  if (state_->finished) return std::nullopt;
  return state_->executor->next_timer();
}

bool Runtime::run_inline_background() {
  return state_->background->run_inline();
}

// ---------------------------------------------------------------------------------------
// [quit]

namespace {

Task<void> run_quit_hook(Task<void> hook) {
  co_await std::move(hook);
}

// A hook's callable and its first task, kept for as long as the hook's task runs.
struct QuitHookRun {
  Fn<Task<void>(App&)> hook;
};

} // namespace

Subscription Runtime::on_quit(Fn<Task<void>(App&)> hook) {
  UI_ASSERT_MAIN_THREAD(*this);
  std::uint64_t id = state_->next_quit_hook++;
  state_->quit_hooks.emplace(id, std::move(hook));
  // Erasing an id that is no longer there does nothing, so the subscription may safely end after
  // quit() has taken the hooks out.
  return Subscription(state_->alive, [s = state_.get(), id] { s->quit_hooks.erase(id); });
}

void Runtime::set_open_urls_handler(Fn<void(std::vector<std::string>, App&)> handler) {
  state_->open_urls_handler = std::move(handler);
}

void Runtime::open_urls(std::vector<std::string> urls) {
  state_->open_urls(std::move(urls));
}

bool Runtime::quitting() const {
  return state_->quitting;
}
bool Runtime::shutting_down() const {
  return state_->shutting_down;
}
bool Runtime::finished() const {
  return state_->finished;
}

void Runtime::quit_hook_finished() {
  // A hook that ends after the count reached zero must not take it below.
  if (state_->quit_hooks_running > 0) --state_->quit_hooks_running;
}

void Runtime::quit_deadline_passed() {
  // Only sets the flag; check_quit() acts on it at the end of a turn.
  state_->quit_deadline_passed = true;
}

// Starts quitting and returns; the shutdown itself comes from check_quit() once the hooks are done
// or the time is up.
void Runtime::quit() {
  UI_ASSERT_MAIN_THREAD(*this);
  State& s = *state_;
  // A second call neither runs the hooks again nor moves the deadline.
  if (s.quitting) return;
  s.quitting = true;
  s.executor->add_deadline(now() + s.quit_timeout);
  // The hooks move out of the registry: their captures must live as long as their tasks,
  // whatever happens to the subscriptions meanwhile.
  std::map<std::uint64_t, Fn<Task<void>(App&)>> hooks = std::move(s.quit_hooks);
  s.quit_hooks.clear();
  UpdateScope scope(*this);
  // The map is sorted by id, so hooks start in the order they were registered.
  for (auto& [id, hook] : hooks) {
    // The hook is on the heap before it is called, because its coroutine may refer to the
    // captures. Handing `run` to the executor moves the pointer, not the hook, so those references
    // stay good.
    auto run = std::make_unique<Callable<QuitHookRun>>(QuitHookRun{std::move(hook)});
    Task<void> first = run->f.hook(app());
    if (TaskAccess::empty(first)) continue; // an entity hook whose entity is gone
    TaskRecord* record = s.executor->create(std::move(run));
    record->quit_hook = true;
    // Counted before the start: a hook that finished during it would otherwise be ignored by
    // quit_hook_finished(), and the count would then stay at 1 until the deadline.
    ++s.quit_hooks_running;
    TaskAccess::start(record, run_quit_hook(std::move(first))).detach();
  }
  request_flush();
}

bool Runtime::check_quit() {
  State& s = *state_;
  if (!s.quitting || s.finished) return false;
  // With two hooks running, this waits until both have finished or the deadline has passed. With
  // none, the application shuts down in the first turn that gets here.
  if (s.quit_hooks_running > 0 && !s.quit_deadline_passed) return false;
  if (s.quit_hooks_running > 0) {
    UI_LOG_WARN("ui: quit hooks unfinished after {} ms", s.quit_timeout.count());
  }
  shutdown();
  return true;
}

// Destroys what releases and cancellations left, until nothing is left. Shutdown only:
// no effect runs any more.
void Runtime::settle() {
  State& s = *state_;
  for (;;) {
    // Repeated each round, since destructors may queue more. Dropping an effect also gives back
    // its weak reference to a slot.
    s.effects.clear();
    s.deferred.clear();
    if (!s.released.empty()) {
      // If an entity holds the last handle to another, the first round destroys the holder and the
      // next one the entity it held.
      destroy_released();
      continue;
    }
    if (s.executor->destroy_cancelled()) continue;
    break;
  }
}

// Takes the application down in a fixed order: windows, tasks, globals, the remaining entities,
// then registrations and services. settle() after each of the first four stages finishes what that
// stage released before the next begins.
void Runtime::shutdown() {
  State& s = *state_;
  if (s.finished || s.shutting_down) return;
  s.quitting = true;
  // From here on the queue functions and defer() drop what they are given.
  s.shutting_down = true;
  // Nested updates in destructors and release hooks must not start a flush of their own:
  // this function destroys things in its own order.
  bool was_flushing = std::exchange(flushing_, true);
  s.effects.clear();
  s.deferred.clear();

  s.windows->remove_all(app());
  s.windows->collect_removed();
  settle();

  s.executor->cancel_all();
  settle();

  while (!s.globals.empty()) {
    // The newest global goes first, so with orders 1, 2 and 3 the third is destroyed before the
    // second. The search starts afresh each time because a destructor may change the map.
    auto last = std::max_element(s.globals.begin(), s.globals.end(), [](auto& a, auto& b) {
      return a.second->order < b.second->order;
    });
    std::unique_ptr<GlobalBox> box = std::move(last->second);
    // Out of the map before it is destroyed, so its destructor cannot find a half-destroyed
    // global.
    s.globals.erase(last);
    s.forget_seen_globals();
    box.reset();
    settle();
  }

  // The remaining entities, in creation order, whoever still holds them.
  for (;;) {
    // Collected first, because destroying an entity can change the slot map. The loop repeats
    // until no slot has a value, which also covers entities created by destructors.
    std::vector<SlotBase*> alive;
    for (auto& [id, slot] : s.slots) {
      if (slot->has_value) alive.push_back(slot);
    }
    if (alive.empty()) break;
    std::sort(alive.begin(), alive.end(), [](SlotBase* a, SlotBase* b) { return a->id < b->id; });
    for (SlotBase* slot : alive)
      retain_weak(slot); // a destructor may drop the others
    for (SlotBase* slot : alive) {
      // An earlier entity in the list may have caused this one to be destroyed already.
      if (slot->has_value) destroy_entity(slot);
      release_weak(slot);
    }
    settle();
  }
  s.observers.clear();
  s.subscribers.clear();
  s.release_hooks.clear();
  s.new_observers.clear();
  s.global_observers.clear();
  s.quit_hooks.clear();

  s.executor->clear_timers();
  s.background->stop();
  s.ready->close();
  s.platform->shutdown();
  // Restores the old value and not false: if shutdown() was called from inside a flush, that flush
  // is still running and clears the flag itself.
  flushing_ = was_flushing;
  // Set at the very end; from now on run_turn() and has_pending_work() return false.
  s.finished = true;
}

} // namespace ui::detail
