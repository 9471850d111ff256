// FNV-1a, 32 and 64 bits: a cheap hash for telling equal data apart, where the data is not
// chosen by an attacker (nothing here resists collisions made on purpose).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace base {

template <class Word> struct Fnv1aConstants;
template <> struct Fnv1aConstants<std::uint32_t> {
  static constexpr std::uint32_t kOffsetBasis = 2166136261u;
  static constexpr std::uint32_t kPrime = 16777619u;
};
template <> struct Fnv1aConstants<std::uint64_t> {
  static constexpr std::uint64_t kOffsetBasis = 0xcbf29ce484222325ull;
  static constexpr std::uint64_t kPrime = 0x100000001b3ull;
};

// Feeds bytes one after another; value() is the hash of all fed so far.
template <class Word> class Fnv1a {
 public:
  static constexpr Word kOffsetBasis = Fnv1aConstants<Word>::kOffsetBasis;

  constexpr Fnv1a() = default;
  // Goes on from an earlier value().
  constexpr explicit Fnv1a(Word state) : state_(state) {}

  constexpr Fnv1a& byte(std::uint8_t b) {
    state_ = static_cast<Word>((state_ ^ b) * Fnv1aConstants<Word>::kPrime);
    return *this;
  }
  constexpr Fnv1a& text(std::string_view bytes) {
    for (char c : bytes)
      byte(static_cast<std::uint8_t>(c));
    return *this;
  }
  constexpr Fnv1a& bytes(std::span<const std::byte> bytes) {
    for (std::byte b : bytes)
      byte(static_cast<std::uint8_t>(b));
    return *this;
  }
  // The object representation of a value, as memory holds it.
  Fnv1a& bytes(const void* data, std::size_t size) {
    return bytes(std::span(static_cast<const std::byte*>(data), size));
  }

  constexpr Word value() const { return state_; }

 private:
  Word state_ = kOffsetBasis;
};

using Fnv1a32 = Fnv1a<std::uint32_t>;
using Fnv1a64 = Fnv1a<std::uint64_t>;

constexpr std::uint32_t fnv1a_32(std::string_view bytes) {
  return Fnv1a32().text(bytes).value();
}
constexpr std::uint64_t fnv1a_64(std::string_view bytes) {
  return Fnv1a64().text(bytes).value();
}

} // namespace base
