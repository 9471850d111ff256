// The library tab of the settings dialog: the library's root folders, with Add folder,
// Rescan, and a two-click removal.
//
// The panel only starts the work; the library controller runs it and reports each
// outcome, and the panel reads the roots again on every report. A read carries a request
// number and its reply is applied only while that number is the latest, so a slow read
// never brings back a root removed meanwhile. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include <tembro/library_ctl/library_ctl.hpp>
#include <tembro_library/actor/library.hpp>
#include <tembro_library/library_error.hpp>
#include <ui/elements/div.hpp>
#include <ui/entity.hpp>
#include <ui/subscription.hpp>
#include <ui/window.hpp>

namespace tembro::views::settings::roots {

struct RootsState {
  enum class Kind : std::uint8_t { Unavailable, Loading, Loaded };
  Kind kind = Kind::Unavailable;
  std::vector<std::filesystem::path> roots; // Loaded only, in the library's order

  friend bool operator==(const RootsState&, const RootsState&) = default;
};

// Component by component, repeated separators ignored.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

class RootsPanel {
 public:
  using Cx = ui::Context<RootsPanel>;
  using LibraryCtl = tembro::library_ctl::LibraryCtl;
  // The library handle the controller works on; none when the library did not start.
  using LibrarySource = std::function<std::optional<tembro_library::actor::Library>(ui::App&)>;

  static ui::Entity<RootsPanel> create(LibrarySource library, ui::App& app);

  // At each opening: follows the controller's reports and changes, forgets a pending
  // confirmation and reads the roots.
  void attach_library_ctl(std::optional<ui::Entity<LibraryCtl>> ctl, Cx& cx);
  void reload(Cx& cx);
  void apply_roots(std::uint64_t request,
                   tembro_library::LibraryResult<std::vector<std::filesystem::path>> result,
                   Cx& cx);
  void on_add_click(Cx& cx);
  void on_rescan_click(Cx& cx);
  void on_remove_click(const std::filesystem::path& root, Cx& cx);

  ui::Div render(ui::Window& window, Cx& cx);

  const RootsState& roots() const { return roots_; }
  const std::optional<std::filesystem::path>& confirm_remove() const { return confirm_remove_; }
  std::uint64_t request() const { return request_; }
  bool busy(const ui::App& app) const;

 private:
  explicit RootsPanel(LibrarySource library) : library_(std::move(library)) {}

  std::vector<ui::Subscription> subscriptions_;
  std::optional<std::filesystem::path> confirm_remove_;
  RootsState roots_;
  std::optional<ui::Entity<LibraryCtl>> library_ctl_;
  std::uint64_t request_ = 0;
  LibrarySource library_;
};

} // namespace tembro::views::settings::roots
