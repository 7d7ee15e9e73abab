// The index in PostgreSQL, for an archive that many machines share: one
// schema ("scsview": files and pages), words and phrases through a
// tsvector with a GIN index, exact substrings (codes, numbers, CJK) through
// a pg_trgm GIN index, both of the page with its full-width forms as ASCII
// (the text kept as printed). Queries go to the server as parameters only.
#pragma once

#include <memory>
#include <string>

#include "viewer/archive/index_store.h"

namespace scsarchive {

// Connects to the server a "postgresql://" or "postgres://" URL names (as
// libpq reads it: "postgresql:///archive?host=/run/postgresql"). Writable:
// the schema is made when missing; else the session is read-only and a
// database without the schema is refused. Null with *error "URL: REASON"
// (the URL without its password) when it cannot.
std::unique_ptr<IndexStore> OpenPgStore(const std::string& url, bool writable, std::string* error);

// The URL as messages show it: a password in it replaced by "***".
std::string RedactedUrl(const std::string& url);

}  // namespace scsarchive
