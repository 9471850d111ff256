// A waker is how a channel tells an asynchronous waiter that something changed.
// It runs on the thread that sent the value (or dropped the last sender), so it must
// be short and must not block: the UI's waker only posts a task id to a queue.
#pragma once

#include <functional>

namespace base {

using Waker = std::function<void()>;

// Why a non-blocking receive returned nothing.
enum class RecvError {
  Empty,  // nothing queued yet, but a sender is still alive
  Closed, // nothing queued and every sender is gone
};

// Why a receive with a time-out or deadline returned nothing.
enum class RecvTimeoutError {
  Timeout, // the time ran out with a sender still alive
  Closed,  // nothing queued and every sender is gone
};

} // namespace base
