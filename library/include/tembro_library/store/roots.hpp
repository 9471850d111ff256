// Writes of the watched roots and the exclusions. Roots are kept free of roots inside
// other roots, compared by path key.
#pragma once

#include <cstdint>
#include <filesystem>

#include <tembro_library/db/sqlite.hpp>
#include <tembro_library/store/store_error.hpp>

namespace tembro_library::store {

// Records the root unless a stored root covers it (false); stored roots inside it go.
[[nodiscard]] StoreResult<bool> add_root_row(db::Connection& connection,
                                             const std::filesystem::path& root);
// Deletes the stored roots with the path's key; true when one was deleted.
[[nodiscard]] StoreResult<bool> remove_root(db::Connection& connection,
                                            const std::filesystem::path& root);
// When no root is stored: every folder, shortest path first, through add_root_row, so the
// outermost folders become the roots. Answers how many were recorded.
[[nodiscard]] StoreResult<std::int64_t> seed_roots(db::Connection& connection);
// True when the exclusion was new; an existing one keeps its stored text.
[[nodiscard]] StoreResult<bool> exclude_path(db::Connection& connection,
                                             const std::filesystem::path& path);
// Drops the exclusions that equal or contain the path; those inside it stay.
[[nodiscard]] StoreResult<std::int64_t> unexclude_covering(db::Connection& connection,
                                                           const std::filesystem::path& path);

} // namespace tembro_library::store
