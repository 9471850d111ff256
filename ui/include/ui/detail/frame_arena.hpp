// ui/detail/frame_arena.hpp: the memory a window's frame builds its elements in.
//
// A bump allocator with a list of destructors. Objects made in it live until reset(),
// which destroys them in reverse order of making and keeps the blocks for the next
// frame. Nothing is freed one by one. Main thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace ui::detail {

class FrameArena {
 public:
  FrameArena() = default;
  FrameArena(const FrameArena&) = delete;
  FrameArena& operator=(const FrameArena&) = delete;
  ~FrameArena() { reset(); }

  template <class T, class... A> T* make(A&&... args) {
    void* memory = allocate(sizeof(T), alignof(T));
    T* object = ::new (memory) T(std::forward<A>(args)...);
    if constexpr (!std::is_trivially_destructible_v<T>) {
      destructors_.push_back({object, [](void* p) { static_cast<T*>(p)->~T(); }});
    }
    return object;
  }

  // Destroys everything made since the last reset, newest first.
  void reset();

  std::size_t objects() const { return destructors_.size(); }

 private:
  struct Destructor {
    void* object;
    void (*destroy)(void*);
  };
  struct Block {
    std::unique_ptr<std::byte[]> memory;
    std::size_t size;
  };
  static constexpr std::size_t kBlockBytes = 64 * 1024;

  void* allocate(std::size_t bytes, std::size_t align);

  std::vector<Block> blocks_;
  std::size_t block_ = 0; // the block being filled
  std::size_t used_ = 0;  // bytes used in it
  std::vector<Destructor> destructors_;
};

} // namespace ui::detail
