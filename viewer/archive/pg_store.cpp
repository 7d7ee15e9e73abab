#include "viewer/archive/pg_store.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "viewer/archive/page_text.h"

namespace scsarchive {

namespace {

// 1: a page's words and substrings as printed; 2: with its full-width
// forms as ASCII (NarrowForm), as its queries are. A writer brings a
// schema 1 index to 2 when it opens it; a reader answers a schema 1 index
// in its own spelling.
constexpr const char* kSchemaVersion = "2";
// Two writers opening a new database at once make the schema one after
// the other: a transaction lock under this number ("scsview1").
constexpr const char* kSchemaLock = "8315162152298772273";
// Bytes of page rows sent to COPY at a time.
constexpr size_t kCopyChunk = 1 << 16;

// The SQL that narrows a text as NarrowText does: translate() from each
// full-width form NarrowForm knows to its ASCII character. The index's
// expressions and the queries' are this one text, so that the planner
// takes the indexes for them.
std::string Narrowed(const std::string& expr) {
  std::string wide, ascii;
  for (char32_t ch = 0xFF01; ch <= 0xFF5E; ++ch) {
    const char a = NarrowForm(ch);
    if (a == 0) continue;
    // U+FF01-FF5E in UTF-8: EF BC 81 - EF BD 9E.
    wide += '\xEF';
    wide += static_cast<char>(0xBC + ((ch - 0xFF00) >> 6));
    wide += static_cast<char>(0x80 + ((ch - 0xFF00) & 0x3F));
    ascii += a;
  }
  return "translate(" + expr + ", '" + wide + "', '" + ascii + "')";
}

std::string WordsColumn() {
  return "words tsvector GENERATED ALWAYS AS (to_tsvector('simple'::regconfig, " +
         Narrowed("left(text, 262144)") + ")) STORED";
}

std::string TrigramIndex() {
  return "CREATE INDEX IF NOT EXISTS pages_narrow_trigrams ON scsview.pages USING gin ((" +
         Narrowed("text") + ") gin_trgm_ops);\n";
}

// Words and phrases: the 'simple' configuration folds case and keeps every
// word as it is (no stemming, no stop words), so names, codes and text in
// any language are found as typed. Codes and CJK, which it splits or keeps
// whole, are found as substrings through the trigram index. A tsvector
// holds at most 1 MB: the words of a page are taken from its first 256 K
// characters (a page of print has some thousands), its substrings from all.
// Both read the page narrowed; the column text keeps it as printed.
std::string Schema() {
  return R"sql(
CREATE EXTENSION IF NOT EXISTS pg_trgm;
CREATE SCHEMA IF NOT EXISTS scsview;
CREATE TABLE IF NOT EXISTS scsview.meta (
  name text PRIMARY KEY,
  value text NOT NULL);
INSERT INTO scsview.meta VALUES ('schema', '2') ON CONFLICT (name) DO NOTHING;
CREATE TABLE IF NOT EXISTS scsview.files (
  id bigserial PRIMARY KEY,
  path text NOT NULL UNIQUE,
  size bigint NOT NULL,
  mtime_ns bigint NOT NULL,
  inode bigint NOT NULL,
  code_page integer NOT NULL,
  pages integer NOT NULL);
CREATE TABLE IF NOT EXISTS scsview.pages (
  file_id bigint NOT NULL REFERENCES scsview.files (id) ON DELETE CASCADE,
  page integer NOT NULL,
  text text NOT NULL,
  doc_key text NOT NULL DEFAULT '',
  )sql" + WordsColumn() + R"sql(,
  PRIMARY KEY (file_id, page));
CREATE INDEX IF NOT EXISTS pages_words ON scsview.pages USING gin (words);
CREATE INDEX IF NOT EXISTS pages_keys ON scsview.pages (doc_key) WHERE doc_key <> '';
)sql" + TrigramIndex();
}

// Schema 1 to 2: the words made again of the narrowed text (the column
// dropped takes its index with it), the trigrams of the narrowed text in
// place of the printed one's. The table is written anew, in the opening
// writer's transaction.
std::string Respelling() {
  return "ALTER TABLE scsview.pages DROP COLUMN words;\n"
         "ALTER TABLE scsview.pages ADD COLUMN " + WordsColumn() + ";\n"
         "CREATE INDEX pages_words ON scsview.pages USING gin (words);\n"
         "DROP INDEX IF EXISTS scsview.pages_trigrams;\n" + TrigramIndex() +
         "UPDATE scsview.meta SET value = '2' WHERE name = 'schema';\n";
}

struct ResultFree {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// libpq's messages end in a line break, and may hold several lines.
std::string Trimmed(const char* message) {
  std::string m = message != nullptr ? message : "";
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  for (char& c : m)
    if (c == '\n') c = ' ';
  return m.empty() ? "unknown error" : m;
}

// COPY's text format: a backslash, a tab, a line end escaped; NUL, which a
// text column cannot hold (a page's text never has it), left out.
void AppendCopyField(std::string& out, std::string_view field) {
  for (char c : field) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\0': break;
      default: out += c;
    }
  }
}

