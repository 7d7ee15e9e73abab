// The SQLite store's plugin: the one symbol libscsarchive-sqlite.so exports.
#include "viewer/archive/sqlite_store.h"

extern "C" [[gnu::visibility("default")]] scsarchive::IndexStore* ScsArchiveOpenSqlite(
    const std::string* path, bool writable, std::string* error,
    const scsarchive::SqliteOptions* options) {
  return scsarchive::OpenSqliteStore(*path, writable, error, *options).release();
}
