// base/unique_function.hpp: a move-only function wrapper.
//
// Thread bodies, jobs and callbacks often own move-only state (channel senders, reply
// one-shots, unique pointers), so std::function does not fit, and GCC 12 has no
// std::move_only_function. Small callables are stored inline; larger ones on the heap.
// Calling an empty UniqueFunction is a programming error.
#pragma once

#include <cstddef>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

namespace base {

// Hides the callable's type behind a pointer to a static table of three functions, one table for
// each stored type; the object itself holds only a raw buffer and that pointer. A null table
// pointer means empty: construction from a callable sets it, a move hands it over, and reset()
// clears it. The constructor and the table's functions must agree on whether a type sits in the
// buffer or behind a pointer kept there, so they all ask kInline.
template <class Sig> class UniqueFunction;

template <class R, class... Args> class UniqueFunction<R(Args...)> {
 public:
  UniqueFunction() noexcept = default;
  UniqueFunction(std::nullptr_t) noexcept {}

  // Leaving out UniqueFunction itself keeps such arguments for the move constructor and the
  // deleted copy. The test uses D& because the stored object is called as an lvalue.
  template <class F, class D = std::decay_t<F>>
  requires(!std::is_same_v<D, UniqueFunction> && std::is_invocable_r_v<R, D&, Args...>)
      UniqueFunction(F&& f) {
    // A function named directly is never null; only a pointer may be.
    if constexpr ((std::is_pointer_v<D> || std::is_member_pointer_v<D>) &&
                  !std::is_function_v<std::remove_reference_t<F>>) {
      if (f == nullptr) return;
    }
    if constexpr (kInline<D>) {
      ::new (static_cast<void*>(buffer_)) D(std::forward<F>(f));
    } else {
      *reinterpret_cast<D**>(buffer_) = new D(std::forward<F>(f));
    }
    ops_ = &kOps<D>;
  }

  UniqueFunction(UniqueFunction&& other) noexcept { take(other); }
  UniqueFunction& operator=(UniqueFunction&& other) noexcept {
    if (this != &other) {
      reset();
      take(other);
    }
    return *this;
  }
  UniqueFunction& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }
  UniqueFunction(const UniqueFunction&) = delete;
  UniqueFunction& operator=(const UniqueFunction&) = delete;
  ~UniqueFunction() { reset(); }

  explicit operator bool() const noexcept { return ops_ != nullptr; }

  R operator()(Args... args) { return ops_->invoke(buffer_, std::forward<Args>(args)...); }

 private:
  static constexpr std::size_t kSize = 3 * sizeof(void*);

  // With 8-byte pointers the limit is 24 bytes: a lambda holding three pointers stays inline, one
  // holding four goes to the heap. A type whose move may throw also goes there, since take() is
  // noexcept and then moves only the pointer.
  template <class D>
  static constexpr bool
      kInline = sizeof(D) <= kSize &&
                alignof(D) <= alignof(std::max_align_t) && std::is_nothrow_move_constructible_v<D>;

  struct Ops {
    R (*invoke)(void*, Args&&...);
    // Also ends the life of the source, so `from` is raw storage afterwards and must not be
    // destroyed again.
    void (*move)(void* to, void* from) noexcept;
    void (*destroy)(void*) noexcept;
  };

  template <class D> static D& target(void* p) {
    if constexpr (kInline<D>) {
      return *std::launder(reinterpret_cast<D*>(p));
    } else {
      return **reinterpret_cast<D**>(p);
    }
  }

  template <class D>
  static constexpr Ops kOps{[](void* p, Args&&... args) -> R {
                              return std::invoke(target<D>(p), std::forward<Args>(args)...);
                            },
                            [](void* to, void* from) noexcept {
                              if constexpr (kInline<D>) {
                                D& source = target<D>(from);
                                ::new (to) D(std::move(source));
                                source.~D();
                              } else {
                                *reinterpret_cast<D**>(to) = *reinterpret_cast<D**>(from);
                              }
                            },
                            [](void* p) noexcept {
                              if constexpr (kInline<D>) {
                                target<D>(p).~D();
                              } else {
                                delete *reinterpret_cast<D**>(p);
                              }
                            }};

  // Expects this object to be empty, since it overwrites the buffer without destroying what is
  // there.
  void take(UniqueFunction& other) noexcept {
    if (other.ops_) {
      other.ops_->move(buffer_, other.buffer_);
      ops_ = std::exchange(other.ops_, nullptr);
    }
  }

  void reset() noexcept {
    // ops_ is cleared before the callable's destructor runs, so a destructor that reaches back
    // here finds the object empty.
    if (ops_) std::exchange(ops_, nullptr)->destroy(buffer_);
  }

  alignas(std::max_align_t) unsigned char buffer_[kSize];
  const Ops* ops_ = nullptr;
};

} // namespace base
