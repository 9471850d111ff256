/*
 * Holds one content view as an entity and draws it as the child of a full-size div.
 */
#include <ui/widgets/root.hpp>

#include <ui/app.hpp>

namespace ui::widgets {

Entity<Root> Root::make(AnyView content, Window&, App& app) {
  return app.new_entity<Root>([&](Context<Root>&) { return Root(std::move(content)); });
}

Div Root::render(Window&, Context<Root>&) {
  return div().size_full().child(content_);
}

} // namespace ui::widgets
