/*
 * Chooses the store by the form of the index name: a PostgreSQL URL goes to a plugin loaded at run
 * time, any other name that is not empty to SQLite as a path.
 */
#include "viewer/archive/index_store.h"

#include "viewer/archive/sqlite_store.h"
#include "viewer/render/plugin.h"

namespace scsarchive {

namespace {
bool IsPostgresUrl(const std::string& where) {
  return where.rfind("postgresql://", 0) == 0 || where.rfind("postgres://", 0) == 0;
}
}  // namespace

std::unique_ptr<IndexStore> OpenIndexStore(const std::string& where, bool writable,
                                           std::string* error) {
  if (IsPostgresUrl(where)) {
#ifdef SCS_WITH_PG
    using Open = IndexStore* (*)(const std::string* url, bool writable, std::string* error);
    std::string why;
    // The symbol is found by name, so the compiler cannot check that Open matches the plugin's
    // function.
    const auto open = reinterpret_cast<Open>(
        scsrender::LoadPlugin("libscsarchive-pg.so", "ScsArchiveOpenPg", &why));
    if (open == nullptr) {
      // The scheme alone: the rest may hold a password.
      *error = where.substr(0, where.find(':')) + ": " + why;
      return nullptr;
    }
    return std::unique_ptr<IndexStore>(open(&where, writable, error));
#else
    *error = where.substr(0, where.find(':')) +
             ": this scsview is built without PostgreSQL (cmake -DSCS_WITH_PG=ON)";
    return nullptr;
#endif
  }
  if (where.empty()) {
    *error = "an empty index name";
    return nullptr;
  }
  return OpenSqliteStore(where, writable, error);
}

}  // namespace scsarchive
