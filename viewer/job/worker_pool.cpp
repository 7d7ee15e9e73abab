#include "viewer/job/worker_pool.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace scsjob {

namespace {

// Lowers the calling thread's priority by `niceness` (Linux gives each
// thread its own nice value); where that is refused it runs as it is.
void LowerThisThread(int niceness) {
  if (niceness <= 0) return;
  const id_t self = static_cast<id_t>(gettid());
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, self);
  if (errno == 0) setpriority(PRIO_PROCESS, self, now + niceness);
}

}  // namespace

WorkerPool::WorkerPool(int threads, int niceness) {
  threads_.reserve(static_cast<size_t>(threads > 0 ? threads : 0));
  // A thread that cannot start (no memory for its stack, too many
  // threads): those started are stopped, since a joinable thread left in
  // the vector would end the process.
  try {
    for (int k = 0; k < threads; ++k)
      threads_.emplace_back([this, niceness] {
        LowerThisThread(niceness);
        Run();
      });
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
