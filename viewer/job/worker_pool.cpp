#include "viewer/job/worker_pool.h"

#include <string>
#include <system_error>

namespace scsjob {

WorkerPool::WorkerPool(int threads) {
  threads_.reserve(static_cast<size_t>(threads > 0 ? threads : 0));
  // A thread that cannot start (no memory for its stack, too many
  // threads): those started are stopped, since a joinable thread left in
  // the vector would end the process.
  try {
    for (int k = 0; k < threads; ++k) threads_.emplace_back([this] { Run(); });
  } catch (const std::system_error& e) {
    Stop();
    throw std::system_error(e.code(), "cannot start " + std::to_string(threads) + " worker threads");
  } catch (...) {
    Stop();
    throw;
  }
}

WorkerPool::~WorkerPool() { Stop(); }

void WorkerPool::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkerPool::Run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

int WorkerPool::Cores() {
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

}  // namespace scsjob
