// Early return of a failed tl::expected, with its error converted to the caller's error
// type. Code that is long runs of statements that each may fail (the library's store,
// readers of files) stays readable with these.
#pragma once

#include <utility>

#include <tl/expected.hpp>

#define TEMBRO_CONCAT_INNER(a, b) a##b
#define TEMBRO_CONCAT(a, b) TEMBRO_CONCAT_INNER(a, b)

// TEMBRO_TRY(auto name, expression): declares name from the value, or returns the error.
#define TEMBRO_TRY(declaration, expression)                                                        \
  auto TEMBRO_CONCAT(tembro_try_, __LINE__) = (expression);                                        \
  if (!TEMBRO_CONCAT(tembro_try_, __LINE__))                                                       \
    return ::tl::unexpected(std::move(TEMBRO_CONCAT(tembro_try_, __LINE__)).error());              \
  declaration = std::move(*TEMBRO_CONCAT(tembro_try_, __LINE__))

// TEMBRO_TRY_VOID(expression): returns the error of a failed expression.
#define TEMBRO_TRY_VOID(expression)                                                                \
  do {                                                                                             \
    auto tembro_try_void_ = (expression);                                                          \
    if (!tembro_try_void_) return ::tl::unexpected(std::move(tembro_try_void_).error());           \
  } while (false)