// The words of a prefix term as a tsquery, the last a prefix: "net am*"
// is 'net' <-> 'am':*. Only letters, digits and characters beyond ASCII
// are kept, so that nothing of the user's text is read as the syntax of a
// tsquery. Empty when no word remains.
std::string PrefixQuery(std::string_view text) {
  std::vector<std::string> words(1);
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    const bool keep = u >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                      (c >= 'A' && c <= 'Z');
    if (keep) words.back() += c;
    else if (!words.back().empty()) words.emplace_back();
  }
  if (words.back().empty()) words.pop_back();
  std::string q;
  for (size_t k = 0; k < words.size(); ++k)
    q += (k == 0 ? "'" : " <-> '") + words[k] + (k + 1 == words.size() ? "':*" : "'");
  return q;
}

// A substring as an ILIKE pattern: its own % _ and \ taken literally.
std::string LikePattern(std::string_view text) {
  std::string p = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') p += '\\';
    p += c;
  }
  return p + "%";
}

// The needle a term's line is looked for by, folded (case, width): a
// phrase by its first word, since the page may set its words apart by
// several blanks.
std::string LineNeedle(const QueryTerm& term) {
  std::string_view text = term.text;
  if (term.kind == QueryTerm::Kind::kPhrase) {
    const size_t start = text.find_first_not_of(" \t");
    text = start == std::string_view::npos ? std::string_view()
                                           : text.substr(start, text.find_first_of(" \t", start) - start);
  }
  std::string folded;
  FoldedText(text, &folded);
  return folded;
}

class PgStore : public IndexStore {
 public:
  PgStore(PGconn* conn, std::string name) : conn_(conn), name_(std::move(name)) {}
  ~PgStore() override { PQfinish(conn_); }

  // Makes the schema, or brings a schema 1 one to 2 (writable), or finds
  // it; false with the reason.
  bool Prepare(bool writable, std::string* reason) {
    try {
      if (writable) {
        Exec("BEGIN", PGRES_COMMAND_OK);
        Exec(std::string("SELECT pg_advisory_xact_lock(") + kSchemaLock + ")", PGRES_TUPLES_OK);
        if (!HasTable("scsview.meta")) Exec(Schema(), PGRES_COMMAND_OK);
      } else {
        Exec("SET default_transaction_read_only = on", PGRES_COMMAND_OK);
        if (!HasTable("scsview.pages")) {
          *reason = "holds no index (scsview index --db makes one)";
          return false;
        }
      }
      Result v = Exec("SELECT value FROM scsview.meta WHERE name = 'schema'", PGRES_TUPLES_OK);
      const std::string version = PQntuples(v.get()) == 1 ? PQgetvalue(v.get(), 0, 0) : "";
      if (version == "1" && writable) Exec(Respelling(), PGRES_COMMAND_OK);
      else if (version == "1") spelling_ = Spelling::kAsTyped;
      else if (version != kSchemaVersion) {
        if (writable) PQclear(PQexec(conn_, "ROLLBACK"));
        *reason = "its index is of another version (" + version + ") than this scsview's (" +
                  kSchemaVersion + ")";
        return false;
      }
      if (writable) Exec("COMMIT", PGRES_COMMAND_OK);
    } catch (const StoreError& e) {
      if (writable) PQclear(PQexec(conn_, "ROLLBACK"));
      *reason = e.what();
      const std::string prefix = name_ + ": ";
      if (reason->rfind(prefix, 0) == 0) reason->erase(0, prefix.size());
      return false;
    }
    text_ = spelling_ == Spelling::kNarrow ? Narrowed("p.text") : "p.text";
    return true;
  }

