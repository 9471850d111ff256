// The list of change-event subscribers, shared by every handle clone.
#pragma once

#include <mutex>
#include <vector>

#include <base/channel.hpp>

#include <tembro_library/actor/events.hpp>

namespace tembro_library::actor {

class Subscribers {
 public:
  // A new subscriber: it receives every event broadcast from now on; nothing is replayed.
  base::Receiver<LibraryEvent> subscribe();

  // Sends a copy of the event to every subscriber in subscription order, under the list's
  // lock, and forgets the subscribers whose receiver is gone. Never blocks, never fails.
  void broadcast(const LibraryEvent& event);

  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::vector<base::Sender<LibraryEvent>> senders_;
};

inline void broadcast(Subscribers& subscribers, const LibraryEvent& event) {
  subscribers.broadcast(event);
}

} // namespace tembro_library::actor
