// The text of a page as the index and the search see it: the words the
// full-text tokenizer is given, and the exact comparisons made on a page's
// own text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace scsarchive {

// Whether a character is written without spaces between words (Han,
// kana, Hangul and their punctuation-free blocks): such text is indexed a
// character a token, so that any run of it is found as a phrase.
bool IsSpacelessScript(char32_t ch);

// The ASCII character a full-width digit, Latin letter, hyphen-minus or
// solidus stands for ('Ａ' -> 'A', '０' -> '0', '－' -> '-', '／' -> '/');
// 0 for any other character. Double-byte code pages print codes in these
// forms as often as in ASCII: both are the same code to a search.
char NarrowForm(char32_t ch);

// How page text is given to the full-text index. An index records which
// it was made with, and its queries are spelt the same way.
enum class Spelling {
  kAsTyped,  // full-width forms kept (indexes of schema 1)
  kNarrow,   // full-width forms as ASCII (NarrowForm)
};

// The text the full-text index is given for a page or a term: the text
// itself with a space on each side of every character of a spaceless
// script ("東京都" -> " 東  京  都 "), full-width forms as ASCII unless
// kAsTyped ("ＩＮＶ－０１" -> "INV-01"). Appended to *out, which is cleared.
void IndexedText(std::string_view text, std::string* out, Spelling spelling = Spelling::kNarrow);

// The text with the full-width forms NarrowForm knows as ASCII, the rest
// as it is. Appended to *out, which is cleared.
void NarrowText(std::string_view text, std::string* out);

// The text folded for comparing without regard to letter case (Latin,
// Greek, Cyrillic) or width (full-width forms as ASCII); other characters,
// and bytes that are no UTF-8, as they are. Appended to *out, which is
// cleared. With from: for each byte of *out, the offset in text of the
// character it comes from, and text.size() after the last (a folded
// character may be shorter or longer than its own).
void FoldedText(std::string_view text, std::string* out, std::vector<size_t>* from = nullptr);

// The first line of text (lines end at '\n') that holds one of the folded
// needles, trimmed; empty when none does.
std::string_view LineHolding(std::string_view text, std::string_view foldedNeedle);

// The first line with more than blanks, trimmed.
std::string_view FirstLine(std::string_view text);

}  // namespace scsarchive
