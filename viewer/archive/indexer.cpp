#include "viewer/archive/indexer.h"

#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <future>
#include <unordered_map>
#include <unordered_set>

#include "viewer/archive/page_text.h"
#include "viewer/docbuilder/codepages.h"
#include "viewer/job/convert.h"
#include "viewer/job/detect_codepage.h"
#include "viewer/job/worker_pool.h"

namespace scsarchive {

namespace {

// Pages of the index merged between looks at settings.stop.
constexpr int64_t kMergeStep = 2000;

struct Stamp {
  bool ok = false;
  int64_t size = 0;
  int64_t mtimeNs = 0;
  uint64_t inode = 0;
};

Stamp StampOf(const std::string& path) {
  struct stat st {};
  Stamp s;
  if (::stat(path.c_str(), &st) != 0) return s;
  s.ok = true;
  s.size = static_cast<int64_t>(st.st_size);
  s.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.inode = static_cast<uint64_t>(st.st_ino);
  return s;
}

struct Converted {
  FileRecord file;
  std::vector<PageRow> pages;
  // What the rows' indexed texts view: a vector keeps its storage when it
  // is moved, as a string of a few bytes would not.
  std::vector<char> indexed;
  std::string problem;  // empty: converted
};

Converted ConvertFile(const FileRecord& stamp, const IndexSettings& settings) {
  Converted out;
  out.file = stamp;
  std::string reason;
  // Listed as a regular file; a FIFO in its place would wait for a writer.
  std::shared_ptr<scsjob::FileSource> source =
      scsjob::FileSource::OpenRegular(stamp.path, &reason);
  if (!source) {
    out.problem = stamp.path + ": " + reason;
    return out;
  }
  scsjob::ConvertRequest request;
  request.input = source;
  scsjob::Reading& reading = request.settings.reading;
  reading.codePage =
      settings.codePage != 0 ? settings.codePage : scsjob::DetectCodePage(*source).codePage;
  if (settings.country != 0) reading.country = settings.country;
  reading.textOrder = settings.textOrder;
  request.format = scsjob::Format::kText;
  request.output = stamp.path;
  std::string text;
  // A run stopped writes no file still converting: its conversion ends
  // there rather than when the file does (a large one takes seconds).
  request.sink = [&text, &settings](const char* data, size_t n) {
    text.append(data, n);
    return settings.stop == nullptr || !settings.stop->load(std::memory_order_relaxed);
  };
  request.jobs = 1;  // the files are what runs side by side
  const scsjob::ConvertResult result = scsjob::Convert(request, nullptr);
  if (!result.ok) {
    out.problem = result.error;
    return out;
  }
  out.file.codePage = reading.codePage;
  out.pages = PagesOfText(text, result.pages);
  out.file.pages = static_cast<int32_t>(out.pages.size());
  // The text each page is indexed by, made here on the worker, in one
  // buffer for the file: the writer's thread is the index run's limit.
  std::vector<size_t> ends;
  ends.reserve(out.pages.size());
  std::string one;
  for (const PageRow& row : out.pages) {
    IndexedText(row.text, &one);
    out.indexed.insert(out.indexed.end(), one.begin(), one.end());
    ends.push_back(out.indexed.size());
  }
  for (size_t k = 0, start = 0; k < out.pages.size(); start = ends[k++])
    out.pages[k].indexed = std::string_view(out.indexed.data() + start, ends[k] - start);
  if (settings.key != nullptr) {
    KeyRule rule = *settings.key;  // its match state, this thread's own
    std::string key;
    for (PageRow& row : out.pages) {
      std::string found = rule.KeyOf(row.text);
      if (!found.empty()) key = std::move(found);
      row.key = key;
    }
  }
  return out;
}

bool IsUnder(const std::string& path, const std::string& root) {
  if (path == root) return true;
  if (root == "/") return path.size() > 1 && path[0] == '/';
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
         path[root.size()] == '/';
}

// The .scs files under dir, added to *files; false when the folder could
// not be read to its end.
bool ListUnder(const std::string& dir, std::vector<std::string>* files,
               std::vector<std::string>* problems) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::string root = fs::canonical(dir, ec).string();
  if (ec) {
    problems->push_back(dir + ": " + ec.message());
    return false;
  }
  fs::recursive_directory_iterator it(dir, ec);
  if (ec) {
    problems->push_back(dir + ": " + ec.message());
    return false;
  }
  std::vector<std::string> found;
  bool whole = true;
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) {
      problems->push_back(dir + ": " + ec.message());
      whole = false;
      break;
    }
    const fs::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    if (!name.empty() && name[0] == '.') {
      if (entry.is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    if (entry.is_symlink(ec) && entry.is_directory(ec)) {
      it.disable_recursion_pending();
      continue;
    }
    if (!entry.is_regular_file(ec) || !scsjob::LooksLikeScsFile(name)) continue;
    if (entry.is_symlink(ec)) {
      const std::string real = fs::canonical(entry.path(), ec).string();
      if (ec || real.compare(0, root.size() + 1, root + "/") != 0) {
        problems->push_back(entry.path().string() + ": left out: a link to a file outside " + dir);
        continue;
      }
    }
    found.push_back(entry.path().string());
  }
  std::sort(found.begin(), found.end());
  files->insert(files->end(), found.begin(), found.end());
  return whole;
}

}  // namespace

