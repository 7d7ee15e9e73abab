// A fixed set of worker threads taking tasks in the order given. Tasks
// never wait for other tasks (those who wait are the callers), so a pool
// shared by several files and clients cannot deadlock.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace scsjob {

class WorkerPool {
 public:
  // threads 0: none, Submit runs the task on the caller's thread.
  explicit WorkerPool(int threads);
  ~WorkerPool();  // finishes the tasks given, then stops
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int threads() const { return static_cast<int>(threads_.size()); }

  template <typename F>
  auto Submit(F&& task) -> std::future<decltype(task())> {
    using Result = decltype(task());
    auto packaged = std::make_shared<std::packaged_task<Result()>>(std::forward<F>(task));
    std::future<Result> result = packaged->get_future();
    if (threads_.empty()) {
      (*packaged)();
      return result;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks_.emplace_back([packaged] { (*packaged)(); });
    }
    wake_.notify_one();
    return result;
  }

  // The number of cores, at least 1.
  static int Cores();

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace scsjob
