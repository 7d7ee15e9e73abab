#include "viewer/archive/doc_key.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cctype>
#include <utility>

namespace scsarchive {

namespace {

// Lines and columns past these are no page's: a region beyond them is a
// typing error, said at once.
constexpr long kMaxLine = 100000;
constexpr long kMaxColumn = 100000;
// Steps a pattern may take on one page. A pattern that backtracks without
// end ("(a+)+b") stops there and finds no key on that page, rather than
// holding the run up.
constexpr uint32_t kMatchLimit = 5'000'000;
constexpr uint32_t kDepthLimit = 100'000;

// The character at text[at] and its length in bytes; an ill-formed byte
// is taken as one character of its own (U+FFFD).
size_t NextCharacter(std::string_view text, size_t at, char32_t* c) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    *c = lead;
    return 1;
  }
  size_t n = 0;
  char32_t v = 0;
  if (lead >= 0xC2 && lead <= 0xDF) n = 2, v = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF) n = 3, v = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4) n = 4, v = lead & 0x07;
  if (n == 0 || at + n > text.size()) {
    *c = 0xFFFD;
    return 1;
  }
  for (size_t k = 1; k < n; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) {
      *c = 0xFFFD;
      return 1;
    }
    v = (v << 6) | (byte(at + k) & 0x3F);
  }
  *c = v;
  return n;
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Reads "line 3, columns 60-75" and its shorter forms.
class RegionReader {
 public:
  explicit RegionReader(std::string_view text) : text_(text) {}

  // Whether the text means to be a region: "line" and a number.
  bool LooksLikeRegion() {
    at_ = 0;
    Blanks();
    if (!Word("line")) return false;
    Blanks();
    return at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]));
  }

  bool Read(int* line, int* first, int* last, std::string* error) {
    at_ = 0;
    long n = 0;
    Blanks();
    Word("line");
    Blanks();
    if (!Number(1, kMaxLine, &n, error, "line")) return false;
    *line = static_cast<int>(n);
    *first = 1;
    *last = 0;
    Blanks();
    if (at_ < text_.size() && text_[at_] == ',') ++at_;
    Blanks();
    if (at_ == text_.size()) return true;
    if (!Word("columns") && !Word("column") && !Word("cols") && !Word("col")) {
      *error = "expected 'columns' after the line";
      return false;
    }
    Blanks();
    if (!Number(1, kMaxColumn, &n, error, "column")) return false;
    *first = *last = static_cast<int>(n);
    Blanks();
    if (at_ < text_.size() && text_[at_] == '-') {
      ++at_;
      Blanks();
      *last = 0;  // to the line's end, unless a number follows
      if (at_ < text_.size()) {
        if (!Number(1, kMaxColumn, &n, error, "column")) return false;
        if (n < *first) {
          *error = "the last column (" + std::to_string(n) + ") is before the first (" +
                   std::to_string(*first) + ")";
          return false;
        }
        *last = static_cast<int>(n);
      }
    }
    Blanks();
    if (at_ != text_.size()) {
      *error = "unexpected '" + std::string(text_.substr(at_)) + "'";
      return false;
    }
    return true;
  }

 private:
  void Blanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
  }
  // The word in any case, not followed by a letter.
  bool Word(std::string_view word) {
    if (text_.size() - at_ < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
      if (std::tolower(static_cast<unsigned char>(text_[at_ + k])) != word[k]) return false;
    const size_t end = at_ + word.size();
    if (end < text_.size() && std::isalpha(static_cast<unsigned char>(text_[end]))) return false;
    at_ = end;
    return true;
  }
  bool Number(long min, long max, long* out, std::string* error, const char* what) {
    long v = 0;
    size_t digits = 0;
    while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) {
      if (v <= max) v = v * 10 + (text_[at_] - '0');
      ++at_;
      ++digits;
    }
    if (digits == 0) {
      *error = std::string("expected a ") + what + " number";
      return false;
    }
    if (v < min || v > max) {
      *error = std::string("a ") + what + " counts from " + std::to_string(min) + " to " +
               std::to_string(max);
      return false;
    }
    *out = v;
    return true;
  }

  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

int ColumnsOf(char32_t c) {
  const bool wide = (c >= 0x1100 && c <= 0x115F) ||   // Hangul initial consonants
                    (c >= 0x2E80 && c <= 0x303E) ||   // CJK radicals, punctuation
                    (c >= 0x3041 && c <= 0x33FF) ||   // kana, CJK compatibility
                    (c >= 0x3400 && c <= 0x4DBF) ||   // CJK extension A
                    (c >= 0x4E00 && c <= 0x9FFF) ||   // CJK unified ideographs
                    (c >= 0xA000 && c <= 0xA4CF) ||   // Yi
                    (c >= 0xAC00 && c <= 0xD7A3) ||   // Hangul syllables
                    (c >= 0xF900 && c <= 0xFAFF) ||   // CJK compatibility ideographs
                    (c >= 0xFE30 && c <= 0xFE4F) ||   // CJK compatibility forms
                    (c >= 0xFF00 && c <= 0xFF60) ||   // full-width forms
                    (c >= 0xFFE0 && c <= 0xFFE6) ||   // full-width signs
                    (c >= 0x20000 && c <= 0x3FFFD);   // CJK extensions B and on
  return wide ? 2 : 1;
}

struct KeyRule::Regex {
  pcre2_code* code = nullptr;
  pcre2_match_data* match = nullptr;
  pcre2_match_context* context = nullptr;
  uint32_t groups = 0;
  ~Regex() {
    pcre2_match_context_free(context);
    pcre2_match_data_free(match);
    pcre2_code_free(code);
  }

