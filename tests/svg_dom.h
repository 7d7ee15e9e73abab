// The elements, attributes and text of an SVG document as the SVG writer
// writes it, for tests to read back. Whether a document is well-formed XML
// is expat's to say; this reads what the writer writes (no DOCTYPE, CDATA
// or processing instructions) and fails on anything else.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace scstest {

// An element with its attributes and children, or (name empty) text.
struct Node {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::vector<Node> children;
  std::string text;

  std::string Attribute(const std::string& key) const {
    auto it = attributes.find(key);
    return it == attributes.end() ? std::string() : it->second;
  }
  // Every element of that name below this one, in document order.
  void FindAll(const std::string& tag, std::vector<const Node*>* found) const {
    for (const Node& child : children) {
      if (child.name == tag) found->push_back(&child);
      child.FindAll(tag, found);
    }
  }
  std::vector<const Node*> Elements() const {
    std::vector<const Node*> elements;
    for (const Node& child : children)
      if (!child.name.empty()) elements.push_back(&child);
    return elements;
  }
  std::vector<const Node*> All(const std::string& tag) const {
    std::vector<const Node*> found;
    FindAll(tag, &found);
    return found;
  }
};

// The document's root element; false when the text is not one element.
bool ReadSvg(std::string_view xml, Node* root);

}  // namespace scstest
