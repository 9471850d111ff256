// The open request: creates, upgrades or imports the library file on the writer thread
// and publishes the open state every other request depends on.
#include "actor/state.hpp"

#include <tembro_library/actor/panic.hpp>
#include <tembro_library/db/migrate.hpp>
#include <tembro_library/reconcile/disk_scan.hpp>
#include <tembro_library/store/categories.hpp>
#include <tembro_library/store/roots.hpp>

#include <tembro_core/logging/log.hpp>

namespace tembro_library::actor {
namespace {

using db::migrate::MigrateResult;
using db::migrate::OpenedLibrary;
using db::migrate::OpenOutcome;

// When the import brought no roots, the outermost imported folders become the roots.
// A failure here only costs the roots; the library opens all the same.
void seed_roots_after_import(db::Connection& connection) {
  LibraryResult<void> seeded = [&]() -> LibraryResult<void> {
    auto transaction = connection.begin(db::TransactionKind::Deferred);
    if (!transaction) return tl::unexpected(LibraryError(std::move(transaction.error())));
    if (auto roots = store::seed_roots(connection); !roots) {
      return tl::unexpected(LibraryError(std::move(roots.error())));
    }
    if (auto committed = transaction->commit(); !committed) {
      return tl::unexpected(LibraryError(std::move(committed.error())));
    }
    return {};
  }();
  if (!seeded) {
    TEMBRO_LOG_WARN(kTarget, "could not seed watched roots: {}", seeded.error().message());
  }
}

tl::expected<OpenedLibrary, OpenError> open_file(WriterState& writer, bool start_fresh) {
  MigrateResult<OpenedLibrary> opened = [&]() -> MigrateResult<OpenedLibrary> {
    if (start_fresh || !writer.cover_sink) {
      auto connection = db::migrate::open_or_create(writer.database);
      if (!connection) return tl::unexpected(std::move(connection.error()));
      // Created even when the file was there: the user asked for a fresh start.
      return OpenedLibrary{std::move(*connection), OpenOutcome::created()};
    }
    return db::migrate::open_or_import(writer.database, writer.legacy, *writer.cover_sink);
  }();
  if (!opened) return tl::unexpected(OpenError::from(opened.error()));
  return std::move(*opened);
}

// A save killed between its copy and its rename left the copy beside the song; the pass
// that would also find it may come much later, or not at all while a root is offline.
void sweep_save_copies(db::Connection& connection) {
  auto roots = store::roots(connection);
  if (!roots) {
    TEMBRO_LOG_WARN(kTarget, "cannot read the roots to sweep save copies: {}",
                    roots.error().message());
    return;
  }
  for (const std::filesystem::path& root : *roots)
    (void)reconcile::sweep_save_copies(root);
}

} // namespace

namespace jobs {

LibraryResult<OpenOutcome> open(WriterState& writer, bool start_fresh) {
  try {
    if (writer.connection) return OpenOutcome::opened();
    writer.open_state->set(OpenState::opening());

    tl::expected<OpenedLibrary, OpenError> opened =
        [&]() -> tl::expected<OpenedLibrary, OpenError> {
      try {
        return open_file(writer, start_fresh);
      } catch (...) {
        return tl::unexpected(OpenError::other("panic while opening the library: " +
                                               panic_message(std::current_exception())));
      }
    }();

    if (!opened) {
      auto error = std::make_shared<const OpenError>(std::move(opened.error()));
      TEMBRO_LOG_ERROR(kTarget, "library not opened: {}", error->message());
      writer.open_state->set(OpenState::failed(error));
      // The state's lock is released before the broadcast: the two are never held together.
      writer.subscribers->broadcast(LibraryEvent{LibraryEvent::OpenFailed{*error}});
      // The cover sink stays, so a retry imports again.
      return tl::unexpected(LibraryError::unavailable(error));
    }

    const OpenOutcome outcome = opened->outcome;
    if (outcome.kind == OpenOutcome::Kind::Migrated) seed_roots_after_import(opened->connection);
    // Only speed depends on them: a file they cannot be added to opens all the same.
    if (auto indexed = store::add_read_indexes(opened->connection); !indexed) {
      TEMBRO_LOG_WARN(kTarget, "could not add the read indexes: {}", indexed.error().message());
    }
    writer.connection.emplace(std::move(opened->connection));
    if (writer.cover_sink) writer.cover_sink->sweep_stale_temporaries();
    writer.cover_sink.reset();
    writer.open_state->set(OpenState::ready(outcome));
    writer.subscribers->broadcast(LibraryEvent{LibraryEvent::Ready{outcome}});
    // After Ready, so that the readers go on meanwhile.
    sweep_save_copies(*writer.connection);
    return outcome;
  } catch (...) {
    std::string message = panic_message(std::current_exception());
    TEMBRO_LOG_ERROR(kTarget, "library task panicked: {}", message);
    // Readers wait while the state is Opening; it must not stay so.
    if (!writer.connection && writer.open_state->get().kind == OpenState::Kind::Opening) {
      writer.open_state->set(OpenState::failed(std::make_shared<const OpenError>(
          OpenError::other("panic while opening the library: " + message))));
    }
    return tl::unexpected(LibraryError::panicked(std::move(message)));
  }
}

} // namespace jobs
} // namespace tembro_library::actor
