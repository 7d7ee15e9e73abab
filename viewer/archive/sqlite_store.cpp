#include "viewer/archive/sqlite_store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <unordered_set>
#include <utility>

#include "viewer/archive/page_text.h"

namespace scsarchive {

namespace {

// Tells our index from any other SQLite file ("SCSV").
constexpr int32_t kApplicationId = 0x53435356;
// 1: full-width digits and letters indexed as printed; 2: as ASCII
// (Spelling::kNarrow). A writer brings a schema 1 index to 2 when it opens
// it; a reader answers a schema 1 index in its own spelling.
constexpr int32_t kSchemaVersion = 2;

constexpr const char* kSchema =
    "CREATE TABLE files("
    "  id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, size INTEGER NOT NULL,"
    "  mtime_ns INTEGER NOT NULL, inode INTEGER NOT NULL, code_page INTEGER NOT NULL,"
    "  pages INTEGER NOT NULL);"
    "CREATE TABLE pages("
    "  id INTEGER PRIMARY KEY, file_id INTEGER NOT NULL, page INTEGER NOT NULL,"
    "  key TEXT NOT NULL, text TEXT NOT NULL);"
    "CREATE INDEX pages_of_file ON pages(file_id, page);"
    // Contentless: the text is in pages once; a row is taken out of the
    // index by giving its indexed text again. The index of three-letter
    // prefixes spares a prefix query the lists of every word it expands to
    // (p99 from some 450 ms to a few on a million pages) for a quarter of
    // the build's speed; an index made without it answers the same.
    "CREATE VIRTUAL TABLE page_words USING fts5(body, content='', prefix='3',"
    "  tokenize=\"unicode61 remove_diacritics 2\");";

// FTS5 keeps the terms of the rows written in memory up to this many bytes
// (1 MB unless told) before it writes them out as a segment: a batch of
// 5,000 pages of 5 KB is a segment or two instead of many to merge, a
// third less of the writer's time. 16 and 64 MB build alike; more only
// takes memory. Kept in the index, for every writer.
constexpr const char* kFtsSettings =
    "INSERT INTO page_words(page_words, rank) VALUES('hashsize', 33554432);";

// A prepared statement, finalized when it goes.
class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept {
    std::swap(stmt_, other.stmt_);
    return *this;
  }
  sqlite3_stmt* get() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Terms of a query as FTS5 writes them: a string in double quotes, its
// quotes doubled; the table's tokenizer splits it as it split the pages.
std::string Quoted(std::string_view text, Spelling spelling) {
  std::string spaced;
  IndexedText(text, &spaced, spelling);
  std::string out = "\"";
  for (const char c : spaced) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string FtsTerm(const QueryTerm& term, Spelling spelling) {
  switch (term.kind) {
    case QueryTerm::Kind::kWord:
    case QueryTerm::Kind::kPhrase:
      return Quoted(term.text, spelling);
    case QueryTerm::Kind::kPrefix:
    case QueryTerm::Kind::kSubstring:
      return Quoted(term.text, spelling) + "*";
  }
  return Quoted(term.text, spelling);
}

// A term as words wherever they stand on the page: a phrase (or a code's
// parts) as all its words, the last a prefix where the term has one.
std::string LooseFtsTerm(const QueryTerm& term, Spelling spelling) {
  if (term.kind != QueryTerm::Kind::kPhrase && term.kind != QueryTerm::Kind::kSubstring)
    return FtsTerm(term, spelling);
  std::string spaced;
  IndexedText(term.text, &spaced, spelling);
  std::vector<std::string> words;
  std::string word;
  for (const char c : spaced + " ") {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || std::isalnum(u) != 0) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (words.size() < 2) return FtsTerm(term, spelling);
  std::string out = "(";
  for (size_t k = 0; k < words.size(); ++k) {
    if (k > 0) out += " AND ";
    out += "\"" + words[k] + "\"";
    if (k + 1 == words.size() && term.kind == QueryTerm::Kind::kSubstring) out += "*";
  }
  return out + ")";
}

// The needle a term's line is looked for by, folded: a phrase by its first
// word, since the page may set its words apart by several blanks.
std::string LineNeedle(const QueryTerm& term) {
  std::string text = term.text;
  if (term.kind == QueryTerm::Kind::kPhrase) {
    const size_t start = text.find_first_not_of(" \t");
    const size_t end = text.find_first_of(" \t", start);
    text = start == std::string::npos ? "" : text.substr(start, end - start);
  }
  std::string folded;
  FoldedText(text, &folded);
  return folded;
}

struct Candidate {
  int64_t rowId;
  Hit hit;
};

class SqliteStore final : public IndexStore {
 public:
  SqliteStore(sqlite3* db, std::string name, bool writable, SqliteOptions options)
      : db_(db), name_(std::move(name)), writable_(writable), options_(std::move(options)) {}
  ~SqliteStore() override {
    try {
      Flush();
    } catch (const StoreError&) {
      // Nothing to tell it to: what the batch held waits for the next run.
    }
    statements_.clear();
    // The writer leaves the file in rollback mode, the log folded into it:
    // the file alone is the index, to copy, and to read where the folder
    // is read-only (a reader of a file in WAL mode needs its -shm beside
    // it). A reader still at work keeps it in WAL mode until the next.
    if (writable_) sqlite3_exec(db_, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
  }

  // Checks (and, writable, makes) the schema; false with *error set.
  bool Prepare(std::string* error);
  // Schema 1 to 2: the pages whose full-width forms schema 2 indexes as
  // ASCII given to FTS5 again, in one transaction.
  void Respell();

  std::vector<FileRecord> Files() override;
  int64_t PutFile(const FileRecord& file, std::span<const PageRow> pages) override;
  void RemoveFile(const std::string& path) override;
  void Flush() override;
  bool Merge(int64_t work) override;
  std::vector<Hit> Search(const Query& query, int32_t limit, int32_t offset) override;

 private:
  enum Id { kFileByPath, kInsertFile, kUpdateFile, kPagesOfFile, kInsertPage, kIndexPage,
            kUnindexPage, kDeletePages, kDeleteFile, kAllFiles, kStatements };

  // The reason SQLite gives, said for a user.
  std::string Reason(int code) const;
  [[noreturn]] void Fail(int code) const { throw StoreError(name_ + ": " + Reason(code)); }
  void Check(int code) const {
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) Fail(code);
  }
  void Exec(const char* sql) { Check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr)); }
  sqlite3_stmt* Get(Id id);
  void DropPages(int64_t fileId);
  // Within a transaction, rolled back when fn throws.
  template <typename F>
  auto InTransaction(F&& fn) -> decltype(fn());
  void SearchGroup(const QueryGroup& group, size_t wanted, std::vector<Candidate>* out);
  // Commits the batch once it is large or old enough.
  void MaybeCommit();
  // A page to go into (or out of) the FTS5 index when the batch ends.
  void Defer(int64_t rowId, std::string_view indexed, bool remove);
  // The FTS5 writes deferred, made.
  void WriteDeferred();
  // Rolls the batch back, deferred writes and all.
  void AbandonBatch();
  // The pages an FTS5 expression finds, counted up to one more than
  // options_.rankedMatches.
  int64_t Matches(const std::string& match);

