// ui/entity.hpp: entities, their handles, and the Context their methods receive.
//
// The App owns every entity. Entity<T> is a strong, counted handle; WeakEntity<T> does not
// keep the entity alive. When the last strong handle goes, the entity is released at once
// (weak upgrades and updates through weak handles fail from then on) and destroyed at the
// end of the current effect flush, after its on_release hooks, in release order.
//
// update() holds an exclusive lease on the entity while its closure runs: updating the
// same entity again from inside is a programming error and aborts. Nested updates of other
// entities are fine, and so is read() of an entity that is being updated.
//
// Effects (notify, emit, new entities, global changes, releases) are queued and run after
// the outermost update returns, never in the middle of it. Repeated notify() calls before
// that coalesce into one; events are never coalesced and arrive in emission order.
//
// Everything here is main-thread only; the handles' counts are not atomic.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include <ui/detail/runtime.hpp>
#include <ui/entity_id.hpp>
#include <ui/error.hpp>
#include <ui/fn.hpp>
#include <ui/subscription.hpp>
#include <ui/task.hpp>

namespace ui {

class App;
class AnyEntity;
template <class T> class Entity;
template <class T> class WeakEntity;
template <class T> class Context;
template <class T> class Reservation;

namespace detail {
struct EntityAccess {
  template <class H> static auto* slot(const H& handle) { return handle.slot_; }
  template <class T> static Entity<T> strong(Slot<T>* slot) { return Entity<T>(slot); }
};
} // namespace detail

template <class T> class Entity {
 public:
  Entity(const Entity& other) noexcept : slot_(other.slot_) { detail::retain_strong(slot_); }
  Entity(Entity&& other) noexcept : slot_(std::exchange(other.slot_, nullptr)) {}
  Entity& operator=(const Entity& other) noexcept {
    Entity copy(other);
    std::swap(slot_, copy.slot_);
    return *this;
  }
  Entity& operator=(Entity&& other) noexcept {
    Entity moved(std::move(other));
    std::swap(slot_, moved.slot_);
    return *this;
  }
  ~Entity() { detail::release_strong(slot_); }

  EntityId id() const { return EntityId{slot_->id}; }
  WeakEntity<T> downgrade() const { return WeakEntity<T>(slot_); }

  // Valid until the next update of this entity or the end of the current update.
  const T& read(const App& app) const {
    detail::readable(slot_, app);
    return slot_->value();
  }

  // f(T&, Context<T>&) -> R; returns R. Effects queued inside run after the outermost
  // update returns.
  template <class F> decltype(auto) update(App& app, F&& f) const {
    detail::Runtime& runtime = detail::updatable(slot_, app);
    detail::UpdateScope scope(runtime);
    detail::Lease lease(slot_);
    Context<T> cx(app, slot_);
    return std::invoke(std::forward<F>(f), slot_->value(), cx);
  }

  friend bool operator==(const Entity& a, const Entity& b) { return a.slot_ == b.slot_; }
  friend auto operator<=>(const Entity& a, const Entity& b) { return a.id() <=> b.id(); }

 private:
  friend struct detail::EntityAccess;
  friend class WeakEntity<T>;
  friend class Context<T>;
  explicit Entity(detail::Slot<T>* slot) noexcept : slot_(slot) { detail::retain_strong(slot_); }

  detail::Slot<T>* slot_;
};

template <class T> class WeakEntity {
 public:
  WeakEntity() = default; // upgrades to nothing
  WeakEntity(const WeakEntity& other) noexcept : slot_(other.slot_) { detail::retain_weak(slot_); }
  WeakEntity(WeakEntity&& other) noexcept : slot_(std::exchange(other.slot_, nullptr)) {}
  WeakEntity& operator=(const WeakEntity& other) noexcept {
    WeakEntity copy(other);
    std::swap(slot_, copy.slot_);
    return *this;
  }
  WeakEntity& operator=(WeakEntity&& other) noexcept {
    WeakEntity moved(std::move(other));
    std::swap(slot_, moved.slot_);
    return *this;
  }
  ~WeakEntity() { detail::release_weak(slot_); }

  EntityId id() const { return EntityId{slot_ ? slot_->id : 0}; }

  std::optional<Entity<T>> upgrade() const {
    if (!slot_ || slot_->released || !slot_->runtime) return std::nullopt;
    UI_ASSERT_MAIN_THREAD(*slot_->runtime);
    return Entity<T>(slot_);
  }

  // f(T&, Context<T>&) -> R; EntityReleased when the entity is gone.
  template <class F>
  [[nodiscard]] auto update(App& app, F&& f) const
      -> Result<std::invoke_result_t<F&, T&, Context<T>&>> {
    using R = std::invoke_result_t<F&, T&, Context<T>&>;
    if (!slot_ || !slot_->runtime) return tl::unexpected(Error::entity_released());
    // The scope covers the temporary strong handle, so that a release caused by dropping
    // it is handled by this update's flush.
    detail::UpdateScope scope(*slot_->runtime);
    std::optional<Entity<T>> entity = upgrade();
    if (!entity) return tl::unexpected(Error::entity_released());
    if constexpr (std::is_void_v<R>) {
      entity->update(app, f);
      return {};
    } else {
      return entity->update(app, f);
    }
  }

  // f(const T&, const App&) -> R; EntityReleased when the entity is gone.
  template <class F>
  auto read_with(const App& app, F&& f) const
      -> Result<std::invoke_result_t<F&, const T&, const App&>> {
    using R = std::invoke_result_t<F&, const T&, const App&>;
    std::optional<Entity<T>> entity = upgrade();
    if (!entity || !entity->slot_->has_value) return tl::unexpected(Error::entity_released());
    const T& value = entity->read(app);
    if constexpr (std::is_void_v<R>) {
      f(value, app);
      return {};
    } else {
      return f(value, app);
    }
  }

  friend bool operator==(const WeakEntity& a, const WeakEntity& b) { return a.slot_ == b.slot_; }

 private:
  friend struct detail::EntityAccess;
  friend class Entity<T>;
  friend class Context<T>;
  explicit WeakEntity(detail::Slot<T>* slot) noexcept : slot_(slot) { detail::retain_weak(slot_); }

  detail::Slot<T>* slot_ = nullptr;
};

class AnyWeakEntity;

// A strong handle of any entity type.
class AnyEntity {
 public:
  template <class T>
  AnyEntity(const Entity<T>& entity) noexcept : slot_(detail::EntityAccess::slot(entity)) {
    detail::retain_strong(slot_);
  }
  AnyEntity(const AnyEntity& other) noexcept : slot_(other.slot_) { detail::retain_strong(slot_); }
  AnyEntity(AnyEntity&& other) noexcept : slot_(std::exchange(other.slot_, nullptr)) {}
  AnyEntity& operator=(AnyEntity other) noexcept {
    std::swap(slot_, other.slot_);
    return *this;
  }
  ~AnyEntity() { detail::release_strong(slot_); }

