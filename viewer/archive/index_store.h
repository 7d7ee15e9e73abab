// The archive's index: one row per page of every file indexed, searchable
// by words, phrases, prefixes and exact substrings. One interface, two
// stores: SQLite (a file, the default) and PostgreSQL (a server shared by
// many machines). Everything above this header speaks only to it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace scsarchive {

// A file as the index knows it; a file whose size, modification time or
// inode differ from its record is indexed again.
struct FileRecord {
  int64_t id = 0;  // the store's own; 0 before it is stored
  std::string path;  // as given to the index run, made absolute
  int64_t size = 0;
  int64_t mtimeNs = 0;
  uint64_t inode = 0;
  int32_t codePage = 37;  // as the file was read
  int32_t pages = 0;
};

struct PageRow {
  int32_t page = 0;   // 1-based
  std::string text;   // UTF-8, lines separated by '\n'
  std::string key;    // the document key found on the page; empty: none
  // The text as the SQLite store gives it to its full-text index
  // (IndexedText), made by the worker that made the page so that the one
  // thread writing the index does not; empty: the store makes it. It views
  // storage its maker keeps while the row is put (a file's pages' in one).
  std::string_view indexed = {};
};

// A parsed query. Terms are combined by the operator of their group; a
// query is an OR of AND-groups, each term possibly negated.
struct QueryTerm {
  enum class Kind {
    kWord,       // a whole word (case folded)
    kPrefix,     // a word's start: "inv*"
    kPhrase,     // words in a row: "net amount"
    kSubstring,  // exact characters anywhere: codes like INV-2024-0042, 4711, CJK
  };
  Kind kind = Kind::kWord;
  std::string text;  // UTF-8, as typed (without quotes or '*')
  bool negated = false;
};
struct QueryGroup {  // all of these
  std::vector<QueryTerm> terms;
};
struct Query {  // any of these
  std::vector<QueryGroup> groups;
};

struct Hit {
  std::string path;
  int32_t page = 0;
  std::string line;  // the first line of the page that holds a term
  std::string key;   // the page's document key, when recorded
  double rank = 0;   // smaller is better
};

class IndexStore {
 public:
  virtual ~IndexStore() = default;

  // The files recorded, by path.
  virtual std::vector<FileRecord> Files() = 0;
  // Replaces whatever the index holds for file.path by these pages, in one
  // transaction: a run interrupted part way leaves the old rows or the new,
  // never a mix. Answers the file's id.
  virtual int64_t PutFile(const FileRecord& file, std::span<const PageRow> pages) = 0;
  virtual void RemoveFile(const std::string& path) = 0;
  // Makes every file put or removed so far lasting, for a store that
  // commits several in one transaction (each still whole or not at all);
  // also done when the store goes, where a failure cannot be told.
  virtual void Flush() {}
  // Merges the store's full-text index by about `work` pages' worth (a
  // page of text indexed is about one), each step lasting, so that a run
  // that wrote much leaves it as quick to search as before; false when
  // nothing is left to merge. Stores that merge as they write answer false.
  virtual bool Merge(int64_t work) {
    (void)work;
    return false;
  }

  // Hits best first; offset and limit page through them.
  virtual std::vector<Hit> Search(const Query& query, int32_t limit, int32_t offset) = 0;
};

// Opens (creating when writable) the store that `where` names: a path for
// SQLite, a "postgresql://" or "postgres://" URL for PostgreSQL. Null with
// *error set when it cannot: "NAME: REASON".
std::unique_ptr<IndexStore> OpenIndexStore(const std::string& where, bool writable,
                                           std::string* error);

// Errors of a store at work (a locked or corrupt database, a lost server)
// are thrown as this, with the message to show.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace scsarchive