  // Files are put in batches, each file within a savepoint of its own:
  // FTS5 writes a segment of its index a transaction, and one a file of a
  // few pages would leave it merging segments most of its time. A batch
  // ends at this many pages or after this long, whichever comes first; its
  // FTS5 terms (kFtsSettings) stay in memory until it ends.
  static constexpr int64_t kBatchPages = 5000;
  static constexpr std::chrono::milliseconds kBatchTime{2000};
  bool inBatch_ = false;
  int64_t batchPages_ = 0;
  // FTS5 writes its pending terms out as a segment of their own at every
  // savepoint once it is part of the transaction: a file a savepoint made
  // a segment of some 50 pages, and the build merged segments most of its
  // time. So the files' own rows are written in their savepoints, and the
  // batch's FTS5 writes wait, in order, for its end, where they go in at
  // once, a segment a batch. Their texts are in one buffer.
  struct DeferredWrite {
    int64_t rowId;
    size_t start, size;  // in deferredText_
    bool remove;
  };
  std::vector<DeferredWrite> deferred_;
  std::string deferredText_;
  std::chrono::steady_clock::time_point batchStart_;

  sqlite3* db_;
  std::string name_;
  bool writable_;
  SqliteOptions options_;
  std::vector<Statement> statements_;
  std::string indexed_;  // scratch: a page's indexed text
  // How the index's pages were given to FTS5, and so how its queries are.
  Spelling spelling_ = Spelling::kNarrow;
};

std::string SqliteStore::Reason(int code) const {
  const std::string detail = sqlite3_errmsg(db_);
  switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "the index is locked by another process (another index run?); try again when it "
             "is done";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return "the index is damaged or no index (" + detail +
             "); nothing was changed: index into a new file";
    case SQLITE_FULL:
      return "the disk is full";
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
      return "cannot write the index (" + detail + ")";
    default:
      return detail;
  }
}

