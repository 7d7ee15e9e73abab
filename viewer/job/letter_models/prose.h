// The prose of the texts the letter models are made from: gzip-compressed
// manual pages (roff) and gettext catalogues (.mo). What is kept is words of
// running text, one line of output a line of input, each word followed by a
// blank: requests, escapes, code examples and tables go, and so do words
// that are no prose (options, paths, variables, identifiers).
#pragma once

#include <string>
#include <string_view>

namespace scsjob::prose {

// A gzip member's bytes; false when they are none.
bool Gunzip(const std::string& gz, std::string* out);

// Appends the prose of a manual page: its text lines; request lines
// (".SH", ".B name") and what .nf/.fi, .EX/.EE and .TS/.TE enclose go.
// Font and size escapes go, special characters ("\(aq", "\[bu]") become
// blanks, "\-" is a hyphen, "\"" starts a comment.
void ManualProse(std::string_view roff, std::string* text);

// Appends the translations of a gettext catalogue, the header entry left
// out; "~" (a menu's shortcut letter inside a word) goes. False when the
// bytes are no catalogue.
bool CatalogueProse(const std::string& mo, std::string* text);

}  // namespace scsjob::prose
