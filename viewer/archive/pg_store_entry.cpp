// The PostgreSQL store's plugin: the one symbol libscsarchive-pg.so exports.
#include "viewer/archive/pg_store.h"

extern "C" [[gnu::visibility("default")]] scsarchive::IndexStore* ScsArchiveOpenPg(
    const std::string* url, bool writable, std::string* error) {
  return scsarchive::OpenPgStore(*url, writable, error).release();
}
