// A lock-free single-producer, single-consumer ring of f32 samples.
//
// The engine thread holds the producer half and writes whole frames; the output's
// real-time callback holds the consumer half. Neither half locks or allocates after the
// ring is made; the storage is freed when both halves are gone. Each half belongs to one
// thread at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace tembro_audio::output {

namespace detail {
struct RingStorage {
  explicit RingStorage(std::size_t capacity) : samples(capacity, 0.0f) {}
  std::vector<float> samples;
  // Running counts of samples written and read; their difference is the fill level.
  alignas(64) std::atomic<std::uint64_t> written{0};
  alignas(64) std::atomic<std::uint64_t> read{0};
};
} // namespace detail

class RingConsumer;

class RingProducer {
 public:
  RingProducer() = default;
  std::size_t capacity() const { return storage_->samples.size(); }
  // Samples waiting for the consumer.
  std::size_t queued() const;
  std::size_t free_space() const { return capacity() - queued(); }
  // Writes all of `samples`, which must fit in free_space(), and publishes them.
  void write(std::span<const float> samples);

 private:
  friend std::pair<RingProducer, RingConsumer> make_ring(std::size_t capacity);
  explicit RingProducer(std::shared_ptr<detail::RingStorage> storage)
      : storage_(std::move(storage)) {}
  std::shared_ptr<detail::RingStorage> storage_;
};

class RingConsumer {
 public:
  RingConsumer() = default;
  // Samples ready to read.
  std::size_t available() const;
  // Reads dest.size() samples, which must not exceed available().
  void pop(std::span<float> dest);
  // Drops n samples, which must not exceed available().
  void skip(std::size_t n);

 private:
  friend std::pair<RingProducer, RingConsumer> make_ring(std::size_t capacity);
  explicit RingConsumer(std::shared_ptr<detail::RingStorage> storage)
      : storage_(std::move(storage)) {}
  std::shared_ptr<detail::RingStorage> storage_;
};

// A ring of `capacity` samples (at least 1), split into its two halves.
std::pair<RingProducer, RingConsumer> make_ring(std::size_t capacity);

} // namespace tembro_audio::output
