// A fixed set of worker threads taking tasks in the order given. Tasks
// never wait for other tasks (those who wait are the callers), so a pool
// shared by several files and clients cannot deadlock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace scsjob {

class WorkerPool {
 public:
  // threads 0: none, Submit runs the task on the caller's thread. Throws
  // std::system_error when a thread cannot be started, once those started
  // are stopped again. `niceness` is added to each worker's nice value, so
  // that where the cores are short, the threads that are no worker (the
  // conversion's scan, which every worker waits for) win them.
  explicit WorkerPool(int threads, int niceness = 0);
  ~WorkerPool();  // finishes the tasks given, then stops
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int threads() const { return static_cast<int>(threads_.size()); }

  // Throws only before the task is queued (std::bad_alloc): a task is
  // either run once or not given at all.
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
  // What scsview's conversions give the pool: the scan runs on a thread of
  // the command's own priority, the workers a little below it.
  static constexpr int kBehindTheScan = 5;

 private:
  void Run();
  void Stop();  // lets the threads finish the tasks given and joins them

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The tasks one caller gives a pool that outlives it: the group waits for
// every one of them before it goes, however its owner's scope is left (an
// exception on the caller's thread included), so that no task still runs
// on what the owner destroys next. Declared after everything its tasks use,
// it goes first. Tasks that have not started when the group goes are
// skipped (their futures get a default result nobody reads).
class TaskGroup {
 public:
  explicit TaskGroup(WorkerPool* pool) : pool_(pool) {}
  ~TaskGroup() {
    abandoned_.store(true);
    Wait();
  }
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  template <typename F>
  auto Submit(F&& task) -> std::future<decltype(task())> {
    using Result = decltype(task());
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++unfinished_;
    }
    try {
      return pool_->Submit([this, task = std::forward<F>(task)]() mutable -> Result {
        struct Done {
          TaskGroup& group;
          ~Done() { group.Finished(); }
        } done{*this};
        if (abandoned_.load()) return Result();
        return task();
      });
    } catch (...) {
      Finished();  // not queued: nothing to wait for
      throw;
    }
  }

  // Until every task given so far has ended.
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [this] { return unfinished_ == 0; });
  }

 private:
  // Told under the lock: once the waiter sees zero, no task touches the
  // group again.
  void Finished() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--unfinished_ == 0) finished_.notify_all();
  }

  WorkerPool* pool_;
  std::mutex mutex_;
  std::condition_variable finished_;
  int64_t unfinished_ = 0;
  std::atomic<bool> abandoned_{false};
};

}  // namespace scsjob