sqlite3_stmt* SqliteStore::Get(Id id) {
  static constexpr const char* kSql[kStatements] = {
      "SELECT id FROM files WHERE path = ?1",
      "INSERT INTO files(path, size, mtime_ns, inode, code_page, pages) "
      "VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
      "UPDATE files SET size = ?2, mtime_ns = ?3, inode = ?4, code_page = ?5, pages = ?6 "
      "WHERE id = ?1",
      "SELECT id, text FROM pages WHERE file_id = ?1",
      "INSERT INTO pages(file_id, page, key, text) VALUES(?1, ?2, ?3, ?4)",
      "INSERT INTO page_words(rowid, body) VALUES(?1, ?2)",
      "INSERT INTO page_words(page_words, rowid, body) VALUES('delete', ?1, ?2)",
      "DELETE FROM pages WHERE file_id = ?1",
      "DELETE FROM files WHERE id = ?1",
      "SELECT id, path, size, mtime_ns, inode, code_page, pages FROM files ORDER BY path",
  };
  if (statements_.empty()) statements_.resize(kStatements);
  Statement& s = statements_[id];
  if (!s) {
    s = Statement(db_, kSql[id]);
    if (!s) Fail(sqlite3_errcode(db_));
  }
  sqlite3_reset(s.get());
  sqlite3_clear_bindings(s.get());
  return s.get();
}

