/*
 * Trims the heap; the reconcile pass calls this once its snapshot is freed.
 */
#include <tembro_library/reconcile/snapshot.hpp>

#include <base/heap.hpp>

namespace tembro_library::reconcile {

void return_snapshot_memory() { base::trim_heap(); }

} // namespace tembro_library::reconcile