  EntityId id() const { return EntityId{slot_->id}; }
  const std::type_info& type() const { return *slot_->type; }
  std::string_view type_name() const { return detail::type_name(*slot_->type); }
  AnyWeakEntity downgrade() const;

  template <class T> std::optional<Entity<T>> downcast() const {
    if (*slot_->type != typeid(T)) return std::nullopt;
    return detail::EntityAccess::strong(static_cast<detail::Slot<T>*>(slot_));
  }

  friend bool operator==(const AnyEntity& a, const AnyEntity& b) { return a.slot_ == b.slot_; }

 private:
  friend class AnyWeakEntity;
  explicit AnyEntity(detail::SlotBase* slot) noexcept : slot_(slot) {
    detail::retain_strong(slot_);
  }
  detail::SlotBase* slot_;
};

class AnyWeakEntity {
 public:
  AnyWeakEntity() = default;
  template <class T>
  AnyWeakEntity(const WeakEntity<T>& entity) noexcept : slot_(detail::EntityAccess::slot(entity)) {
    detail::retain_weak(slot_);
  }
  AnyWeakEntity(const AnyWeakEntity& other) noexcept : slot_(other.slot_) {
    detail::retain_weak(slot_);
  }
  AnyWeakEntity(AnyWeakEntity&& other) noexcept : slot_(std::exchange(other.slot_, nullptr)) {}
  AnyWeakEntity& operator=(AnyWeakEntity other) noexcept {
    std::swap(slot_, other.slot_);
    return *this;
  }
  ~AnyWeakEntity() { detail::release_weak(slot_); }

