// The job frames of the reader and the writer, the fault text, the open state and the
// subscriber list.
#include <tembro_library/actor/library.hpp>
#include <tembro_library/actor/panic.hpp>

#include "actor/state.hpp"

#include <tembro_core/logging/log.hpp>

namespace tembro_library::actor {
namespace {

LibraryError fault_to_error(const std::exception_ptr& fault) {
  std::string message = panic_message(fault);
  TEMBRO_LOG_ERROR(kTarget, "library task panicked: {}", message);
  return LibraryError::panicked(std::move(message));
}

} // namespace

std::string panic_message(const std::exception_ptr& fault) {
  try {
    std::rethrow_exception(fault);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const char* text) {
    return text;
  } catch (const std::string& text) {
    return text;
  } catch (...) {
    return "unknown panic";
  }
}

namespace detail {

std::optional<LibraryError> reader_frame(Reader& reader,
                                         const std::function<void(db::Connection&)>& body) {
  try {
    LibraryResult<db::Connection*> connection = reader.connection();
    if (!connection) return std::move(connection.error());
    body(**connection);
    return std::nullopt;
  } catch (...) {
    return fault_to_error(std::current_exception());
  }
}

std::optional<LibraryError>
writer_frame(WriterState& writer,
             const std::function<std::optional<LibraryError>(db::Connection&)>& body,
             const std::optional<LibraryEvent>& event) {
  try {
    if (!writer.connection) {
      OpenState state = writer.open_state->get();
      if (state.kind == OpenState::Kind::Failed) return LibraryError::unavailable(state.error);
      return LibraryError::closed();
    }
    db::Connection& connection = *writer.connection;
    // The transaction guard rolls back on every way out below that is not a commit, a
    // fault included, so the next "BEGIN IMMEDIATE" always finds no transaction open.
    auto transaction = connection.begin(db::TransactionKind::Immediate);
    if (!transaction) return LibraryError(std::move(transaction.error()));
    if (std::optional<LibraryError> failure = body(connection)) return failure;
    if (auto committed = transaction->commit(); !committed) {
      return LibraryError(std::move(committed.error()));
    }
  } catch (...) {
    return fault_to_error(std::current_exception());
  }
  // Subscribers hear of the change after it is committed and before the reply, so one
  // that reacts to the event reads the new state.
  if (event) writer.subscribers->broadcast(*event);
  return std::nullopt;
}

} // namespace detail

OpenState SharedOpenState::get() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void SharedOpenState::set(OpenState state) {
  {
    std::lock_guard lock(mutex_);
    state_ = std::move(state);
  }
  changed_.notify_all();
}

OpenState SharedOpenState::wait_while_opening() const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return state_.kind != OpenState::Kind::Opening; });
  return state_;
}

bool SharedOpenState::wait_until(const std::function<bool(const OpenState&)>& predicate,
                                 std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_until(lock, deadline, [&] { return predicate(state_); });
}

base::Receiver<LibraryEvent> Subscribers::subscribe() {
  auto [sender, receiver] = base::channel<LibraryEvent>();
  std::lock_guard lock(mutex_);
  senders_.push_back(std::move(sender));
  return std::move(receiver);
}

void Subscribers::broadcast(const LibraryEvent& event) {
  std::lock_guard lock(mutex_);
  std::erase_if(senders_, [&](const base::Sender<LibraryEvent>& sender) {
    // A failed send means the subscriber dropped its receiver: forget it.
    return !sender.send(event);
  });
}

std::size_t Subscribers::size() const {
  std::lock_guard lock(mutex_);
  return senders_.size();
}

} // namespace tembro_library::actor
