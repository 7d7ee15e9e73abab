// scsview find: the lines that hold a text, page by page; of several files
// and folders, each file on the pool's threads and told in input order.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <future>
#include <new>
#include <system_error>

#include "viewer/app/commands.h"
#include "viewer/job/find.h"
#include "viewer/job/worker_pool.h"

namespace scsview {

namespace {

namespace fs = std::filesystem;

enum class Outcome { kFound, kNotFound, kError };

// The files to search: those named, and under each folder named the files
// that look like SCS as serve picks them (".scs" in any case, not hidden),
// sorted by their path; hidden folders and links to folders are not
// entered. What cannot be read is said, and counts as an error.
std::vector<std::string> FilesToSearch(const Invocation& inv, bool* failed) {
  std::vector<std::string> files;
  for (const std::string& input : inv.inputs) {
    std::error_code ec;
    if (input == "-" || !fs::is_directory(input, ec)) {
      files.push_back(input);  // opening it tells what is wrong with it
      continue;
    }
    std::vector<std::string> found;
    fs::recursive_directory_iterator it(input, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
      const fs::directory_entry& entry = *it;
      const std::string name = entry.path().filename().string();
      std::error_code e;
      if (!name.empty() && name[0] == '.') {
        if (entry.is_directory(e)) it.disable_recursion_pending();
        continue;
      }
      if (entry.is_symlink(e) && entry.is_directory(e)) {
        it.disable_recursion_pending();  // it could lead back up
        continue;
      }
      if (entry.is_regular_file(e) && scsjob::LooksLikeScsFile(name))
        found.push_back(entry.path().string());
    }
    if (ec) {
      Complain(input + ": " + ec.message());
      *failed = true;
    } else if (found.empty()) {
      Warn(inv, input + ": holds no .scs file");
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

// Searches one input. Alone, its lines are "page N: LINE" on standard
// output as they are found; among several, "FILE:N: LINE" into *out, and
// what stops one file's search (a code page that cannot write the text, no
// page asked for) is a warning rather than an error. stop, when set, ends
// the search early (-q has its answer).
Outcome FindIn(const Invocation& given, const std::string& input, std::string* out,
               const std::atomic<bool>* stop) {
  const bool many = out != nullptr;
  auto source = OpenInput(input);
  if (!source) return Outcome::kError;
  scsjob::CodePageGuess guess;
  const Invocation inv = ReadingOf(given, *source, &guess);
  if (inv.verbose) Complain(source->name() + ": code page " + guess.Describe());
  InputCheck check(inv, source->name(), source);
  const scsjob::SessionSettings settings = SettingsOf(inv);
  // The text must live as long as the filter may use it: as typed, and as
  // printed where the file stores right-to-left text so.
  std::vector<std::string> needles;
  const scsjob::Reading& reading = settings.reading;
  for (const std::string& form : scsjob::SearchForms(inv.text, reading.textOrder)) {
    const std::optional<std::string> needle =
        scsjob::EncodeSearchText(form, reading.codePage, reading.Country());
    if (!needle) {
      const std::string why =
          "'" + inv.text + "' cannot be written in code page " + std::to_string(reading.codePage);
      if (!many) {
        Complain(why);
        return Outcome::kError;
      }
      Warn(inv, source->name() + ": " + why + ": not searched");
      return Outcome::kNotFound;
    }
    needles.push_back(*needle);
  }
  // Every form is the same characters in another order: as long as the first.
  if (needles.front().size() > scsjob::LongestLineText()) {
    Warn(inv, (many ? source->name() + ": " : std::string()) + "the text takes " +
                  std::to_string(needles.front().size()) + " bytes in code page " +
                  std::to_string(reading.codePage) + ", more than a line can hold (" +
                  std::to_string(scsjob::LongestLineText()) + "): no line holds it");
    return Outcome::kNotFound;
  }
  scsjob::Session session;
  std::string reason;
  if (!session.Start(source, settings, &reason)) {
    Complain(source->name() + ": " + reason);
    return Outcome::kError;
  }
  const int32_t pages = session.Scan();
  std::vector<std::string> warnings;
  const std::vector<scsjob::PageRange> ranges = inv.pages.Within(pages, &warnings);
  for (const std::string& w : warnings) Warn(inv, source->name() + ": " + w);
  // As convert: pages asked for of which the file has none are no search.
  if (ranges.empty()) {
    const std::string why =
        source->name() + ": no page to search (it has " + std::to_string(pages) + ")";
    if (!many) {
      Complain(why);
      return Outcome::kError;
    }
    Warn(inv, why);
    return Outcome::kNotFound;
  }
  bool found = false;
  const std::string prefix = many ? source->name() + ":" : "page ";
  std::string line;
  scsjob::FindPages(session, pages, ranges, needles, inv.ignoreCase,
                    [&](int32_t page, const std::vector<std::string>& lines) {
                      found = true;
                      if (inv.quiet) return false;  // the exit status says it
                      const std::string head = prefix + std::to_string(page) + ": ";
                      if (inv.count) {
                        line = head + std::to_string(lines.size()) + "\n";
                        if (many) *out += line;
                        else std::fputs(line.c_str(), stdout);
                      } else {
                        for (const std::string& l : lines) {
                          if (many) {
                            *out += head;
                            *out += l;
                            *out += '\n';
                          } else {
                            std::printf("%s%s\n", head.c_str(), l.c_str());
                          }
                        }
                      }
                      return stop == nullptr || !stop->load();
                    });
  if (!many) std::fflush(stdout);
  return found ? Outcome::kFound : Outcome::kNotFound;
}

// Several files: each searched on the pool, its lines and messages held
// and told once those of the files before it are; only so many files
// ahead of the one being told, so that memory stays flat.
int FindInMany(const Invocation& inv, const std::vector<std::string>& files, bool failed) {
  struct Told {
    std::string out;
    std::string messages;
    Outcome outcome = Outcome::kError;
  };
  std::atomic<bool> stop{false};  // -q: one hit answers
  auto search = [&inv, &stop](const std::string& file) {
    Told told;
    if (stop.load()) {
      told.outcome = Outcome::kNotFound;
      return told;
    }
    HeldMessages holding(&told.messages);
    try {
      told.outcome = FindIn(inv, file, &told.out, inv.quiet ? &stop : nullptr);
    } catch (const std::bad_alloc&) {
      Complain(file + ": out of memory");
    } catch (const std::exception& e) {
      Complain(file + ": " + e.what());
    }
    if (inv.quiet && told.outcome == Outcome::kFound) stop.store(true);
    return told;
  };
  bool found = false;
  const auto tell = [&](Told told) {
    std::fputs(told.out.c_str(), stdout);
    std::fflush(stdout);
    std::fputs(told.messages.c_str(), stderr);
    found = found || told.outcome == Outcome::kFound;
    failed = failed || told.outcome == Outcome::kError;
  };
  scsjob::WorkerPool pool(inv.jobs > 1 ? std::min<int>(inv.jobs, static_cast<int>(files.size())) : 0);
  if (pool.threads() == 0) {
    for (const std::string& file : files) tell(search(file));
  } else {
    const size_t ahead = static_cast<size_t>(2 * pool.threads());
    std::deque<std::future<Told>> pending;
    scsjob::TaskGroup tasks(&pool);  // last: its tasks end before what they use goes
    size_t next = 0;
    while (next < files.size() || !pending.empty()) {
      while (next < files.size() && pending.size() < ahead) {
        const std::string& file = files[next++];
        pending.push_back(tasks.Submit([&search, &file] { return search(file); }));
      }
      tell(pending.front().get());
      pending.pop_front();
    }
  }
  // As grep: an input that could not be searched makes it 2, unless -q
  // found what it was asked.
  if (found && (inv.quiet || !failed)) return kExitOk;
  return failed ? kExitError : kExitNotFound;
}

}  // namespace

int RunFind(const Invocation& inv) {
  std::error_code ec;
  // One file: as it always was, its lines told as they are found.
  if (inv.inputs.size() == 1 && (inv.inputs.front() == "-" || !fs::is_directory(inv.inputs.front(), ec))) {
    switch (FindIn(inv, inv.inputs.front(), nullptr, nullptr)) {
      case Outcome::kFound:
        return kExitOk;
      case Outcome::kNotFound:
        return kExitNotFound;
      case Outcome::kError:
        return kExitError;
    }
  }
  bool failed = false;
  const std::vector<std::string> files = FilesToSearch(inv, &failed);
  if (files.empty()) return failed ? kExitError : kExitNotFound;
  return FindInMany(inv, files, failed);
}

}  // namespace scsview