  std::vector<FileRecord> Files() override {
    std::lock_guard<std::mutex> lock(mutex_);
    Result r = Exec(
        "SELECT id, path, size, mtime_ns, inode, code_page, pages FROM scsview.files ORDER BY path",
        PGRES_TUPLES_OK);
    std::vector<FileRecord> files;
    const int n = PQntuples(r.get());
    files.reserve(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
      FileRecord f;
      f.id = std::strtoll(PQgetvalue(r.get(), k, 0), nullptr, 10);
      f.path = PQgetvalue(r.get(), k, 1);
      f.size = std::strtoll(PQgetvalue(r.get(), k, 2), nullptr, 10);
      f.mtimeNs = std::strtoll(PQgetvalue(r.get(), k, 3), nullptr, 10);
      f.inode = static_cast<uint64_t>(std::strtoll(PQgetvalue(r.get(), k, 4), nullptr, 10));
      f.codePage = static_cast<int32_t>(std::strtol(PQgetvalue(r.get(), k, 5), nullptr, 10));
      f.pages = static_cast<int32_t>(std::strtol(PQgetvalue(r.get(), k, 6), nullptr, 10));
      files.push_back(std::move(f));
    }
    return files;
  }

  int64_t PutFile(const FileRecord& file, std::span<const PageRow> pages) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Transaction transaction(this);
    // The inode as the bits of a signed 64-bit number: bigint has no unsigned kind.
    Result r = Exec(
        "INSERT INTO scsview.files (path, size, mtime_ns, inode, code_page, pages) "
        "VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (path) DO UPDATE SET size = EXCLUDED.size, "
        "mtime_ns = EXCLUDED.mtime_ns, inode = EXCLUDED.inode, code_page = EXCLUDED.code_page, "
        "pages = EXCLUDED.pages RETURNING id",
        PGRES_TUPLES_OK,
        {file.path, std::to_string(file.size), std::to_string(file.mtimeNs),
         std::to_string(static_cast<int64_t>(file.inode)), std::to_string(file.codePage),
         std::to_string(file.pages)});
    const std::string id = PQgetvalue(r.get(), 0, 0);
    Exec("DELETE FROM scsview.pages WHERE file_id = $1", PGRES_COMMAND_OK, {id});
    Copy(id, pages);
    transaction.Commit();
    return std::strtoll(id.c_str(), nullptr, 10);
  }

  void RemoveFile(const std::string& path) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The pages go with it (ON DELETE CASCADE), in the one statement.
    Exec("DELETE FROM scsview.files WHERE path = $1", PGRES_COMMAND_OK, {path});
  }

  std::vector<Hit> Search(const Query& query, int32_t limit, int32_t offset) override {
    std::vector<std::string> params;
    const auto param = [&params](std::string value) {
      params.push_back(std::move(value));
      return "$" + std::to_string(params.size());
    };
    std::string where, rank;
    std::vector<std::string> shown;  // what marks the line of a hit, folded
    std::string text;                // a term as the index was given it
    for (const QueryGroup& group : query.groups) {
      std::string all;
      for (const QueryTerm& term : group.terms) {
        if (spelling_ == Spelling::kNarrow) NarrowText(term.text, &text);
        else text = term.text;
        std::string test, tsquery;
        switch (term.kind) {
          case QueryTerm::Kind::kWord:
            tsquery = "plainto_tsquery('simple', " + param(text) + ")";
            break;
          case QueryTerm::Kind::kPhrase:
            tsquery = "phraseto_tsquery('simple', " + param(text) + ")";
            break;
          case QueryTerm::Kind::kPrefix: {
            const std::string q = PrefixQuery(text);
            if (q.empty()) test = "false";
            else tsquery = "to_tsquery('simple', " + param(q) + ")";
            break;
          }
          case QueryTerm::Kind::kSubstring:
            test = text_ + " ILIKE " + param(LikePattern(text));
            break;
        }
        if (!tsquery.empty()) test = "p.words @@ " + tsquery;
        if (term.negated) {
          test = "NOT (" + test + ")";
        } else {
          if (!tsquery.empty()) rank += (rank.empty() ? "" : " + ") + ("ts_rank_cd(p.words, " + tsquery + ")");
          shown.push_back(LineNeedle(term));
        }
        all += (all.empty() ? "" : " AND ") + test;
      }
      if (!all.empty()) where += (where.empty() ? "(" : " OR (") + all + ")";
    }
    if (where.empty() || limit <= 0) return {};
    const std::string sql = "SELECT f.path, p.page, p.text, p.doc_key, " +
                            (rank.empty() ? std::string("0") : "-(" + rank + ")") +
                            " AS rank FROM scsview.pages p JOIN scsview.files f ON f.id = p.file_id "
                            "WHERE " + where + " ORDER BY rank, f.path, p.page LIMIT " +
                            param(std::to_string(limit)) + " OFFSET " +
                            param(std::to_string(std::max(0, offset)));
    std::lock_guard<std::mutex> lock(mutex_);
    Result r = Exec(sql, PGRES_TUPLES_OK, params);
    std::vector<Hit> hits;
    const int n = PQntuples(r.get());
    hits.reserve(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
      Hit h;
      h.path = PQgetvalue(r.get(), k, 0);
      h.page = static_cast<int32_t>(std::strtol(PQgetvalue(r.get(), k, 1), nullptr, 10));
      const std::string_view page(PQgetvalue(r.get(), k, 2),
                                  static_cast<size_t>(PQgetlength(r.get(), k, 2)));
      std::string_view line;
      for (const std::string& needle : shown) {
        line = LineHolding(page, needle);
        if (!line.empty()) break;
      }
      h.line = std::string(line.empty() ? FirstLine(page) : line);
      h.key = PQgetvalue(r.get(), k, 3);
      h.rank = std::strtod(PQgetvalue(r.get(), k, 4), nullptr);
      hits.push_back(std::move(h));
    }
    return hits;
  }

 private:
  // Rolled back unless committed, however the scope is left.
  class Transaction {
   public:
    explicit Transaction(PgStore* store) : store_(store) { store_->Exec("BEGIN", PGRES_COMMAND_OK); }
    ~Transaction() {
      if (!done_) PQclear(PQexec(store_->conn_, "ROLLBACK"));
    }
    void Commit() {
      store_->Exec("COMMIT", PGRES_COMMAND_OK);
      done_ = true;
    }

   private:
    PgStore* store_;
    bool done_ = false;
  };

  bool HasTable(const char* name) {
    Result r = Exec(std::string("SELECT to_regclass('") + name + "') IS NOT NULL", PGRES_TUPLES_OK);
    return std::string(PQgetvalue(r.get(), 0, 0)) == "t";
  }

  [[noreturn]] void Fail(const std::string& what) const { throw StoreError(name_ + ": " + what); }

  // A connection that was lost is made again once, outside a transaction.
  void Connected() {
    if (PQstatus(conn_) == CONNECTION_OK) return;
    PQreset(conn_);
    if (PQstatus(conn_) != CONNECTION_OK) Fail("the connection was lost: " + Trimmed(PQerrorMessage(conn_)));
  }

  Result Exec(const std::string& sql, ExecStatusType expected,
              const std::vector<std::string>& params = {}) {
    if (PQtransactionStatus(conn_) == PQTRANS_IDLE || PQtransactionStatus(conn_) == PQTRANS_UNKNOWN)
      Connected();
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const std::string& p : params) values.push_back(p.c_str());
    Result r(params.empty() ? PQexec(conn_, sql.c_str())
                            : PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()),
                                           nullptr, values.data(), nullptr, nullptr, 0));
    if (!r || PQresultStatus(r.get()) != expected)
      Fail(Trimmed(r ? PQresultErrorMessage(r.get()) : PQerrorMessage(conn_)));
    return r;
  }

  void Copy(const std::string& id, std::span<const PageRow> pages) {
    Exec("COPY scsview.pages (file_id, page, text, doc_key) FROM STDIN", PGRES_COPY_IN);
    std::string chunk;
    chunk.reserve(kCopyChunk + 4096);
    const auto send = [&] {
      if (!chunk.empty() && PQputCopyData(conn_, chunk.data(), static_cast<int>(chunk.size())) != 1)
        Fail(Trimmed(PQerrorMessage(conn_)));
      chunk.clear();
    };
    try {
      for (const PageRow& row : pages) {
        AddCopyRow(chunk, id, row);
        if (chunk.size() >= kCopyChunk) send();
      }
      send();
    } catch (const StoreError&) {
      // Out of the copy, so that the transaction can be rolled back.
      PQputCopyEnd(conn_, "not all rows could be sent");
      while (PGresult* raw = PQgetResult(conn_)) PQclear(raw);
      throw;
    }
    if (PQputCopyEnd(conn_, nullptr) != 1) Fail(Trimmed(PQerrorMessage(conn_)));
    std::string failure;
    while (PGresult* raw = PQgetResult(conn_)) {
      Result r(raw);
      if (PQresultStatus(raw) != PGRES_COMMAND_OK && failure.empty())
        failure = Trimmed(PQresultErrorMessage(raw));
    }
    if (!failure.empty()) Fail(failure);
  }

  static void AddCopyRow(std::string& chunk, const std::string& id, const PageRow& row) {
    chunk += id;
    chunk += '\t';
    chunk += std::to_string(row.page);
    chunk += '\t';
    AppendCopyField(chunk, row.text);
    chunk += '\t';
    AppendCopyField(chunk, row.key);
    chunk += '\n';
  }

  PGconn* conn_;
  std::string name_;
  std::mutex mutex_;  // a connection serves one statement at a time
  // How the index's pages were given to the tsvector and the trigrams, and
  // so how its terms are; the page text its substrings are looked for in.
  Spelling spelling_ = Spelling::kNarrow;
  std::string text_;
};