bool SqliteStore::Prepare(std::string* error) {
  try {
    sqlite3_busy_timeout(db_, options_.busyMilliseconds);
    int32_t app = 0, version = 0, tables = 0;
    {
      Statement s(db_, "PRAGMA application_id");
      if (!s) Fail(sqlite3_errcode(db_));
      const int rc = sqlite3_step(s.get());
      Check(rc);
      app = sqlite3_column_int(s.get(), 0);
    }
    {
      Statement s(db_, "PRAGMA user_version");
      if (!s) Fail(sqlite3_errcode(db_));
      Check(sqlite3_step(s.get()));
      version = sqlite3_column_int(s.get(), 0);
    }
    {
      Statement s(db_, "SELECT count(*) FROM sqlite_master");
      if (!s) Fail(sqlite3_errcode(db_));
      Check(sqlite3_step(s.get()));
      tables = sqlite3_column_int(s.get(), 0);
    }
    if (tables > 0 && app != kApplicationId) {
      *error = name_ + ": a database, but not an index of scsview; nothing was changed";
      return false;
    }
    if (version > kSchemaVersion) {
      *error = name_ + ": an index made by a newer scsview (schema " + std::to_string(version) +
               ")";
      return false;
    }
    if (tables > 0) {
      // A first look at every table, before anything is written: a file
      // damaged past its first page is told so and left as it is.
      for (const char* probe : {"SELECT id, path FROM files LIMIT 1",
                                "SELECT id, text FROM pages ORDER BY id DESC LIMIT 1",
                                "SELECT rowid FROM page_words('x') LIMIT 1"}) {
        Statement s(db_, probe);
        if (!s) Fail(sqlite3_errcode(db_));
        Check(sqlite3_step(s.get()));
      }
    }
    if (tables == 0) {
      if (!writable_) {
        *error = name_ + ": an empty index (nothing was indexed into it yet)";
        return false;
      }
      // Pages of text are a few kilobytes: on pages of 16 KB they mostly fit
      // one B-tree page instead of a chain of overflow pages.
      Exec("PRAGMA page_size=16384");
      Exec("PRAGMA journal_mode=WAL");
      Exec("BEGIN IMMEDIATE");
      try {
        Exec(kSchema);
        Exec(kFtsSettings);
        Exec(("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
        Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
        Exec("COMMIT");
      } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
      }
    }
    if (tables > 0 && version < kSchemaVersion) spelling_ = Spelling::kAsTyped;
    if (writable_) {
      Exec("PRAGMA journal_mode=WAL");
      // In WAL mode a commit is durable against a crash of the process at
      // once and against one of the machine at the next checkpoint: what a
      // run that can be run again needs.
      Exec("PRAGMA synchronous=NORMAL");
      // The index's pages a batch touches stay in memory while it lasts.
      Exec("PRAGMA cache_size=-65536");
      // A checkpoint syncs the file: once every 64 MB of log, not every 4.
      Exec("PRAGMA wal_autocheckpoint=4096");
      if (spelling_ != Spelling::kNarrow) Respell();
    }
    return true;
  } catch (const StoreError& e) {
    *error = e.what();
    return false;
  }
}

void SqliteStore::Respell() {
  Exec("BEGIN IMMEDIATE");
  try {
    Statement rows(db_, "SELECT id, text FROM pages");
    if (!rows) Fail(sqlite3_errcode(db_));
    std::string before;
    int rc;
    while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
      const std::string_view text(reinterpret_cast<const char*>(sqlite3_column_text(rows.get(), 1)),
                                  static_cast<size_t>(sqlite3_column_bytes(rows.get(), 1)));
      // The forms are U+FF0D-U+FF5A, EF BC 8D - EF BD 9A in UTF-8: a page
      // without EF BC or EF BD is the same in both spellings.
      bool wide = false;
      for (size_t at = text.find('\xEF'); at != std::string_view::npos && !wide;
           at = text.find('\xEF', at + 1))
        wide = at + 1 < text.size() && (text[at + 1] == '\xBC' || text[at + 1] == '\xBD');
      if (!wide) continue;
      IndexedText(text, &before, Spelling::kAsTyped);
      IndexedText(text, &indexed_, Spelling::kNarrow);
      if (before == indexed_) continue;
      const int64_t rowId = sqlite3_column_int64(rows.get(), 0);
      sqlite3_stmt* unindex = Get(kUnindexPage);
      sqlite3_bind_int64(unindex, 1, rowId);
      sqlite3_bind_text(unindex, 2, before.data(), static_cast<int>(before.size()), SQLITE_STATIC);
      Check(sqlite3_step(unindex));
      sqlite3_stmt* index = Get(kIndexPage);
      sqlite3_bind_int64(index, 1, rowId);
      sqlite3_bind_text(index, 2, indexed_.data(), static_cast<int>(indexed_.size()),
                        SQLITE_STATIC);
      Check(sqlite3_step(index));
    }
    Check(rc);
    Exec(kFtsSettings);
    Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    Exec("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  spelling_ = Spelling::kNarrow;
}

template <typename F>
auto SqliteStore::InTransaction(F&& fn) -> decltype(fn()) {
  if (!writable_) throw StoreError(name_ + ": opened to read only");
  if (!inBatch_) {
    Exec("BEGIN IMMEDIATE");
    inBatch_ = true;
    batchStart_ = std::chrono::steady_clock::now();
    batchPages_ = 0;
  }
  Exec("SAVEPOINT put");
  const size_t deferredMark = deferred_.size(), textMark = deferredText_.size();
  try {
    if constexpr (std::is_void_v<decltype(fn())>) {
      fn();
      Exec("RELEASE put");
    } else {
      auto result = fn();
      Exec("RELEASE put");
      return result;
    }
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK TO put", nullptr, nullptr, nullptr);
    sqlite3_exec(db_, "RELEASE put", nullptr, nullptr, nullptr);
    deferred_.resize(deferredMark);
    deferredText_.resize(textMark);
    throw;
  }
}

void SqliteStore::MaybeCommit() {
  if (inBatch_ && (batchPages_ >= kBatchPages ||
                   std::chrono::steady_clock::now() - batchStart_ >= kBatchTime))
    Flush();
}

void SqliteStore::Defer(int64_t rowId, std::string_view indexed, bool remove) {
  deferred_.push_back({rowId, deferredText_.size(), indexed.size(), remove});
  deferredText_.append(indexed);
}

void SqliteStore::WriteDeferred() {
  for (const DeferredWrite& w : deferred_) {
    sqlite3_stmt* s = Get(w.remove ? kUnindexPage : kIndexPage);
    sqlite3_bind_int64(s, 1, w.rowId);
    sqlite3_bind_text(s, 2, deferredText_.data() + w.start, static_cast<int>(w.size),
                      SQLITE_STATIC);
    Check(sqlite3_step(s));
  }
  deferred_.clear();
  deferredText_.clear();
}

void SqliteStore::Flush() {
  if (!inBatch_) return;
  inBatch_ = false;
  int rc = SQLITE_OK;
  try {
    WriteDeferred();
  } catch (const StoreError&) {
    rc = sqlite3_errcode(db_);
  }
  if (rc == SQLITE_OK) rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    AbandonBatch();
    Fail(rc);
  }
}

bool SqliteStore::Merge(int64_t work) {
  if (!writable_ || work <= 0) return false;
  Flush();
  // FTS5 merges segments of a level that has four or more, by up to
  // `work` of its pages (4 KB); two changes or more tell that it did.
  Statement s(db_, "INSERT INTO page_words(page_words, rank) VALUES('merge', ?1)");
  if (!s) Fail(sqlite3_errcode(db_));
  sqlite3_bind_int64(s.get(), 1, work);
  const int64_t before = sqlite3_total_changes64(db_);
  Check(sqlite3_step(s.get()));
  return sqlite3_total_changes64(db_) - before >= 2;
}

void SqliteStore::AbandonBatch() {
  // The batch is lost as a kill would lose it: its files are not recorded,
  // and the next run reads them.
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  inBatch_ = false;
  deferred_.clear();
  deferredText_.clear();
}

std::vector<FileRecord> SqliteStore::Files() {
  std::vector<FileRecord> files;
  sqlite3_stmt* s = Get(kAllFiles);
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    FileRecord f;
    f.id = sqlite3_column_int64(s, 0);
    f.path = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
    f.size = sqlite3_column_int64(s, 2);
    f.mtimeNs = sqlite3_column_int64(s, 3);
    f.inode = static_cast<uint64_t>(sqlite3_column_int64(s, 4));
    f.codePage = sqlite3_column_int(s, 5);
    f.pages = sqlite3_column_int(s, 6);
    files.push_back(std::move(f));
  }
  Check(rc);
  sqlite3_reset(s);
  return files;
}