  // Null with a reason when the pattern does not compile or has no group.
  static std::unique_ptr<Regex> Compile(const std::string& pattern, std::string* error) {
    auto r = std::make_unique<Regex>();
    int code = 0;
    PCRE2_SIZE offset = 0;
    // UCP: \s, \w and \d know letters and blanks beyond ASCII, so that
    // "(\S+)" ends at an ideographic space too.
    r->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                            PCRE2_UTF | PCRE2_UCP | PCRE2_MULTILINE | PCRE2_MATCH_INVALID_UTF |
                                PCRE2_NEVER_BACKSLASH_C,
                            &code, &offset, nullptr);
    if (r->code == nullptr) {
      PCRE2_UCHAR message[256];
      pcre2_get_error_message(code, message, sizeof message);
      *error = "bad pattern '" + pattern + "': " + reinterpret_cast<const char*>(message) +
               " at offset " + std::to_string(offset);
      return nullptr;
    }
    pcre2_pattern_info(r->code, PCRE2_INFO_CAPTURECOUNT, &r->groups);
    if (r->groups == 0) {
      *error = "the pattern '" + pattern +
               "' has no group: put the key in parentheses, as in 'Invoice no\\. (\\S+)'";
      return nullptr;
    }
    // Not every machine has the JIT; the interpreter gives the same matches.
    pcre2_jit_compile(r->code, PCRE2_JIT_COMPLETE);
    r->match = pcre2_match_data_create_from_pattern(r->code, nullptr);
    r->context = pcre2_match_context_create(nullptr);
    if (r->match == nullptr || r->context == nullptr) {
      *error = "not enough memory for the pattern";
      return nullptr;
    }
    pcre2_set_match_limit(r->context, kMatchLimit);
    pcre2_set_depth_limit(r->context, kDepthLimit);
    return r;
  }
};

KeyRule::KeyRule() = default;
KeyRule::~KeyRule() = default;
KeyRule::KeyRule(KeyRule&&) noexcept = default;
KeyRule& KeyRule::operator=(KeyRule&&) noexcept = default;

KeyRule::KeyRule(const KeyRule& other)
    : line_(other.line_),
      firstColumn_(other.firstColumn_),
      lastColumn_(other.lastColumn_),
      pattern_(other.pattern_) {
  if (other.regex_) {
    std::string error;
    regex_ = Regex::Compile(pattern_, &error);  // compiled once already: it compiles again
  }
}

KeyRule& KeyRule::operator=(const KeyRule& other) {
  if (this != &other) *this = KeyRule(other);
  return *this;
}

bool KeyRule::Parse(std::string_view text, KeyRule* out, std::string* error) {
  KeyRule rule;
  RegionReader region(text);
  if (region.LooksLikeRegion()) {
    std::string why;
    if (!region.Read(&rule.line_, &rule.firstColumn_, &rule.lastColumn_, &why)) {
      *error = "bad region '" + std::string(text) + "': " + why +
               " (line N, columns A-B; a pattern that reads so is written (?:line ...))";
      return false;
    }
    *out = std::move(rule);
    return true;
  }
  if (Trimmed(text).empty()) {
    *error = "an empty key: give a region (line 3, columns 60-75) or a pattern with a group";
    return false;
  }
  rule.pattern_ = std::string(text);
  rule.regex_ = Regex::Compile(rule.pattern_, error);
  if (!rule.regex_) return false;
  *out = std::move(rule);
  return true;
}

std::string KeyRule::KeyOf(std::string_view text) {
  if (regex_) {
    const int rc = pcre2_match(regex_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                               0, 0, regex_->match, regex_->context);
    if (rc < 0) return {};  // no match, or past the limits
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(regex_->match);
    const uint32_t pairs = pcre2_get_ovector_count(regex_->match);
    // The first group that took part: 'Invoice (\S+)|Rechnung (\S+)'.
    for (uint32_t g = 1; g < pairs && g <= regex_->groups; ++g) {
      if (ov[2 * g] == PCRE2_UNSET) continue;
      return std::string(Trimmed(text.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g])));
    }
    return {};
  }
  // The line asked for; past the page's last line there is none.
  size_t start = 0;
  for (int l = 1; l < line_; ++l) {
    const size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) return {};
    start = nl + 1;
  }
  if (start >= text.size()) return {};
  const size_t end = text.find('\n', start);
  const std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
  // The characters whose first column lies in the region.
  size_t from = line.size(), to = line.size();
  int column = 1;
  for (size_t at = 0; at < line.size();) {
    char32_t c = 0;
    const size_t n = NextCharacter(line, at, &c);
    if (lastColumn_ != 0 && column > lastColumn_) {
      to = at;
      break;
    }
    if (column >= firstColumn_ && from == line.size()) from = at;
    column += ColumnsOf(c);
    at += n;
  }
  if (from >= to) return {};
  return std::string(Trimmed(line.substr(from, to - from)));
}

std::string KeyRule::Describe() const {
  if (regex_) return "pattern '" + pattern_ + "'";
  std::string d = "line " + std::to_string(line_);
  if (firstColumn_ == 1 && lastColumn_ == 0) return d;
  d += firstColumn_ == lastColumn_ ? ", column " : ", columns ";
  d += std::to_string(firstColumn_);
  if (lastColumn_ == 0) d += "-";
  else if (lastColumn_ != firstColumn_) d += "-" + std::to_string(lastColumn_);
  return d;
}

}  // namespace scsarchive
