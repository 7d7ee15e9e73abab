// An index run: the files given, those new or changed since the index
// recorded them converted to page text on a pool of workers, written to
// the store by the caller's thread alone, one file a transaction; records
// of files that are gone dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "viewer/archive/doc_key.h"
#include "viewer/archive/index_store.h"
#include "viewer/docbuilder/page_model.h"

namespace scsarchive {

struct IndexProgress {
  int64_t filesDone = 0;  // looked at: indexed, unchanged or failed
  int64_t filesTotal = 0;
  int64_t pages = 0;  // pages indexed so far
};

struct IndexSettings {
  // The files to index, as listed from what was named.
  std::vector<std::string> files;
  // What was named and listed whole: a record under one of these (a
  // folder) or equal to one (a file) whose file is no longer listed is
  // dropped.
  std::vector<std::string> roots;
  int32_t codePage = 0;  // 0: each file's own (named by it, else detected)
  int32_t country = 0;   // 0: the one its code page implies, else the default
  rdx::TextOrder textOrder = rdx::TextOrder::kVisual;
  // The rule of the documents' keys, recorded with their pages so that a
  // search can answer by document: a page without a key has the key of the
  // page before it in its file (as split cuts the run). Null: none.
  const KeyRule* key = nullptr;
  int jobs = 1;  // files converted at once
  // Told on the caller's thread after each file read, and once before the
  // first when some were found unchanged (or unreadable) and others are to
  // be read.
  std::function<void(const IndexProgress&)> progress;
  // Set (by a signal, or a server stopping) to end the run after the file
  // being written: what is written stays, the rest waits for the next run;
  // conversions under way end where they are.
  const std::atomic<bool>* stop = nullptr;
};

struct IndexReport {
  int64_t indexed = 0;    // new or changed, written
  int64_t unchanged = 0;  // as recorded, not read
  int64_t removed = 0;    // records dropped
  int64_t failed = 0;     // could not be read or converted; their records kept
  int64_t pages = 0;      // pages written
  std::vector<std::string> problems;  // "FILE: REASON", one a failed file
  bool stopped = false;               // by settings.stop, before the end
};

// A path as the index records it: absolute, without "." and "..".
std::string RecordedPath(const std::string& path);

// The files of what was named, into settings->files, as serve lists them
// (a file named whatever its name; under a folder the regular files named
// *.scs in any case, hidden ones and links to folders left out, a link to
// a file outside the folder left out), sorted, with no cap on their
// number. Only what was listed whole goes into settings->roots: a folder
// that cannot be read to its end drops nothing of what it held. What
// cannot be read goes into problems ("DIR: REASON"); false when something
// named could not be read (a named file that is gone still drops its record).
bool ListInputs(const std::vector<std::string>& named, IndexSettings* settings,
                std::vector<std::string>* problems);

// Throws StoreError when the store fails; what was written before stays.
// Flushes the store at the end.
IndexReport IndexFiles(IndexStore& store, const IndexSettings& settings);

// The pages of text conversion output (pages separated by form feeds).
std::vector<PageRow> PagesOfText(std::string_view text, int64_t pages);

}  // namespace scsarchive
