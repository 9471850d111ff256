// desktop_platform(): SDL when it can start, and otherwise a loop without windows that
// says why, so that an application started without a display fails to open its window
// with a reason rather than crashing.
#include <ui/app.hpp>
#include <ui/platform/sdl.hpp>

#include "log.hpp"

namespace ui {

namespace {

class NoDisplayPlatform final : public HeadlessPlatform {
 public:
  explicit NoDisplayPlatform(Error cause) : cause_(std::move(cause)) { set_displays({}); }

  Result<std::unique_ptr<PlatformWindow>> open_window(const WindowOptions&) override {
    return tl::unexpected(Error::window_open(cause_.full_text()));
  }

 private:
  Error cause_;
};

} // namespace

std::unique_ptr<Platform> desktop_platform() {
  Result<std::unique_ptr<SdlPlatform>> sdl = SdlPlatform::create();
  if (sdl) return std::move(*sdl);
  UI_LOG_WARN("no desktop display: {}", sdl.error().full_text());
  return std::make_unique<NoDisplayPlatform>(std::move(sdl.error()));
}

} // namespace ui
