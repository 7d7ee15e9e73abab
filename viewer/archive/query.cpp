/*
 * Reads a typed query from left to right into groups of terms, and finds where such a term stands
 * in a line of text. A piece of the query is a quoted phrase, an operator or a word, and the form
 * of a word decides how it is matched. Terms gather in the current group until OR closes it. A
 * negation is held until the next term takes it, and one still held at the end is an error.
 */
#include "viewer/archive/query.h"

#include "viewer/archive/page_text.h"

namespace scsarchive {

namespace {

bool IsAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Letters only (non-ASCII counts as letters, unless of a spaceless
// script): a word the tokenizer keeps whole.
bool IsPlainWord(const std::string& text) {
  std::string spaced;
  IndexedText(text, &spaced);
  if (spaced.size() != text.size()) return false;  // a spaceless script
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80 && !IsAsciiLetter(u)) return false;
  }
  return true;
}

// Any byte from 0x80 up passes, so 東京 can be searched for, while a term such as & or a lone * is
// refused.
bool HasLetterOrDigit(const std::string& text) {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || IsAsciiLetter(u) || IsAsciiDigit(u)) return true;
  }
  return false;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

bool ParseQuery(const std::string& text, Query* out, std::string* error) {
  *out = Query{};
  QueryGroup group;
  bool negateNext = false;
  bool groupOpen = false;  // an OR waits for its right side
  size_t terms = 0;
  size_t at = 0;
  std::string narrow;
  auto add = [&](QueryTerm term) {
    if (!HasLetterOrDigit(term.text)) {
      *error = "'" + term.text + "' holds no letter or digit to search for";
      return false;
    }
    // The count runs over all groups, not over the current one.
    if (++terms > kMaxQueryTerms) {
      *error = "more than " + std::to_string(kMaxQueryTerms) + " terms";
      return false;
    }
    // The flag is used up here: NOT a b leaves out a but still wants b.
    term.negated = negateNext;
    negateNext = false;
    group.terms.push_back(std::move(term));
    groupOpen = false;
    return true;
  };
  while (true) {
    while (at < text.size() && IsSpace(text[at])) ++at;
    if (at >= text.size()) break;
    bool negated = false;
    // A minus before a blank or at the end negates nothing: it is read as a word, which add
    // refuses.
    if (text[at] == '-' && at + 1 < text.size() && !IsSpace(text[at + 1])) {
      negated = true;
      ++at;
    }
    if (text[at] == '"') {
      const size_t close = text.find('"', at + 1);
      if (close == std::string::npos) {
        *error = "an unclosed quote";
        return false;
      }
      QueryTerm term;
      term.kind = QueryTerm::Kind::kPhrase;
      term.text = text.substr(at + 1, close - at - 1);
      at = close + 1;
      // Flipped, not set: NOT -"net amount" wants the phrase again.
      if (negated) negateNext = !negateNext;
      if (!add(std::move(term))) return false;
      continue;
    }
    // A word ends at a quote too, so inv"net amount" gives two terms.
    size_t end = at;
    while (end < text.size() && !IsSpace(text[end]) && text[end] != '"') ++end;
    std::string word = text.substr(at, end - at);
    at = end;
    // After a minus the operators are plain words: -OR leaves out pages with the word OR.
    if (!negated && word == "OR") {
      if (group.terms.empty() || negateNext) {
        *error = "OR needs a term on each side";
        return false;
      }
      out->groups.push_back(std::move(group));
      group = QueryGroup{};
      groupOpen = true;
      continue;
    }
    if (!negated && word == "AND") {
      if (group.terms.empty() || negateNext) {
        *error = "AND needs a term on each side";
        return false;
      }
      continue;
    }
    if (!negated && word == "NOT") {
      if (negateNext) {
        *error = "NOT NOT";
        return false;
      }
      negateNext = true;
      continue;
    }
    if (word.find_first_of("()") != std::string::npos) {
      *error = "no parentheses: a query is terms joined by AND, with OR between such groups";
      return false;
    }
    if (negated) negateNext = !negateNext;
    QueryTerm term;
    // A star alone stays as text and is refused by add. On a code, as in INV-2024*, it is dropped
    // and the term becomes a substring.
    const bool prefix = word.size() > 1 && word.back() == '*';
    if (prefix) word.pop_back();
    // Full-width digits and letters are what their ASCII forms are:
    // ＩＮＶ－００４２ is a code as INV-0042 is, ＩＮＶＯＩＣＥ a word.
    NarrowText(word, &narrow);
    if (IsPlainWord(narrow))
      term.kind = prefix ? QueryTerm::Kind::kPrefix : QueryTerm::Kind::kWord;
    else
      term.kind = QueryTerm::Kind::kSubstring;
    // Kept as typed: the narrow form only decides the kind.
    term.text = std::move(word);
    if (!add(std::move(term))) return false;
  }
  if (negateNext) {
    *error = "NOT needs a term after it";
    return false;
  }
  // The group after a trailing OR is empty, so the next check would give a vaguer reason.
  if (groupOpen) {
    *error = "OR needs a term on each side";
    return false;
  }
  if (group.terms.empty()) {
    *error = "nothing to search for";
    return false;
  }
  out->groups.push_back(std::move(group));
  return true;
}

// Terms are tried in the order of the query, not of the line: b OR a marks the b in "a b". On
// false, *start and *end are left as they were.
bool FirstTermIn(const Query& query, std::string_view line, size_t* start, size_t* end) {
  std::string folded, needle;
  std::vector<size_t> from;
  FoldedText(line, &folded, &from);
  for (const QueryGroup& group : query.groups)
    for (const QueryTerm& term : group.terms) {
      if (term.negated) continue;
      FoldedText(term.text, &needle);
      // An empty needle would be found at 0 in any line. A match that ends with the folded text
      // reads the entry of from just past its last byte.
      const size_t at = needle.empty() ? std::string::npos : folded.find(needle);
      if (at == std::string::npos) continue;
      *start = from[at];
      *end = from[at + needle.size()];
      return true;
    }
  return false;
}

}  // namespace scsarchive
