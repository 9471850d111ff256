// Jobs own move-only values (reply senders), which std::function cannot hold.
#pragma once

#include <base/unique_function.hpp>

namespace tembro_library::actor {

using base::UniqueFunction;

} // namespace tembro_library::actor
