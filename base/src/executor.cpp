#include <base/executor.hpp>

#include <system_error>

namespace base {

Executor::Executor(ThreadName name) {
  auto [tx, rx] = channel<std::function<void()>>();
  jobs_ = std::move(tx);
  auto thread = spawn_thread(
      std::move(name), [rx = std::make_shared<Receiver<std::function<void()>>>(std::move(rx))] {
        while (auto job = rx->recv()) {
          // A job that throws drops its reply sender, which its caller sees as "closed".
          run_guarded(*job);
        }
      });
  if (!thread) throw std::system_error(thread.error(), "start executor thread");
  worker_ = std::move(*thread);
}

Executor::~Executor() {
  jobs_.reset();
  if (worker_.joinable()) worker_.join();
}

} // namespace base
