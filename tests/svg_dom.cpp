/*
 * Turns SVG text into a tree of Nodes in one forward pass of recursive descent. A single position,
 * shared by the parsing steps, moves through the text: Element reads a tag and its attributes,
 * then its content, calling itself for each child. Attribute values and text go through Decoded,
 * which resolves entities. The first failure ends the whole read with false, and the tree may then
 * be partly filled.
 */
#include "tests/svg_dom.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>

namespace scstest {

namespace {

// Appends one code point as one to four bytes, six bits to each continuation byte: U+05D0 becomes
// D7 90.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

class Reader {
 public:
  explicit Reader(std::string_view xml) : xml_(xml) {}

  bool Document(Node* root) {
    Skip();
    // Blanks may follow the root element; a second element or stray text leaves the position short
    // of the end and fails.
    return Element(root) && (Skip(), at_ == xml_.size());
  }

 private:
  void Skip() {
    while (at_ < xml_.size() && std::isspace(static_cast<unsigned char>(xml_[at_]))) ++at_;
  }
  // Returns an empty string, without moving, when no name character is next; callers take that as
  // failure.
  std::string Name() {
    const size_t start = at_;
    while (at_ < xml_.size() && (std::isalnum(static_cast<unsigned char>(xml_[at_])) ||
                                 xml_[at_] == '-' || xml_[at_] == ':' || xml_[at_] == '_'))
      ++at_;
    return std::string(xml_.substr(start, at_ - start));
  }
  bool Decoded(std::string_view raw, std::string* out) {
    for (size_t k = 0; k < raw.size(); ++k) {
      if (raw[k] == '<') return false;
      if (raw[k] != '&') {
        *out += raw[k];
        continue;
      }
      const size_t end = raw.find(';', k);
      if (end == std::string_view::npos) return false;
      const std::string_view entity = raw.substr(k + 1, end - k - 1);
      if (entity == "amp")
        *out += '&';
      else if (entity == "lt")
        *out += '<';
      else if (entity == "gt")
        *out += '>';
      else if (entity == "quot")
        *out += '"';
      else if (entity == "apos")
        *out += '\'';
      else if (entity.size() > 1 && entity[0] == '#')
        AppendUtf8(*out,
                   static_cast<uint32_t>(
                       entity[1] == 'x'
                           ? std::strtoul(std::string(entity.substr(2)).c_str(), nullptr, 16)
                           : std::strtoul(std::string(entity.substr(1)).c_str(), nullptr, 10)));
      else
        return false;
      // Continue at the semicolon, which the loop's increment then passes: in "a&#x41;b" k goes
      // from 1 to 6, and b is read next.
      k = end;
    }
    return true;
  }
  // Expects the position on '<' and, on success, leaves it just past the element.
  bool Element(Node* node) {
    if (at_ >= xml_.size() || xml_[at_] != '<') return false;
    ++at_;
    node->name = Name();
    if (node->name.empty()) return false;
    for (;;) {
      Skip();
      if (at_ >= xml_.size()) return false;
      if (xml_.substr(at_, 2) == "/>") {
        at_ += 2;
        return true;
      }
      if (xml_[at_] == '>') {
        ++at_;
        break;
      }
      const std::string key = Name();
      Skip();
      if (key.empty() || at_ + 1 >= xml_.size() || xml_[at_] != '=') return false;
      ++at_;
      Skip();
      const char quote = xml_[at_];
      if (quote != '"' && quote != '\'') return false;
      // Only the same kind of quote ends the value, so the other kind may stand inside it.
      const size_t end = xml_.find(quote, at_ + 1);
      if (end == std::string_view::npos) return false;
      std::string value;
      if (!Decoded(xml_.substr(at_ + 1, end - at_ - 1), &value)) return false;
      // emplace refuses a key already present, so a repeated attribute fails.
      if (!node->attributes.emplace(key, value).second) return false;
      at_ = end + 1;
    }
    for (;;) {
      const size_t lt = xml_.find('<', at_);
      if (lt == std::string_view::npos) return false;
      // Blanks between tags are kept as text nodes; adjacent tags get none.
      if (lt > at_) {
        Node text;
        if (!Decoded(xml_.substr(at_, lt - at_), &text.text)) return false;
        node->children.push_back(std::move(text));
      }
      at_ = lt;
      // Tested before reading a child, since Element would find no name after "</" and fail.
      if (xml_.substr(at_, 2) == "</") {
        at_ += 2;
        if (Name() != node->name) return false;
        Skip();
        if (at_ >= xml_.size() || xml_[at_] != '>') return false;
        ++at_;
        return true;
      }
      Node child;
      if (!Element(&child)) return false;
      node->children.push_back(std::move(child));
    }
  }

  std::string_view xml_;
  size_t at_ = 0;
};

}  // namespace

// Nodes hold their own strings, so the tree may outlive xml. Pass a fresh root: attributes and
// children are added to those it already has.
bool ReadSvg(std::string_view xml, Node* root) { return Reader(xml).Document(root); }

}  // namespace scstest
