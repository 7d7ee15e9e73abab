// The search language of the archive, read into a Query (index_store.h):
//   invoice total        both words (AND is implied; "AND" may be written)
//   "net amount"         the words in a row
//   inv*                 a word's start
//   a OR b               either side; OR binds loosest: a b OR c is (a b) OR c
//   -draft, NOT draft    pages without it
//   INV-2024-0042, 4711  a term with digits, dashes or other signs, and text
//                        of a script written without spaces (東京), is
//                        matched as exact characters (letter case aside)
#pragma once

#include <string>

#include "viewer/archive/index_store.h"

namespace scsarchive {

// The most terms a query may hold.
inline constexpr size_t kMaxQueryTerms = 64;

// False with *error set ("an unclosed quote") when the text is no query.
bool ParseQuery(const std::string& text, Query* out, std::string* error);

}  // namespace scsarchive
