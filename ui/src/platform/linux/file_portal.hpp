// The desktop portal's file chooser (org.freedesktop.portal.FileChooser) over GIO's
// D-Bus client. Private to ui.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <ui/path_prompt.hpp>

namespace ui::detail {

// Ends a prompt that is waiting for the person: the chooser is told to close and the
// prompt answers as cancelled. Safe from any thread.
class PromptCancel {
 public:
  PromptCancel();
  ~PromptCancel();
  PromptCancel(const PromptCancel&) = delete;
  PromptCancel& operator=(const PromptCancel&) = delete;

  void cancel();
  bool cancelled() const;
  // Readable once cancelled; -1 when the system has no descriptor to spare.
  int fd() const { return fd_; }
  void* gcancellable() const { return cancellable_; } // a GCancellable

 private:
  void* cancellable_;
  int fd_ = -1;
};

struct PortalRequest {
  enum class Kind { Open, Save };
  Kind kind = Kind::Open;
  PathPromptOptions options; // Open
  std::filesystem::path folder; // Save: where the chooser starts
  std::string name;             // Save: the suggested file name
};

// Asks the portal on the bus at `bus_address` and waits for the person's answer. None
// when no portal took the request (no bus, no portal, no file chooser on it): the caller
// falls back to another chooser. Blocks; runs off the main thread.
std::optional<PromptedPaths> ask_portal(const std::string& bus_address, const PortalRequest& request,
                                        const PromptCancel& cancel);

} // namespace ui::detail