void SqliteStore::DropPages(int64_t fileId) {
  // Each row leaves the index with the text it was indexed with.
  sqlite3_stmt* rows = Get(kPagesOfFile);
  sqlite3_bind_int64(rows, 1, fileId);
  int rc;
  while ((rc = sqlite3_step(rows)) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(rows, 1));
    IndexedText(std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(rows, 1))),
                &indexed_, spelling_);
    Defer(sqlite3_column_int64(rows, 0), indexed_, /*remove=*/true);
  }
  Check(rc);
  sqlite3_reset(rows);
  sqlite3_stmt* del = Get(kDeletePages);
  sqlite3_bind_int64(del, 1, fileId);
  Check(sqlite3_step(del));
}

int64_t SqliteStore::PutFile(const FileRecord& file, std::span<const PageRow> pages) {
  const int64_t fileId = InTransaction([&]() -> int64_t {
    int64_t id = 0;
    sqlite3_stmt* find = Get(kFileByPath);
    sqlite3_bind_text(find, 1, file.path.c_str(), -1, SQLITE_TRANSIENT);
    const int found = sqlite3_step(find);
    Check(found);
    if (found == SQLITE_ROW) id = sqlite3_column_int64(find, 0);
    sqlite3_reset(find);
    sqlite3_stmt* put = Get(id != 0 ? kUpdateFile : kInsertFile);
    if (id != 0) {
      DropPages(id);
      put = Get(kUpdateFile);
      sqlite3_bind_int64(put, 1, id);
    } else {
      sqlite3_bind_text(put, 1, file.path.c_str(), -1, SQLITE_TRANSIENT);
    }
    sqlite3_bind_int64(put, 2, file.size);
    sqlite3_bind_int64(put, 3, file.mtimeNs);
    sqlite3_bind_int64(put, 4, static_cast<int64_t>(file.inode));
    sqlite3_bind_int(put, 5, file.codePage);
    sqlite3_bind_int(put, 6, static_cast<int>(pages.size()));
    Check(sqlite3_step(put));
    if (id == 0) id = sqlite3_last_insert_rowid(db_);
    for (const PageRow& row : pages) {
      sqlite3_stmt* insert = Get(kInsertPage);
      sqlite3_bind_int64(insert, 1, id);
      sqlite3_bind_int(insert, 2, row.page);
      sqlite3_bind_text(insert, 3, row.key.data(), static_cast<int>(row.key.size()),
                        SQLITE_STATIC);
      sqlite3_bind_text(insert, 4, row.text.data(), static_cast<int>(row.text.size()),
                        SQLITE_STATIC);
      Check(sqlite3_step(insert));
      const int64_t rowId = sqlite3_last_insert_rowid(db_);
      // A writer's spelling is always kNarrow (Respell), that of the rows'.
      const bool made = !row.indexed.empty() || row.text.empty();
      if (!made) IndexedText(row.text, &indexed_, spelling_);
      Defer(rowId, made ? row.indexed : std::string_view(indexed_), /*remove=*/false);
      if (options_.afterPageRow) options_.afterPageRow(row.page);
    }
    return id;
  });
  batchPages_ += static_cast<int64_t>(pages.size());
  MaybeCommit();
  return fileId;
}

