/*
 * Has the library purge the given song ids and blocks until it answers; an empty list returns at
 * once without sending a job.
 */
#include <tembro_library/reconcile/purge.hpp>

#include <tembro_library/actor/jobs.hpp>

namespace tembro_library::reconcile {

LibraryResult<std::vector<std::int64_t>> purge_missing(std::vector<std::int64_t> ids,
                                                       const actor::Library& library) {
  if (ids.empty()) return std::vector<std::int64_t>{};
  return actor::reply_blocking(library.send(actor::jobs::purge_missing(std::move(ids))));
}

} // namespace tembro_library::reconcile
