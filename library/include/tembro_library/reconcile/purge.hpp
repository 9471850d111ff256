// Deleting songs that stayed missing, for the reconcile of a root.
#pragma once

#include <cstdint>
#include <vector>

#include <tembro_library/actor/library.hpp>

namespace tembro_library::reconcile {

// Deletes the songs of ids still marked missing, then empty albums and folders, in one
// writer request, and blocks until it answers the ids deleted. An empty list answers at
// once without a request.
[[nodiscard]] LibraryResult<std::vector<std::int64_t>> purge_missing(std::vector<std::int64_t> ids,
                                                                     const actor::Library& library);

} // namespace tembro_library::reconcile