bool ListInputs(const std::vector<std::string>& named, IndexSettings* settings,
                std::vector<std::string>* problems) {
  bool all = true;
  for (const std::string& path : named) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      const int error = errno;
      problems->push_back(path + ": " + std::strerror(error));
      all = false;
      // A file named that is gone is dropped; a folder gone may be a disk
      // not there now, and drops nothing.
      if (error == ENOENT && scsjob::LooksLikeScsFile(std::filesystem::path(path).filename().string()))
        settings->roots.push_back(path);
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      const size_t before = settings->files.size();
      if (ListUnder(path, &settings->files, problems)) settings->roots.push_back(path);
      else all = false;
      if (settings->files.size() == before) problems->push_back(path + ": holds no .scs file");
    } else if (!S_ISREG(st.st_mode)) {
      // A FIFO would wait for a writer, a device be read without end, and
      // neither could be read again from the index: left out, as serve
      // leaves them.
      problems->push_back(path + ": not a regular file");
      all = false;
    } else {
      settings->files.push_back(path);
      settings->roots.push_back(path);
    }
  }
  return all;
}

std::string RecordedPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  if (ec) p = path;
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::vector<PageRow> PagesOfText(std::string_view text, int64_t pages) {
  std::vector<PageRow> rows;
  if (pages <= 0) return rows;
  rows.reserve(static_cast<size_t>(pages));
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\f', start);
    PageRow row;
    row.page = static_cast<int32_t>(rows.size() + 1);
    row.text = std::string(text.substr(start, end == std::string_view::npos ? end : end - start));
    rows.push_back(std::move(row));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return rows;
}

IndexReport IndexFiles(IndexStore& store, const IndexSettings& settings) {
  IndexReport report;
  std::unordered_map<std::string, FileRecord> recorded;
  for (FileRecord& f : store.Files()) recorded.emplace(f.path, std::move(f));

  std::vector<std::string> roots;
  for (const std::string& r : settings.roots) roots.push_back(RecordedPath(r));

  // What to read: files new, or changed in size, time or inode (or read in
  // another code page than the one given now).
  std::vector<FileRecord> todo;
  std::unordered_set<std::string> listed;
  for (const std::string& given : settings.files) {
    FileRecord f;
    f.path = RecordedPath(given);
    if (!listed.insert(f.path).second) continue;
    const Stamp s = StampOf(f.path);
    if (!s.ok) {
      ++report.failed;
      report.problems.push_back(f.path + ": cannot be read");
      continue;
    }
    f.size = s.size;
    f.mtimeNs = s.mtimeNs;
    f.inode = s.inode;
    const auto known = recorded.find(f.path);
    if (known != recorded.end() && known->second.size == f.size &&
        known->second.mtimeNs == f.mtimeNs && known->second.inode == f.inode &&
        (settings.codePage == 0 || settings.codePage == known->second.codePage)) {
      ++report.unchanged;
      continue;
    }
    todo.push_back(std::move(f));
  }

  IndexProgress progress;
  progress.filesTotal = static_cast<int64_t>(listed.size());
  progress.filesDone = report.unchanged + report.failed;
  const auto stopped = [&] { return settings.stop != nullptr && settings.stop->load(); };
  // Those as recorded count from the start: a run over a large archive
  // with a few files new shows that it is nearly through.
  if (settings.progress && !todo.empty() && progress.filesDone > 0) settings.progress(progress);

  // Records of files gone: those under what was named and listed whole
  // that are no longer listed. Others are kept, whatever their state: an
  // archive whose disk is not there now is no archive deleted.
  for (const auto& [path, record] : recorded) {
    if (stopped()) break;
    if (listed.count(path) != 0) continue;
    bool gone = false;
    for (const std::string& root : roots)
      if (IsUnder(path, root)) gone = true;
    if (gone) {
      store.RemoveFile(path);
      ++report.removed;
    }
  }

  {
    scsjob::WorkerPool pool(std::max(1, settings.jobs));
    // Declared after what its tasks use: it goes first, waiting for them.
    scsjob::TaskGroup tasks(&pool);
    // A few files ahead of the writer, so that memory stays that of a few
    // files however many there are.
    const size_t ahead = static_cast<size_t>(std::max(1, settings.jobs)) * 2;
    std::deque<std::future<Converted>> running;
    size_t next = 0;
    while (!stopped() && (next < todo.size() || !running.empty())) {
      while (next < todo.size() && running.size() < ahead) {
        const FileRecord* f = &todo[next++];
        running.push_back(tasks.Submit([f, &settings] { return ConvertFile(*f, settings); }));
      }
      Converted c = running.front().get();
      running.pop_front();
      if (!c.problem.empty() && stopped()) break;  // cut short by the stop: the next run reads it
      if (!c.problem.empty()) {
        ++report.failed;
        report.problems.push_back(std::move(c.problem));
      } else {
        store.PutFile(c.file, c.pages);
        ++report.indexed;
        report.pages += static_cast<int64_t>(c.pages.size());
        progress.pages = report.pages;
      }
      ++progress.filesDone;
      if (settings.progress) settings.progress(progress);
    }
  }
  store.Flush();
  // A batch a segment leaves more segments than FTS5 merged as it went
  // (20 against 13 for 78,000 pages), and a code or CJK query looks in
  // each: merged by work of a quarter of the pages the run wrote (8 left,
  // in a twentieth of the build's time; as many as it wrote, 3 in a
  // sixth), a step at a time, so that a stop still ends the run at once
  // and a small update costs little.
  for (int64_t budget = report.pages / 4; budget > 0 && !stopped(); budget -= kMergeStep)
    if (!store.Merge(std::min(budget, kMergeStep))) break;
  report.stopped = stopped();
  return report;
}

}  // namespace scsarchive