  EntityId id() const { return EntityId{slot_ ? slot_->id : 0}; }
  std::string_view type_name() const {
    return slot_ ? detail::type_name(*slot_->type) : std::string_view();
  }
  std::optional<AnyEntity> upgrade() const {
    if (!slot_ || slot_->released || !slot_->runtime) return std::nullopt;
    return AnyEntity(slot_);
  }

  friend bool operator==(const AnyWeakEntity& a, const AnyWeakEntity& b) {
    return a.slot_ == b.slot_;
  }

 private:
  friend class AnyEntity;
  explicit AnyWeakEntity(detail::SlotBase* slot) noexcept : slot_(slot) {
    detail::retain_weak(slot_);
  }
  detail::SlotBase* slot_ = nullptr;
};

inline AnyWeakEntity AnyEntity::downgrade() const {
  return AnyWeakEntity(slot_);
}

// An entity id handed out before the entity exists (App::reserve_entity); insert_entity
// builds the entity under it. A reservation that is dropped unused leaves nothing behind.
template <class T> class Reservation {
 public:
  Reservation(Reservation&& other) noexcept : slot_(std::exchange(other.slot_, nullptr)) {}
  Reservation& operator=(Reservation&&) = delete;
  Reservation(const Reservation&) = delete;
  ~Reservation() { detail::release_weak(slot_); }

  EntityId entity_id() const { return EntityId{slot_->id}; }

 private:
  friend class App;
  explicit Reservation(detail::Slot<T>* slot) noexcept : slot_(slot) { detail::retain_weak(slot_); }
  detail::Slot<T>* slot_;
};

namespace detail {
enum class WindowChange : std::uint8_t { Bounds, Activation, Appearance };
// callback(Window&, App&) after the window reported that change.
Subscription observe_window_change(Window& window, WindowChange change,
                                   Fn<void(Window&, App&)> callback);
} // namespace detail

// What an entity's methods receive while it is leased: the app, the entity itself, and
// the calls that queue effects or register callbacks on its behalf. Converts to App&.
template <class T> class Context {
 public:
  Context(App& app, detail::Slot<T>* slot) : app_(app), slot_(slot) {}
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  App& app() const { return app_; }
  operator App&() const { return app_; }
  Entity<T> entity() const { return Entity<T>(slot_); }
  WeakEntity<T> weak_entity() const { return WeakEntity<T>(slot_); }
  EntityId entity_id() const { return EntityId{slot_->id}; }

  // Observers of this entity run once after the outermost update, however often it is
  // called before that.
  void notify() { runtime().queue_notify(slot_); }
  void notify(EntityId other) { runtime().notify_id(other.value); }

  template <class E> void emit(E event) {
    runtime().queue_emit(slot_, typeid(E), std::make_shared<const E>(std::move(event)));
  }

  // f(T&, Entity<U>, Context<T>&) after each notify of `target`.
  template <class U, class F> Subscription observe(const Entity<U>& target, F f) {
    return runtime().observe_entity(
        target.id().value,
        [self = weak_entity(), observed = target.downgrade(), f = std::move(f)](App& app) mutable {
          std::optional<Entity<T>> me = self.upgrade();
          if (!me) return;
          std::optional<Entity<U>> other = observed.upgrade();
          if (!other) return;
          me->update(app, [&](T& value, Context<T>& cx) { f(value, *other, cx); });
        });
  }

  // f(T&, Entity<U>, const E&, Context<T>&) for each event of type E that `target` emits.
  template <class E, class U, class F> Subscription subscribe(const Entity<U>& target, F f) {
    return runtime().subscribe_events(target.id().value, typeid(E),
                                      [self = weak_entity(), emitter = target.downgrade(),
                                       f = std::move(f)](App& app, const void* event) mutable {
                                        std::optional<Entity<T>> me = self.upgrade();
                                        if (!me) return;
                                        std::optional<Entity<U>> other = emitter.upgrade();
                                        if (!other) return;
                                        me->update(app, [&](T& value, Context<T>& cx) {
                                          f(value, *other, *static_cast<const E*>(event), cx);
                                        });
                                      });
  }

  // f(T&, Context<T>&) after each change of the global G.
  template <class G, class F> Subscription observe_global(F f) {
    return runtime().observe_global(
        typeid(G), [self = weak_entity(), f = std::move(f)](App& app) mutable {
          std::optional<Entity<T>> me = self.upgrade();
          if (!me) return;
          me->update(app, [&](T& value, Context<T>& cx) { f(value, cx); });
        });
  }

  // f(T&, Window&, Context<T>&) after the window moved, was resized or rescaled, became
  // active or inactive, or changed its appearance. The changes of one loop turn are told
  // once, after the update that caused them.
  Subscription observe_window_bounds(Window& window, Fn<void(T&, Window&, Context<T>&)> f) {
    return observe_window(window, detail::WindowChange::Bounds, std::move(f));
  }
  Subscription observe_window_activation(Window& window, Fn<void(T&, Window&, Context<T>&)> f) {
    return observe_window(window, detail::WindowChange::Activation, std::move(f));
  }
  Subscription observe_window_appearance(Window& window, Fn<void(T&, Window&, Context<T>&)> f) {
    return observe_window(window, detail::WindowChange::Appearance, std::move(f));
  }

  // Runs just before the entity is destroyed.
  Subscription on_release(Fn<void(T&, App&)> hook) {
    return runtime().on_release(slot_->id, [hook = std::move(hook)](void* value, App& app) mutable {
      hook(*static_cast<T*>(value), app);
    });
  }

  // Awaited when the application quits, while the entity is still alive then.
  Subscription on_app_quit(Fn<Task<void>(T&, Context<T>&)> hook);

  // Runs at the end of the current effect cycle; skipped when the entity is gone by then.
  void defer(Fn<void(T&, Context<T>&)> fn) {
    runtime().defer([self = weak_entity(), fn = std::move(fn)](App& app) mutable {
      (void)self.update(app, [&](T& value, Context<T>& cx) { fn(value, cx); });
    });
  }

  // f(WeakEntity<T>, AsyncApp) -> Task<R>. See App::spawn.
  template <class F> auto spawn(F f);

 private:
  detail::Runtime& runtime() const { return *slot_->runtime; }
  Subscription observe_window(Window& window, detail::WindowChange change,
                              Fn<void(T&, Window&, Context<T>&)> f) {
    return detail::observe_window_change(
        window, change, [self = weak_entity(), f = std::move(f)](Window& w, App& app) mutable {
          (void)self.update(app, [&](T& value, Context<T>& cx) { f(value, w, cx); });
        });
  }

  App& app_;
  detail::Slot<T>* slot_;
};

} // namespace ui

template <class T> struct std::hash<ui::Entity<T>> {
  std::size_t operator()(const ui::Entity<T>& e) const noexcept {
    return std::hash<ui::EntityId>()(e.id());
  }
};

template <class T> struct std::hash<ui::WeakEntity<T>> {
  std::size_t operator()(const ui::WeakEntity<T>& e) const noexcept {
    return std::hash<ui::EntityId>()(e.id());
  }
};

// The templates above that need the whole App are defined at the end of ui/app.hpp.
#include <ui/app.hpp>
