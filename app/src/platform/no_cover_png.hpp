// The embedded placeholder cover.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tembro::platform::media_session {

extern const std::uint8_t kNoCoverPng[];
extern const std::size_t kNoCoverPngSize;

} // namespace tembro::platform::media_session
