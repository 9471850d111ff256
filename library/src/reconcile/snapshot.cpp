#include <tembro_library/reconcile/snapshot.hpp>

#include <malloc.h>

namespace tembro_library::reconcile {

void return_snapshot_memory() { ::malloc_trim(0); }

} // namespace tembro_library::reconcile
