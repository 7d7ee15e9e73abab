// The index serve keeps of the files it serves when no --db names one: an
// SQLite file in the user's cache, made on a thread of its own by the
// archive's indexer on a few workers below the server's priority, and
// brought up to date whenever the server finds its folders changed. The
// search reads it as it grows: each file is there whole or not yet.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace scsserve {

// The folder the index files live in: $XDG_CACHE_HOME/scsview, else
// $HOME/.cache/scsview (a relative XDG_CACHE_HOME is ignored, as the XDG
// rules say). Empty with *error when neither is set.
std::string IndexCacheFolder(std::string* error);

// The index file of these served paths in that folder: "index-HASH.db",
// HASH taken over their real paths sorted, so that serving the same
// folders again, named in another order or through a link, finds the same
// index, and other folders get one of their own.
std::string CachedIndexPath(const std::string& folder, const std::vector<std::string>& paths);

struct IndexState {
  // Files looked at in the pass under way (or the last one), of those listed.
  int64_t filesDone = 0;
  int64_t filesTotal = 0;
  bool running = false;   // a pass under way, or one asked for
  bool complete = false;  // a pass reached its end and none runs now
  // Why the index cannot be made or written ("cannot write the index in
  // DIR: Not a directory"); the search says it.
  std::string error;
};

class BackgroundIndex {
 public:
  // Starts the first pass at once, on `jobs` workers `niceness` below the
  // caller's priority. The folder is made (0700) when missing.
  // `indexedFile`, when set, is told after each file (done, total).
  BackgroundIndex(std::string folder, std::string path, std::vector<std::string> roots, int jobs,
                  int niceness, std::function<void(int64_t, int64_t)> indexedFile = {});
  // An index that cannot be: only says why.
  explicit BackgroundIndex(std::string error);
  ~BackgroundIndex();  // Stop, then waits for the pass to end
  BackgroundIndex(const BackgroundIndex&) = delete;
  BackgroundIndex& operator=(const BackgroundIndex&) = delete;

  // The files served changed: another pass once the one under way ends.
  void Changed();
  // Ends the pass after the file being written; what is written stays.
  void Stop();

  IndexState state() const;
  const std::string& path() const { return path_; }

 private:
  void Run();
  // One pass over the roots; false when the store failed (said in state).
  bool Pass();

  std::string folder_, path_;
  std::vector<std::string> roots_;
  int jobs_ = 1, niceness_ = 0;
  std::function<void(int64_t, int64_t)> indexedFile_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> done_{0}, total_{0};
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool changed_ = false;
  bool running_ = false, complete_ = false;
  std::string error_;
  std::thread thread_;
};

}  // namespace scsserve
