// Finding text: through the filter's search, page by page from the page
// index, each hit confirmed on the converted page, which gives the lines
// that hold the text.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "viewer/docbuilder/page_model.h"
#include "viewer/job/page_ranges.h"
#include "viewer/job/session.h"

namespace scsjob {

// The user's text in the line encoding of the file's code page and country
// (the form the filter compares with); nullopt when a character of it has
// no code there.
std::optional<std::string> EncodeSearchText(const std::string& utf8, int32_t codePage,
                                            int32_t country);

// The most bytes of text (in the line encoding) a line can hold: a print
// line has this many character slots and the search compares one line at a
// time, so a longer text is never found.
size_t LongestLineText();

// The forms of the user's text (UTF-8) to look for: the text as typed and,
// in a file that stores right-to-left text as printed, also as a line
// holding it would print it (letters reversed, numbers kept; in a line read
// from the right and in one read from the left), so that a word typed as it
// is read is found too. Each form once.
std::vector<std::string> SearchForms(const std::string& utf8, rdx::TextOrder order);

// The lines of a page (as UTF-8, trimmed) that hold the text, or any of
// several forms of it.
std::vector<std::string> MatchingLines(rdx::Document& doc, const rdx::Page& page,
                                       const std::string& needle, bool ignoreCase);
// `matched`, when given, tells for each needle whether the page holds it.
std::vector<std::string> MatchingLines(rdx::Document& doc, const rdx::Page& page,
                                       const std::vector<std::string>& needles, bool ignoreCase,
                                       std::vector<bool>* matched = nullptr);

// Every selected page that holds the text, in order: onPage gets its number
// (1-based) and its matching lines; false from it stops the search. The
// session must have been scanned (pages: the count it gave).
void FindPages(Session& session, int32_t pages, const std::vector<PageRange>& ranges,
               const std::string& needle, bool ignoreCase,
               const std::function<bool(int32_t page, const std::vector<std::string>& lines)>& onPage);
// The same for a page that holds any of the needles (SearchForms, encoded).
void FindPages(Session& session, int32_t pages, const std::vector<PageRange>& ranges,
               const std::vector<std::string>& needles, bool ignoreCase,
               const std::function<bool(int32_t page, const std::vector<std::string>& lines)>& onPage);

// The first page from `from` toward `to` (either way, both included,
// 1-based; every one indexed) that holds the text; 0 when none does. A
// server searches a large file a stretch at a time this way, so that other
// requests get their turn in between.
int32_t FindBetween(Session& session, int32_t from, int32_t to, const std::string& needle,
                    bool ignoreCase);
int32_t FindBetween(Session& session, int32_t from, int32_t to,
                    const std::vector<std::string>& needles, bool ignoreCase);

}  // namespace scsjob
