// scsview split: a run cut into documents where the key on its pages
// changes, each written into a folder, with a list of what was written.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "viewer/app/commands.h"
#include "viewer/archive/split.h"
#include "viewer/job/output_file.h"

namespace scsview {

namespace {

// The part after the last slash: "in/run.scs" gives "run.scs", and a path ending in a slash gives
// an empty name.
std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder part in a form stat accepts: "list.csv" gives ".", "/list.csv" gives "/" and
// "out/list.csv" gives "out".
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Compares device and inode, so "out", "./out" and a symbolic link to it count as one folder. A
// path stat fails on makes the answer false.
bool SameDirectory(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// What a split has done, as a line of progress.
class SplitProgress {
 public:
  SplitProgress(const Invocation& inv, std::string name) : name_(std::move(name)), line_(inv) {}
  void Show(const char* stage, int64_t done, int64_t total) {
    // Asked before the text is built, so a call that shows nothing costs no string work.
    if (!line_.Due(done == total)) return;
    line_.Show("splitting " + name_ + ": " + stage + ", " + std::to_string(done) + " of " +
               std::to_string(total));
  }

 private:
  std::string name_;
  ProgressLine line_;
};

// Each step runs only when the one before it succeeded, so a list whose write failed is never
// committed. Whichever step failed, one message is given at the end.
bool WriteList(const std::string& path, const std::string& csv) {
  scsjob::OutputFile file;
  std::string reason;
  bool ok = file.Open(path, &reason);
  if (ok && !file.Write(csv.data(), csv.size())) {
    reason = file.writeError();
    ok = false;
  }
  if (ok) ok = file.Commit(&reason);
  if (!ok) Complain((path == "-" ? std::string("standard output") : path) + ": " + reason);
  return ok;
}

}  // namespace

// Key, name template and folder are checked before the input is opened, so a mistake in them ends
// the run early. The answer is kExitOk only when no document failed and the list, if asked for,
// was written.
int RunSplit(const Invocation& given) {
  scsarchive::KeyRule key;
  std::string error;
  if (!scsarchive::KeyRule::Parse(given.keyRule, &key, &error)) return UsageError(error);
  scsarchive::NameTemplate name;
  if (!given.nameTemplate.empty() &&
      !scsarchive::NameTemplate::Parse(given.nameTemplate, &name, &error))
    return UsageError(error);
  const std::string& dir = given.outputDir;
  {
    struct stat st;
    // errno is kept at once, before another call can change it; 0 means the path exists, which
    // leaves "not a directory" as the only complaint.
    const int e = stat(dir.c_str(), &st) == 0 ? 0 : errno;
    if (e != 0 || !S_ISDIR(st.st_mode)) {
      Complain(dir + ": " + (e == 0 ? "is not a directory" : e == ENOENT ? "no such directory"
                                                                          : std::strerror(e)));
      return kExitError;
    }
  }
  const std::string& input = given.inputs.front();
  std::shared_ptr<scsjob::FileSource> source = OpenInput(input);
  if (!source) return kExitError;
  const std::string shown = source->name();
  // Matched by device and inode, so a link to the input or another spelling of its path is caught
  // before anything is written. A list that does not exist yet fails stat and passes.
  if (!given.listPath.empty() && given.listPath != "-") {
    struct stat st;
    if (stat(given.listPath.c_str(), &st) == 0 && source->HasFile() &&
        source->SameFile(st.st_dev, st.st_ino)) {
      Complain(given.listPath + ": is the input; choose another file for --list");
      return kExitError;
    }
  }
  scsjob::CodePageGuess guess;
  const Invocation inv = ReadingOf(given, *source, &guess);
  if (inv.verbose) Complain(shown + ": code page " + guess.Describe());
  InputCheck check(inv, shown, source);

  scsarchive::SplitRequest r;
  r.input = source;
  r.settings = SettingsOf(inv);
  r.key = std::move(key);
  r.name = name;
  r.folder = dir;
  // Standard input has no file name to take a stem from.
  r.fileStem = input == "-" ? "stdin" : scsjob::WithoutExtension(BaseName(input));
  // The list written into the folder is no document's name.
  if (!inv.listPath.empty() && inv.listPath != "-" && SameDirectory(DirectoryOf(inv.listPath), dir))
    r.reserved.push_back(BaseName(inv.listPath));
  r.format = inv.format.value_or(scsjob::kDefaultFormat);
  r.engine = inv.engine;
  r.dpi = inv.dpi;
  r.pdf.creator = Creator();
  // Falls back to the input's own time rather than the clock, so that splitting the same file
  // again gives the same date.
  r.pdf.created = SourceDateEpoch(inv).value_or(source->modified());
  r.jobs = inv.jobs;
  // The callback holds this by reference, so it has to outlive the Split call below.
  SplitProgress progress(inv, shown);
  r.progress = [&progress](const char* stage, int64_t done, int64_t total) {
    progress.Show(stage, done, total);
  };

  // The pool's threads make pages and documents; this one waits for them.
  scsjob::WorkerPool pool(inv.jobs > 1 ? inv.jobs : 0);
  const scsarchive::SplitResult result = scsarchive::Split(r, &pool);
  check.Finish();
  for (const std::string& w : result.warnings) Warn(inv, w);
  // An error here ends the run, while a document's own error below is counted and the loop goes
  // on.
  if (!result.error.empty()) {
    Complain(result.error);
    return kExitError;
  }
  if (!result.anyKey) {
    // The rule was moved into the request, so it is described from there.
    Complain(shown + ": no page holds a key at " + r.key.Describe() + "; nothing written");
    return kExitNotFound;
  }
  size_t failed = 0;
  for (const scsarchive::SplitDocument& d : result.documents) {
    if (!d.error.empty()) {
      Complain(d.error);
      ++failed;
    } else if (inv.verbose) {
      const std::string pages = d.first == d.last ? "page " + std::to_string(d.first)
                                                  : "pages " + std::to_string(d.first) + "-" +
                                                        std::to_string(d.last);
      // dir is not empty here, as stat fails on an empty path, so back() is valid.
      Complain((dir.back() == '/' ? dir : dir + "/") + d.file + ": " + pages +
               (d.key.empty() ? std::string(", no key") : ", key " + d.key));
    }
  }
  if (inv.verbose)
    Complain(shown + ": " + std::to_string(result.documents.size() - failed) + " of " +
             std::to_string(result.documents.size()) + " documents written into " + dir);
  // Written even when some documents failed, and given all of them.
  if (!inv.listPath.empty() && !WriteList(inv.listPath, scsarchive::CsvOf(result.documents)))
    return kExitError;
  return failed > 0 ? kExitError : kExitOk;
}

}  // namespace scsview
