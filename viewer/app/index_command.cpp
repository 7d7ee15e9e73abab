// scsview index: the archive's index of the files named and the SCS files
// under the folders named, built or brought up to date.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>

#include "viewer/app/commands.h"
#include "viewer/archive/doc_key.h"
#include "viewer/archive/indexer.h"
#include "viewer/job/output_file.h"

namespace scsview {

namespace {

std::atomic<bool> stop_asked{false};
std::atomic<int> stop_signal{0};

}  // namespace

int RunIndex(const Invocation& inv) {
  scsarchive::KeyRule key;
  if (!inv.keyRule.empty()) {
    std::string why;
    if (!scsarchive::KeyRule::Parse(inv.keyRule, &key, &why)) return UsageError(why);
  }
  // Before any thread starts, as HandleInterrupts asks. An interrupt ends
  // the run once the file being written is committed: the index keeps
  // every file done, the next run goes on from there.
  scsjob::HandleInterrupts([](int signo) {
    stop_signal.store(signo);
    stop_asked.store(true);
  });

  scsarchive::IndexSettings settings;
  std::vector<std::string> problems;
  const bool allListed = scsarchive::ListInputs(inv.inputs, &settings, &problems);
  for (const std::string& p : problems) Warn(inv, p);
  std::string error;
  std::unique_ptr<scsarchive::IndexStore> store =
      scsarchive::OpenIndexStore(inv.db, /*writable=*/true, &error);
  if (!store) {
    Complain(error);
    return kExitError;
  }

  settings.codePage = inv.codePageGiven ? inv.reading.codePage : 0;
  settings.country = inv.reading.country.value_or(0);
  settings.textOrder = inv.reading.textOrder;
  settings.key = inv.keyRule.empty() ? nullptr : &key;
  settings.jobs = inv.jobs;
  settings.stop = &stop_asked;
  ProgressLine progress(inv);
  settings.progress = [&](const scsarchive::IndexProgress& p) {
    if (!progress.Due(p.filesDone == p.filesTotal)) return;
    progress.Show("indexing: file " + std::to_string(p.filesDone) + " of " +
                  std::to_string(p.filesTotal) + ", " + std::to_string(p.pages) + " pages");
  };

  scsarchive::IndexReport report;
  try {
    report = scsarchive::IndexFiles(*store, settings);
  } catch (const scsarchive::StoreError& e) {
    progress.Clear();
    Complain(std::string(e.what()) + " (the files indexed before are kept)");
    return kExitError;
  }
  progress.Clear();
  for (const std::string& p : report.problems) Complain(p);
  if (report.stopped) {
    Complain("index: interrupted; the " + std::to_string(report.indexed) +
             " files indexed are kept, run it again to go on");
    store.reset();
    return 128 + stop_signal.load();
  }
  if (inv.verbose || progress.on()) {
    std::string summary = "index: " + std::to_string(report.indexed) + " indexed (" +
                          std::to_string(report.pages) + " pages), " +
                          std::to_string(report.unchanged) + " unchanged, " +
                          std::to_string(report.removed) + " dropped";
    if (report.failed > 0) summary += ", " + std::to_string(report.failed) + " failed";
    std::fprintf(stderr, "%s\n", summary.c_str());
  }
  return report.failed > 0 || !allListed ? kExitError : kExitOk;
}

}  // namespace scsview
