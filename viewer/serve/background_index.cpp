#include "viewer/serve/background_index.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "viewer/archive/index_store.h"
#include "viewer/archive/indexer.h"
#include "viewer/util/fnv1a.h"

namespace scsserve {

namespace fs = std::filesystem;

namespace {

// Each folder of the path that is missing made 0700: the index holds the
// text of every file served, for the user alone.
bool MakeFolder(const std::string& folder, std::string* error) {
  std::string built;
  size_t from = 0;
  while (from <= folder.size()) {
    size_t slash = folder.find('/', from);
    if (slash == std::string::npos) slash = folder.size();
    built = folder.substr(0, slash);
    from = slash + 1;
    if (built.empty()) continue;
    if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) {
      *error = "cannot make " + built + ": " + std::strerror(errno);
      return false;
    }
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    *error = "cannot make " + folder + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *error = "cannot make " + folder + ": " + std::strerror(ENOTDIR);
    return false;
  }
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    *error = "cannot write into " + folder + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Linux gives each thread a nice value of its own, and the threads a
// thread starts take its value: the indexer's workers run as low.
void LowerThisThread(int niceness) {
  if (niceness <= 0) return;
  const id_t self = static_cast<id_t>(::gettid());
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, self);
  if (errno == 0) setpriority(PRIO_PROCESS, self, std::min(19, now + niceness));
}

}  // namespace

std::string IndexCacheFolder(std::string* error) {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/scsview";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/scsview";
  *error = "no cache folder: neither XDG_CACHE_HOME nor HOME is set";
  return {};
}

std::string CachedIndexPath(const std::string& folder, const std::vector<std::string>& paths) {
  std::vector<std::string> real;
  for (const std::string& p : paths) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(p, ec);
    real.push_back(ec ? scsarchive::RecordedPath(p) : canonical.string());
  }
  std::sort(real.begin(), real.end());
  real.erase(std::unique(real.begin(), real.end()), real.end());
  uint64_t h = scsutil::kFnv1aStart;
  for (const std::string& r : real) h = scsutil::Fnv1a(scsutil::Fnv1a(h, r), '\0');
  static const char kDigits[] = "0123456789abcdef";
  std::string hex(16, '0');
  for (size_t k = 16; k-- > 0; h >>= 4) hex[k] = kDigits[h & 0xF];
  return folder + "/index-" + hex + ".db";
}

BackgroundIndex::BackgroundIndex(std::string folder, std::string path,
                                 std::vector<std::string> roots, int jobs, int niceness,
                                 std::function<void(int64_t, int64_t)> indexedFile)
    : folder_(std::move(folder)),
      path_(std::move(path)),
      roots_(std::move(roots)),
      jobs_(std::max(1, jobs)),
      niceness_(niceness),
      indexedFile_(std::move(indexedFile)),
      running_(true) {
  thread_ = std::thread([this] { Run(); });
}

BackgroundIndex::BackgroundIndex(std::string error) : error_(std::move(error)) {}

BackgroundIndex::~BackgroundIndex() {
  Stop();
  if (!thread_.joinable()) return;
  thread_.join();
  // A pass that ended while a search was reading left the file in WAL mode
  // (its close cannot leave it while a reader is at work); the requests are
  // over now, so a writer's close leaves the file whole without its log.
  std::error_code ec;
  if (!fs::exists(path_ + "-wal", ec)) return;
  std::string error;
  try {
    scsarchive::OpenIndexStore(path_, /*writable=*/true, &error).reset();
  } catch (const std::exception&) {
    // The log stays beside the file; the next pass folds it in.
  }
}

void BackgroundIndex::Changed() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable()) return;
    changed_ = true;
  }
  wake_.notify_one();
}

void BackgroundIndex::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_.store(true);
  }
  wake_.notify_one();
}

IndexState BackgroundIndex::state() const {
  IndexState s;
  std::lock_guard<std::mutex> lock(mutex_);
  s.filesDone = done_.load();
  s.filesTotal = total_.load();
  s.running = running_ || changed_;
  s.complete = complete_ && !s.running;
  s.error = error_;
  return s;
}

void BackgroundIndex::Run() {
  LowerThisThread(niceness_);
  std::string error;
  if (!MakeFolder(folder_, &error)) {
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = "the index cannot be kept: " + error;
    running_ = false;
    return;
  }
  while (!stop_.load()) {
    const bool ok = Pass();
    std::unique_lock<std::mutex> lock(mutex_);
    if (ok && !stop_.load()) {
      complete_ = true;
      error_.clear();
    }
    running_ = false;
    wake_.wait(lock, [this] { return changed_ || stop_.load(); });
    changed_ = false;
    running_ = !stop_.load();
  }
}

bool BackgroundIndex::Pass() {
  scsarchive::IndexSettings settings;
  std::vector<std::string> problems;  // serve warned of them when it listed the files
  scsarchive::ListInputs(roots_, &settings, &problems);
  settings.jobs = jobs_;
  settings.stop = &stop_;
  done_.store(0);
  total_.store(static_cast<int64_t>(settings.files.size()));
  settings.progress = [this](const scsarchive::IndexProgress& p) {
    done_.store(p.filesDone);
    total_.store(p.filesTotal);
    if (indexedFile_) indexedFile_(p.filesDone, p.filesTotal);
  };
  std::string error;
  try {
    // A connection for the pass alone: between passes the file is whole
    // without a log beside it.
    std::unique_ptr<scsarchive::IndexStore> store =
        scsarchive::OpenIndexStore(path_, /*writable=*/true, &error);
    if (!store) {
      std::lock_guard<std::mutex> lock(mutex_);
      error_ = "the index cannot be kept: " + error;
      return false;
    }
    const scsarchive::IndexReport report = scsarchive::IndexFiles(*store, settings);
    if (!report.stopped) done_.store(total_.load());
  } catch (const std::exception& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = "the index cannot be kept: " + std::string(e.what());
    return false;
  }
  return true;
}

}  // namespace scsserve
