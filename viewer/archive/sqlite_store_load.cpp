// OpenSqliteStore in the command: the store and libsqlite3 are the plugin
// libscsarchive-sqlite.so, loaded by the first index opened and kept for the
// life of the process (the stores it made live in it).
#include "viewer/archive/sqlite_store.h"
#include "viewer/render/plugin.h"

namespace scsarchive {

namespace {

using Open = IndexStore* (*)(const std::string* path, bool writable, std::string* error,
                             const SqliteOptions* options);

struct Loaded {
  Open open = nullptr;
  std::string error;  // why there is none
};

const Loaded& Store() {
  static const Loaded loaded = [] {
    Loaded l;
    l.open = reinterpret_cast<Open>(
        scsrender::LoadPlugin("libscsarchive-sqlite.so", "ScsArchiveOpenSqlite", &l.error));
    return l;
  }();
  return loaded;
}

}  // namespace

std::unique_ptr<IndexStore> OpenSqliteStore(const std::string& path, bool writable,
                                            std::string* error, const SqliteOptions& options) {
  const Loaded& loaded = Store();
  if (loaded.open == nullptr) {
    *error = path + ": " + loaded.error;
    return nullptr;
  }
  return std::unique_ptr<IndexStore>(loaded.open(&path, writable, error, &options));
}

}  // namespace scsarchive
