/*
 * Keeps the handle of the open picture-in-picture window in one entity, reached through an
 * application global. global creates that entity on first use, while is_open and window only look
 * and report nothing open before then; set_window and forget_window change the record and notify
 * observers.
 */
#include <tembro/views/pip/pip_state.hpp>

namespace tembro::views::pip {

namespace {

// The application global that leads to the entity; the entity keeps the observer of
// closed windows for the whole run.
struct PipStateGlobal {
  ui::Entity<PipState> state;
};

} // namespace

ui::Entity<PipState> PipState::global(ui::App& app) {
  if (const PipStateGlobal* g = app.try_global<PipStateGlobal>()) return g->state;
  ui::Entity<PipState> state = app.new_entity<PipState>([](Cx&) { return PipState(); });
  state.update(app, [&](PipState& s, Cx& cx) {
    // The entity itself holds this observer, so the closure takes a weak handle; a strong one
    // would form a cycle.
    s.closed_observer_ =
        cx.app().on_window_closed([weak = cx.weak_entity()](ui::WindowId closed, ui::App& a) {
          (void)weak.update(a, [closed](PipState& ps, Cx& pcx) { ps.forget_window(closed, pcx); });
        });
  });
  app.set_global(PipStateGlobal{state});
  return state;
}

bool PipState::is_open(const ui::App& app) {
  const PipStateGlobal* g = app.try_global<PipStateGlobal>();
  return g && g->state.read(app).window_.has_value();
}

std::optional<ui::AnyWindowHandle> PipState::window(const ui::App& app) {
  const PipStateGlobal* g = app.try_global<PipStateGlobal>();
  if (!g) return std::nullopt;
  return g->state.read(app).window_;
}

void PipState::set_window(ui::AnyWindowHandle window, Cx& cx) {
  window_ = window;
  cx.notify();
}

void PipState::forget_window(ui::WindowId closed, Cx& cx) {
  // Called for any closed window, so other ids are ignored.
  if (!window_ || window_->id() != closed) return;
  window_.reset();
  cx.notify();
}

} // namespace tembro::views::pip
