// The app-wide decodes of encoded images, shared by the hash of their bytes. Private to
// the window and element code.
#pragma once

#include <cstdint>
#include <memory>

#include <ui/error.hpp>
#include <ui/image.hpp>

namespace ui {
class App;
class Window;
} // namespace ui

namespace ui::detail {

// The decoded form of `encoded`, which `window` wants to paint. Null while the decode
// runs on the background executor (it starts on the first call; every window that
// asked meanwhile is drawn again when it ends) and after a failed decode has been
// reported; ImageDecode the first time it is asked for after failing. A decode is kept
// while some EncodedImage with its hash lives, or until App::drop_image drops it.
[[nodiscard]] Result<std::shared_ptr<const RenderImage>>
decoded_image(App& app, const Window& window, const std::shared_ptr<const EncodedImage>& encoded);

// Forgets the decode that produced this image, if one did.
void forget_decoded_image(App& app, std::uint64_t image_id);

} // namespace ui::detail
