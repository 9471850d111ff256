// ui/fn.hpp: the move-only function type callbacks in ui take (base's).
#pragma once

#include <base/unique_function.hpp>

namespace ui {

template <class Sig> using Fn = base::UniqueFunction<Sig>;

} // namespace ui
