// Why adding a library root failed: the root could not be read (nothing was written), or
// a library request failed part way.
#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include <tembro_library/library_error.hpp>

namespace tembro_library::actor {

class AddRootError {
 public:
  // The root does not exist, is no folder, or could not be read; message is the scan's.
  struct RootUnreadable {
    std::filesystem::path root;
    std::string message;

    friend bool operator==(const RootUnreadable&, const RootUnreadable&) = default;
  };

  AddRootError(RootUnreadable unreadable)
      : value_(std::move(unreadable)) {}                         // NOLINT: implicit on purpose
  AddRootError(LibraryError error) : value_(std::move(error)) {} // NOLINT

  const RootUnreadable* root_unreadable() const { return std::get_if<RootUnreadable>(&value_); }
  const LibraryError* library() const { return std::get_if<LibraryError>(&value_); }

  // The library error's text, or "{root} is not readable: {message}".
  [[nodiscard]] std::string message() const;

 private:
  std::variant<RootUnreadable, LibraryError> value_;
};

} // namespace tembro_library::actor
