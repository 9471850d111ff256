// The error that file-scanning work hands to the library controller and the watcher:
// a library request failed, or a path could not be read.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

#include <tembro_library/library_error.hpp>

namespace tembro_library {

class ScanError {
 public:
  struct Unreadable {
    std::filesystem::path path;
    std::error_code source;
  };

  ScanError(LibraryError error) : value_(std::move(error)) {}         // NOLINT: implicit on purpose
  ScanError(Unreadable unreadable) : value_(std::move(unreadable)) {} // NOLINT

  const LibraryError* library() const { return std::get_if<LibraryError>(&value_); }
  const Unreadable* unreadable() const { return std::get_if<Unreadable>(&value_); }

  // The library error's own text, or "{path} is not readable: {system error}".
  std::string message() const;

 private:
  std::variant<LibraryError, Unreadable> value_;
};

} // namespace tembro_library
