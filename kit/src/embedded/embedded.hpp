// The files compiled into the kit: its fonts, in the order they are registered, and its
// icons, in the order of kelvane::icon::IconName. The bytes live in the program's
// read-only data for its whole run.
#pragma once

#include <cstddef>
#include <span>

namespace kelvane::detail {

std::span<const std::span<const std::byte>> embedded_fonts();
std::span<const std::span<const std::byte>> embedded_icons();

} // namespace kelvane::detail