void SqliteStore::RemoveFile(const std::string& path) {
  InTransaction([&] {
    sqlite3_stmt* find = Get(kFileByPath);
    sqlite3_bind_text(find, 1, path.c_str(), -1, SQLITE_TRANSIENT);
    const int found = sqlite3_step(find);
    Check(found);
    if (found != SQLITE_ROW) return;
    const int64_t id = sqlite3_column_int64(find, 0);
    sqlite3_reset(find);
    DropPages(id);
    sqlite3_stmt* del = Get(kDeleteFile);
    sqlite3_bind_int64(del, 1, id);
    Check(sqlite3_step(del));
  });
  ++batchPages_;
  MaybeCommit();
}

int64_t SqliteStore::Matches(const std::string& match) {
  Statement s(db_, "SELECT count(*) FROM (SELECT rowid FROM page_words WHERE page_words MATCH ?1 "
                   "LIMIT ?2)");
  if (!s) Fail(sqlite3_errcode(db_));
  sqlite3_bind_text(s.get(), 1, match.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int64(s.get(), 2, options_.rankedMatches + 1);
  Check(sqlite3_step(s.get()));
  return sqlite3_column_int64(s.get(), 0);
}

void SqliteStore::SearchGroup(const QueryGroup& group, size_t wanted,
                              std::vector<Candidate>* out) {
  std::string positive, negative;  // FTS5 expressions: all of these, any of those
  // The positive terms with their words in any order: as many pages or
  // more, counted without reading where the words stand.
  std::string loose;
  std::vector<std::string> mustHold, mustLack, lineNeedles;
  for (const QueryTerm& term : group.terms) {
    const bool exact = term.kind == QueryTerm::Kind::kSubstring;
    if (exact) {
      std::string folded;
      FoldedText(term.text, &folded);
      (term.negated ? mustLack : mustHold).push_back(std::move(folded));
    }
    if (term.negated) {
      // Pages that hold the phrase of a code's parts but not its exact
      // characters stay: a negated code is left to the check.
      if (!exact) negative += (negative.empty() ? "" : " OR ") + FtsTerm(term, spelling_);
    } else {
      positive += (positive.empty() ? "" : " AND ") + FtsTerm(term, spelling_);
      loose += (loose.empty() ? "" : " AND ") + LooseFtsTerm(term, spelling_);
      lineNeedles.push_back(LineNeedle(term));
    }
  }
  // The pages ranked a window at a time, only their ids and ranks sorted
  // (a common word is on most pages: sorting their text would cost more
  // than ranking them); the text read for the window's pages alone.
  std::string sql;
  std::string match;
  if (!positive.empty()) {
    match = "(" + positive + ")";
    if (!negative.empty()) match += " NOT (" + negative + ")";
    sql =
        "SELECT p.id, f.path, p.page, p.key, p.text, m.r FROM "
        "(SELECT rowid AS id, rank AS r FROM page_words WHERE page_words MATCH ?1 "
        " ORDER BY rank LIMIT ?2 OFFSET ?3) AS m "
        "JOIN pages p ON p.id = m.id JOIN files f ON f.id = p.file_id ORDER BY m.r, p.id";
    if (Matches(loose) > options_.rankedMatches) {
      // Ranking costs some 2 us a page found, counting a tenth of that: a
      // query found on more pages than this is answered in the order the
      // pages were indexed, so that it takes no longer than one ranked.
      sql = "SELECT p.id, f.path, p.page, p.key, p.text, 0 FROM "
            "(SELECT rowid AS id FROM page_words WHERE page_words MATCH ?1 LIMIT ?2 OFFSET ?3) AS m "
            "JOIN pages p ON p.id = m.id JOIN files f ON f.id = p.file_id ORDER BY p.id";
    }
  } else {
    // Nothing wanted, only things unwanted: every page without them, in
    // the order they were indexed (file by file, page by page).
    sql = "SELECT p.id, f.path, p.page, p.key, p.text, 0 FROM pages p "
          "JOIN files f ON f.id = p.file_id ";
    if (!negative.empty()) {
      match = negative;
      sql += "WHERE p.id NOT IN (SELECT rowid FROM page_words WHERE page_words MATCH ?1) ";
    }
    sql += "ORDER BY p.id LIMIT ?2 OFFSET ?3";
  }
  const bool checked = !mustHold.empty() || !mustLack.empty();
  // Pages the check may turn down: a larger window.
  const int64_t window = checked ? std::max<int64_t>(256, 4 * static_cast<int64_t>(wanted))
                                 : static_cast<int64_t>(wanted);
  Statement s(db_, sql.c_str());
  if (!s) Fail(sqlite3_errcode(db_));
  std::string folded;
  size_t taken = 0;
  for (int64_t from = 0; taken < wanted; from += window) {
    sqlite3_reset(s.get());
    if (!match.empty()) sqlite3_bind_text(s.get(), 1, match.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s.get(), 2, window);
    sqlite3_bind_int64(s.get(), 3, from);
    int64_t rows = 0;
    int rc;
    while (taken < wanted && (rc = sqlite3_step(s.get())) == SQLITE_ROW) {
      ++rows;
      const std::string_view text(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 4)),
                                  static_cast<size_t>(sqlite3_column_bytes(s.get(), 4)));
      if (checked) {
        FoldedText(text, &folded);
        const auto holds = [&](const std::string& n) { return folded.find(n) != std::string::npos; };
        if (!std::all_of(mustHold.begin(), mustHold.end(), holds) ||
            std::any_of(mustLack.begin(), mustLack.end(), holds))
          continue;
      }
      Candidate c;
      c.rowId = sqlite3_column_int64(s.get(), 0);
      c.hit.path = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1));
      c.hit.page = sqlite3_column_int(s.get(), 2);
      c.hit.key = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 3));
      c.hit.rank = sqlite3_column_double(s.get(), 5);
      std::string_view line;
      for (const std::string& needle : lineNeedles) {
        line = LineHolding(text, needle);
        if (!line.empty()) break;
      }
      if (line.empty()) line = FirstLine(text);
      c.hit.line = std::string(line);
      out->push_back(std::move(c));
      ++taken;
    }
    if (taken >= wanted) break;
    Check(rc);
    if (rows < window) break;  // the last window
  }
}

