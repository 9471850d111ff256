#include <ui/detail/frame_arena.hpp>

#include <algorithm>
#include <cstdint>

namespace ui::detail {

void FrameArena::reset() {
  // A destructor may make nothing new here: elements are only made while a frame builds.
  std::vector<Destructor> batch;
  batch.swap(destructors_);
  for (auto it = batch.rbegin(); it != batch.rend(); ++it)
    it->destroy(it->object);
  batch.clear();
  if (destructors_.empty()) destructors_.swap(batch); // keep the capacity
  block_ = 0;
  used_ = 0;
}

void* FrameArena::allocate(std::size_t bytes, std::size_t align) {
  for (;;) {
    if (block_ < blocks_.size()) {
      Block& block = blocks_[block_];
      auto base = reinterpret_cast<std::uintptr_t>(block.memory.get());
      std::size_t start = ((base + used_ + align - 1) & ~(align - 1)) - base;
      if (start + bytes <= block.size) {
        used_ = start + bytes;
        return block.memory.get() + start;
      }
      // Later blocks are empty after a reset; one too small for this object is replaced.
      if (block_ + 1 < blocks_.size() && blocks_[block_ + 1].size < bytes + align) {
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(block_) + 1, blocks_.end());
      }
      if (block_ + 1 < blocks_.size() || used_ > 0) {
        ++block_;
        used_ = 0;
        continue;
      }
    }
    std::size_t size = std::max(kBlockBytes, bytes + align);
    blocks_.push_back(Block{std::make_unique<std::byte[]>(size), size});
    block_ = blocks_.size() - 1;
    used_ = 0;
  }
}

} // namespace ui::detail
