/*
 * Passes float samples from one writing side to one reading side through two counters that only
 * grow; a counter modulo the ring size is the slot. Each side stores its own counter with release
 * and loads the other's with acquire, so samples are in place before they are counted and slots
 * are handed back only after they were copied out.
 */
#include <tembro_audio/sample_ring.hpp>

#include <algorithm>

namespace tembro_audio::output {

// The capacity is at least 1, because the slot is found by a modulo with it.
std::pair<RingProducer, RingConsumer> make_ring(std::size_t capacity) {
  auto storage = std::make_shared<detail::RingStorage>(std::max<std::size_t>(capacity, 1));
  return {RingProducer(storage), RingConsumer(storage)};
}

std::size_t RingProducer::queued() const {
  const std::uint64_t written = storage_->written.load(std::memory_order_relaxed);
  const std::uint64_t read = storage_->read.load(std::memory_order_acquire);
  return static_cast<std::size_t>(written - read);
}

// Room is not checked: the caller keeps queued() plus the new samples within the capacity, or
// unread ones are overwritten. In a ring of 8 with written at 6, four samples go to slots 6, 7, 0
// and 1.
void RingProducer::write(std::span<const float> samples) {
  std::vector<float>& ring = storage_->samples;
  const std::uint64_t written = storage_->written.load(std::memory_order_relaxed);
  const std::size_t start = static_cast<std::size_t>(written % ring.size());
  const std::size_t first = std::min(samples.size(), ring.size() - start);
  std::copy_n(samples.begin(), first, ring.begin() + static_cast<std::ptrdiff_t>(start));
  std::copy(samples.begin() + static_cast<std::ptrdiff_t>(first), samples.end(), ring.begin());
  storage_->written.store(written + samples.size(), std::memory_order_release);
}

std::size_t RingConsumer::available() const {
  const std::uint64_t written = storage_->written.load(std::memory_order_acquire);
  const std::uint64_t read = storage_->read.load(std::memory_order_relaxed);
  return static_cast<std::size_t>(written - read);
}

// The caller must not ask for more than available(), or read would pass written and the unsigned
// difference would wrap.
void RingConsumer::pop(std::span<float> dest) {
  const std::vector<float>& ring = storage_->samples;
  const std::uint64_t read = storage_->read.load(std::memory_order_relaxed);
  const std::size_t start = static_cast<std::size_t>(read % ring.size());
  const std::size_t first = std::min(dest.size(), ring.size() - start);
  std::copy_n(ring.begin() + static_cast<std::ptrdiff_t>(start), first, dest.begin());
  std::copy_n(ring.begin(), dest.size() - first, dest.begin() + static_cast<std::ptrdiff_t>(first));
  storage_->read.store(read + dest.size(), std::memory_order_release);
}

void RingConsumer::skip(std::size_t n) {
  const std::uint64_t read = storage_->read.load(std::memory_order_relaxed);
  storage_->read.store(read + n, std::memory_order_release);
}

} // namespace tembro_audio::output
