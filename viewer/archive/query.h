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

#include <cstddef>
#include <string>
#include <string_view>

#include "viewer/archive/index_store.h"

namespace scsarchive {

// The most terms a query may hold.
inline constexpr size_t kMaxQueryTerms = 64;

// False with *error set ("an unclosed quote") when the text is no query.
bool ParseQuery(const std::string& text, Query* out, std::string* error);

// Where the first term of the query (not a negated one) that the line holds
// stands in the line itself, [*start, *end) in bytes: found in the folded
// line, so that INV-0042 finds and marks ＩＮＶ－００４２. False when the line
// holds none.
bool FirstTermIn(const Query& query, std::string_view line, size_t* start, size_t* end);

}  // namespace scsarchive
