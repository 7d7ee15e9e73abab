// Splitting a run into documents: the key of every page (from its text as
// text output makes it), a new document wherever the key changes, and each
// document converted into a folder under a name made from a template.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/archive/doc_key.h"
#include "viewer/job/convert.h"
#include "viewer/job/formats.h"
#include "viewer/job/input.h"
#include "viewer/job/session.h"
#include "viewer/job/worker_pool.h"

namespace scsarchive {

struct SplitDocument {
  int32_t number = 0;  // 1-based, in page order
  std::string key;     // empty: the pages before the first key
  int32_t first = 0;   // its pages, 1-based, inclusive
  int32_t last = 0;
  std::string file;   // its name within the folder
  std::string error;  // why it was not written; empty when it was
};

// The documents of a run, from the key of each of its pages: a new one
// starts at each page whose key differs from the current document's; a page
// without a key belongs to the current document; pages before the first
// key make a document of their own, without a key.
std::vector<SplitDocument> DocumentsOf(const std::vector<std::string>& pageKeys);

// The name of a document from a template: {key}, {n}, {first}, {last} and
// {file} (the input's name without its extension); "{{" and "}}" are
// braces. A key that is empty reads as "no-key".
class NameTemplate {
 public:
  NameTemplate() : NameTemplate(Default()) {}
  static const char* Default() { return "{key}"; }
  // False with a reason for an unknown field, a lone brace, a '/' (the
  // name is one file's in the folder) or an empty template.
  static bool Parse(std::string_view text, NameTemplate* out, std::string* error);
  // The name with the fields filled in, not yet made safe (SafeName).
  std::string Expand(const SplitDocument& document, std::string_view file) const;

 private:
  explicit NameTemplate(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// The longest name a document's file stem takes, in bytes: room is left
// within a file name's 255 for a suffix, the extension, a page number and
// the temporary name the output is written under.
inline constexpr size_t kMaxStem = 180;

// A name that is one plain file name: '/', '\\', controls, NUL, the
// characters other systems refuse (<>:"|?*) and bytes that are no UTF-8
// become '_'; a name that is empty, "." or ".." or starts with a dot
// (hidden) gets a '_' in front; one longer than kMaxStem is cut at a
// character's end.
std::string SafeName(std::string_view name);

// File names in one folder, each given once: a stem asked for again gets
// "-2", "-3" (the first free). A name that exists in the folder as anything
// but a regular file (a link, a folder, a device) is never written over and
// counts as taken.
class NameChooser {
 public:
  NameChooser(std::string folder, std::string extension)
      : folder_(std::move(folder)), extension_(std::move(extension)) {}
  // Marks a file name as not to be used (the list's own).
  void Reserve(const std::string& name) { taken_.insert(name); }
  // "stem.ext", or the stem with the first free suffix. Of a format written
  // a file a page, pageFiles gives the files a name makes ("A.png": pages
  // 3 and 4 are "A-3.png" and "A-4.png"): all of them must be free.
  std::string Choose(const std::string& stem,
                     const std::function<std::vector<std::string>(const std::string& name)>&
                         pageFiles = {});

 private:
  bool Free(const std::string& name) const;
  std::string folder_;
  std::string extension_;
  std::set<std::string> taken_;
};

// A field of a CSV line: quoted when it holds a comma, a quote, a line end
// or blanks at either end, quotes doubled.
std::string CsvField(std::string_view field);
// The list of the documents: a header "n,key,first,last,pages,file" and a
// line each, ended by '\n'; those not written are left out.
std::string CsvOf(const std::vector<SplitDocument>& documents);

struct SplitRequest {
  std::shared_ptr<scsjob::InputSource> input;
  scsjob::SessionSettings settings;
  KeyRule key;
  NameTemplate name;
  std::string folder;    // where the documents go; it exists
  std::string fileStem;  // {file}
  std::vector<std::string> reserved;  // names in the folder not to use
  scsjob::Format format = scsjob::Format::kPdf;
  scsjob::PdfEngine engine = scsjob::PdfEngine::kOwn;
  int dpi = 96;
  scsrender::PdfSettings pdf;  // the title is each document's name
  int jobs = 1;
  // Told on the caller's thread: what is being done, pages or documents
  // done of all.
  std::function<void(const char* stage, int64_t done, int64_t total)> progress;
};

struct SplitResult {
  bool ok = false;     // every document written
  std::string error;   // of the run as a whole (the input could not be read)
  std::vector<std::string> warnings;
  int32_t pages = 0;
  bool anyKey = false;  // some page holds a key; when none does, nothing is written
  std::vector<SplitDocument> documents;
};

SplitResult Split(const SplitRequest& request, scsjob::WorkerPool* pool);

}  // namespace scsarchive