std::vector<Hit> SqliteStore::Search(const Query& query, int32_t limit, int32_t offset) {
  if (limit <= 0 || offset < 0) return {};
  // A batch under way is searched as it stands.
  if (!deferred_.empty()) {
    try {
      WriteDeferred();
    } catch (const StoreError&) {
      AbandonBatch();
      throw;
    }
  }
  const size_t wanted = static_cast<size_t>(limit) + static_cast<size_t>(offset);
  std::vector<Candidate> all;
  for (const QueryGroup& group : query.groups) {
    std::vector<Candidate> found;
    SearchGroup(group, wanted, &found);
    all.insert(all.end(), std::make_move_iterator(found.begin()),
               std::make_move_iterator(found.end()));
  }
  if (query.groups.size() > 1) {
    // A page several groups find counts once, at its best rank.
    std::stable_sort(all.begin(), all.end(), [](const Candidate& a, const Candidate& b) {
      if (a.hit.rank != b.hit.rank) return a.hit.rank < b.hit.rank;
      if (a.hit.path != b.hit.path) return a.hit.path < b.hit.path;
      return a.hit.page < b.hit.page;
    });
    std::unordered_set<int64_t> seen;
    std::erase_if(all, [&](const Candidate& c) { return !seen.insert(c.rowId).second; });
  }
  std::vector<Hit> hits;
  for (size_t k = static_cast<size_t>(offset); k < all.size() && k < wanted; ++k)
    hits.push_back(std::move(all[k].hit));
  return hits;
}

}  // namespace

std::unique_ptr<IndexStore> OpenSqliteStore(const std::string& path, bool writable,
                                            std::string* error, const SqliteOptions& options) {
  struct stat st {};
  if (!writable && ::stat(path.c_str(), &st) != 0) {
    *error = path + ": no such index";
    return nullptr;
  }
  sqlite3* db = nullptr;
  const int flags = (writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) |
                    SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    *error = path + ": cannot open the index (" + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)) +
             ")";
    sqlite3_close_v2(db);
    return nullptr;
  }
  auto store = std::make_unique<SqliteStore>(db, path, writable, options);
  if (!store->Prepare(error)) return nullptr;
  return store;
}

}  // namespace scsarchive
