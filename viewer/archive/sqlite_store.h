// The archive's index in one SQLite file, the default store: a table of
// files, one row per page with its text, and an FTS5 index of the pages.
//
// Tokenizer: FTS5's unicode61 (diacritics removed, letter case folded),
// with the text of spaceless scripts (Han, kana, Hangul) given to it a
// character a token and full-width digits and Latin letters as ASCII
// (IndexedText): ＩＮＶ－００４２ and INV-0042 are one code to it. unicode61 splits at dashes and other
// signs, so that each part of INV-2024-0042 is a word of its own and
// "2024" finds it; the whole code is searched as the phrase of its parts,
// its last part a prefix, and confirmed as exact characters on the page's
// own text. A trigram index would find any substring too, but takes
// several times the text's size and time to build; codes are printed
// between blanks or signs, so the phrase finds them and the check makes it
// exact.
//
// A writer works in WAL mode: readers (search, serve) open the file
// read-only and never wait for it, and a writer killed part way leaves the
// last committed state. Files are committed in batches (up to 5,000 pages
// or two seconds), each file's rows in a savepoint of its own and the
// batch's full-text writes at its end: every file whole or not at all, and
// a run killed, or a batch that fails, loses no more than the batch under
// way. The writer leaves the file in rollback mode, whole in itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "viewer/archive/index_store.h"

namespace scsarchive {

struct SqliteOptions {
  // How long a statement waits for another process's write lock before it
  // fails as "locked".
  int busyMilliseconds = 2000;
  // The most pages a query's hits are ranked among (BM25). Ranking costs
  // some 2 us a page found: a query whose words (counted wherever they
  // stand, which costs a tenth of that) are on more pages lists its hits
  // in the order they were indexed, unranked.
  int64_t rankedMatches = 20000;
  // Told after each page row is written, inside the file's transaction:
  // the tests end the process there to show that nothing half done stays.
  std::function<void(int32_t page)> afterPageRow;
};

std::unique_ptr<IndexStore> OpenSqliteStore(const std::string& path, bool writable,
                                            std::string* error, const SqliteOptions& options = {});

}  // namespace scsarchive
