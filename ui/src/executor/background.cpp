#include <ui/executor.hpp>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <base/thread.hpp>
#include <fmt/format.h>

#include "log.hpp"

namespace ui {

namespace {

void run_job(Fn<void()>& job) {
  try {
    job();
  } catch (...) {
    UI_LOG_ERROR("ui: background task failed: {}", base::current_exception_text());
  }
  // Dropping the job drops its reply sender: a job that threw closes the reply, which
  // cancels the task that awaits it.
  job = nullptr;
}

std::size_t pool_size() {
  unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores, 2, 4);
}

} // namespace

struct BackgroundExecutor::Pool {
  Mode mode;
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<Fn<void()>> jobs;
  std::vector<std::thread> threads;
  bool stopping = false;

  void work() {
    for (;;) {
      Fn<void()> job;
      {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return stopping || !jobs.empty(); });
        if (stopping) return;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      run_job(job);
    }
  }

  // Called with the lock held. Threads start on first use, so an application that never
  // spawns background work has none.
  void ensure_threads() {
    if (!threads.empty()) return;
    std::size_t count = pool_size();
    for (std::size_t i = 0; i < count; ++i) {
      std::string name = fmt::format("ui-bg-{}", i);
      auto thread = base::spawn_thread({name, name}, [this] { work(); });
      if (!thread) {
        UI_LOG_ERROR("ui: cannot start background thread {}: {}", name, thread.error().message());
        continue;
      }
      threads.push_back(std::move(*thread));
    }
  }
};

BackgroundExecutor::BackgroundExecutor(Mode mode) : pool_(std::make_unique<Pool>()) {
  pool_->mode = mode;
}

BackgroundExecutor::~BackgroundExecutor() {
  stop();
}

void BackgroundExecutor::enqueue(Fn<void()> job) {
  {
    std::lock_guard lock(pool_->mutex);
    if (pool_->stopping) return; // the job (and its reply sender) is dropped by our caller
    if (pool_->mode == Mode::Threads) pool_->ensure_threads();
    if (pool_->mode == Mode::Inline || !pool_->threads.empty()) {
      pool_->jobs.push_back(std::move(job));
      if (pool_->mode == Mode::Threads) pool_->cv.notify_one();
      return;
    }
  }
  // No thread could be started: run the job here rather than never.
  run_job(job);
}

bool BackgroundExecutor::run_inline() {
  std::deque<Fn<void()>> batch;
  {
    std::lock_guard lock(pool_->mutex);
    // With real threads the pool's jobs are theirs; taking them here would run them on
    // the main thread.
    if (pool_->mode != Mode::Inline) return false;
    batch.swap(pool_->jobs);
  }
  for (Fn<void()>& job : batch)
    run_job(job);
  return !batch.empty();
}

void BackgroundExecutor::stop() {
  std::deque<Fn<void()>> dropped;
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(pool_->mutex);
    if (pool_->stopping) return;
    pool_->stopping = true;
    dropped.swap(pool_->jobs);
    threads.swap(pool_->threads);
  }
  pool_->cv.notify_all();
  for (std::thread& thread : threads)
    thread.join();
}

} // namespace ui