// The server's notices ("the query holds no words") are not ours to print.
void IgnoreNotice(void*, const char*) {}

}  // namespace

std::string RedactedUrl(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const size_t start = scheme + 3;
  const size_t end = std::min(url.find_first_of("/?", start), url.size());
  const size_t at = url.rfind('@', end);
  if (at == std::string::npos || at < start) return url;
  const size_t colon = url.find(':', start);
  if (colon == std::string::npos || colon > at) return url;
  return url.substr(0, colon + 1) + "***" + url.substr(at);
}

std::unique_ptr<IndexStore> OpenPgStore(const std::string& url, bool writable, std::string* error) {
  const std::string name = RedactedUrl(url);
  // The URL alone says where; client_encoding is ours (page text is UTF-8).
  const char* keys[] = {"dbname", "client_encoding", "application_name", nullptr};
  const char* values[] = {url.c_str(), "UTF8", "scsview", nullptr};
  PGconn* conn = PQconnectdbParams(keys, values, /*expand_dbname=*/1);
  if (conn == nullptr) {
    *error = name + ": not enough memory to connect";
    return nullptr;
  }
  if (PQstatus(conn) != CONNECTION_OK) {
    *error = name + ": " + Trimmed(PQerrorMessage(conn));
    PQfinish(conn);
    return nullptr;
  }
  PQsetNoticeProcessor(conn, IgnoreNotice, nullptr);
  auto store = std::make_unique<PgStore>(conn, name);
  std::string reason;
  if (!store->Prepare(writable, &reason)) {
    *error = name + ": " + reason;
    return nullptr;
  }
  return store;
}

}  // namespace scsarchive
