#include <tembro/views/pip/pip_state.hpp>

namespace tembro::views::pip {

namespace {

// The application global that leads to the entity, and keeps the closed-window observer.
struct PipGlobal {
  ui::Entity<PipState> state;
  std::shared_ptr<ui::Subscription> closed;
};

} // namespace

ui::Entity<PipState> PipState::global(ui::App& app) {
  if (const PipGlobal* existing = app.try_global<PipGlobal>()) return existing->state;
  ui::Entity<PipState> state =
      app.new_entity<PipState>([](ui::Context<PipState>&) { return PipState{}; });
  auto closed = std::make_shared<ui::Subscription>(
      app.on_window_closed([](ui::WindowId id, ui::App& a) { PipState::forget_window(id, a); }));
  app.set_global(PipGlobal{state, std::move(closed)});
  return state;
}

bool PipState::is_open(const ui::App& app) {
  return window(app).has_value();
}

std::optional<ui::AnyWindowHandle> PipState::window(const ui::App& app) {
  const PipGlobal* existing = app.try_global<PipGlobal>();
  if (!existing) return std::nullopt;
  return existing->state.read(app).window_;
}

void PipState::set_window(ui::AnyWindowHandle window, ui::App& app) {
  global(app).update(app, [&](PipState& s, ui::Context<PipState>& cx) {
    s.window_ = window;
    cx.notify();
  });
}

void PipState::forget_window(ui::WindowId closed, ui::App& app) {
  const PipGlobal* existing = app.try_global<PipGlobal>();
  if (!existing) return;
  existing->state.update(app, [&](PipState& s, ui::Context<PipState>& cx) {
    if (!s.window_ || s.window_->id() != closed) return;
    s.window_.reset();
    cx.notify();
  });
}

void toggle(ui::App& app) {
  std::optional<ui::AnyWindowHandle> open = PipState::window(app);
  if (!open) return;
  (void)open->update(app, [](ui::Window& window, ui::App&) { window.remove(); });
}

} // namespace tembro::views::pip
