// The pieces every controller operation is made of: a detached task, and the reading of
// a reply whose channel may have closed without a value.
#pragma once

#include <optional>
#include <utility>

#include <tembro/library_ctl/library_ctl.hpp>
#include <tembro_library/indexer/tasks.hpp>
#include <tembro_library/library_error.hpp>

namespace tembro::library_ctl {

// Nobody keeps the task's handle, so nothing cancels it: it ends with its reply.
template <class F> void spawn_detached(LibraryCtl::Cx& cx, F f) {
  cx.spawn(std::move(f)).detach();
}

// A reply that never came means the library is closed.
template <class T>
tembro_library::LibraryResult<T>
library_result(std::optional<tembro_library::LibraryResult<T>> reply) {
  if (!reply) return tl::unexpected(tembro_library::LibraryError::closed());
  return std::move(*reply);
}

inline tembro_library::indexer::IndexResult
scan_result(std::optional<tembro_library::indexer::IndexResult> reply) {
  if (!reply) return tl::unexpected(tembro_library::ScanError(tembro_library::LibraryError::closed()));
  return std::move(*reply);
}

} // namespace tembro::library_ctl
