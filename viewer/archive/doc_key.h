// Document keys: where a run's documents print what tells them apart (an
// invoice number, a customer), and the key a page's text holds. split cuts
// a run where the key changes; the index can record it with each page.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace scsarchive {

// A rule that finds a page's key, in one of two forms:
//   - a region of the page's text as text output lays it out:
//       "line 3, columns 60-75"   line 3, columns 60 to 75
//       "line 3, column 60"       the one column
//       "line 3, columns 60-"     from column 60 to the line's end
//       "line 3"                  the whole line
//     lines and columns count from 1, both ends included; a full-width
//     (CJK) character takes two columns, as the text output gives it. The
//     words are read in any case, the comma and blanks as one likes.
//   - anything else: a regular expression (PCRE2, UTF-8; "^" and "$" at
//     every line) searched in the page's text; the key is what its first
//     group matched at the first match: 'Invoice no\. (\S+)'. A pattern
//     that reads as a region is written "(?:line 3)".
// Blanks around a key are dropped; a key that is then empty is no key.
class KeyRule {
 public:
  KeyRule();
  ~KeyRule();
  // A copy has its own match state: one a thread.
  KeyRule(const KeyRule& other);
  KeyRule& operator=(const KeyRule& other);
  KeyRule(KeyRule&&) noexcept;
  KeyRule& operator=(KeyRule&&) noexcept;

  // False with a reason (for the user) when the text is neither a region
  // nor a pattern with a group.
  static bool Parse(std::string_view text, KeyRule* out, std::string* error);

  // The key of a page's text (UTF-8, lines ended by '\n'); empty when the
  // page holds none. A pattern that takes too long on a page (a
  // backtracking one) finds none there.
  std::string KeyOf(std::string_view pageText);

  bool isRegion() const { return regex_ == nullptr; }
  // "line 3, columns 60-75" or "pattern 'Invoice no\. (\S+)'".
  std::string Describe() const;

 private:
  struct Regex;
  // The region, 1-based, inclusive; lastColumn 0: to the line's end.
  int line_ = 0;
  int firstColumn_ = 1;
  int lastColumn_ = 0;
  std::string pattern_;
  std::unique_ptr<Regex> regex_;
};

// The columns a character takes in text output: two for a full-width
// (East Asian wide) one, else one.
int ColumnsOf(char32_t c);

}  // namespace scsarchive
