/*
 * Cuts one input into documents by the keys found on its pages and writes each document as a
 * conversion of its own. Split scans the input once and runs it through a text conversion, whose
 * output KeyCollector cuts back into pages to get their keys; DocumentsOf turns the keys into page
 * ranges. Names are chosen for all documents before the first is written. The ranges are then
 * converted, on the pool when it has threads, and their results are settled on the calling thread
 * in page order.
 */
#include "viewer/archive/split.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <utility>

#include "viewer/job/page_ranges.h"
#include "viewer/util/utf8.h"

namespace scsarchive {

namespace {

constexpr const char* kNoKey = "no-key";

bool Unsafe(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F || std::strchr("/\\<>:\"|?*", c) != nullptr;
}

// An empty folder gives the bare name, which is relative to the working directory.
std::string Joined(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The keys of every page, from the text the text conversion makes: the
// pages come as the writer puts them, separated by form feeds (which a
// page's own text never holds: controls are not written).
class KeyCollector {
 public:
  explicit KeyCollector(KeyRule* rule) : rule_(rule) {}
  // A chunk may end anywhere in a page, so the piece after the last form feed waits in text_ for
  // the next call: "ab\fc" ends a page "ab" and holds "c". It returns true in each case, so the
  // collector does not stop the conversion.
  bool Take(const char* data, size_t n) {
    for (;;) {
      const void* ff = std::memchr(data, '\f', n);
      if (ff == nullptr) {
        text_.append(data, n);
        return true;
      }
      const size_t k = static_cast<size_t>(static_cast<const char*>(ff) - data);
      text_.append(data, k);
      EndPage();
      data += k + 1;
      n -= k + 1;
    }
  }
  // The last page has no form feed after it and is ended here. The resize keeps one key a page: a
  // surplus one is cut off, missing ones become empty and so join the document before them. The
  // keys are moved out, so this is called once, after all the text.
  std::vector<std::string> Finish(int32_t pages) {
    EndPage();
    keys_.resize(static_cast<size_t>(pages));
    return std::move(keys_);
  }

 private:
  void EndPage() {
    keys_.push_back(rule_->KeyOf(text_));
    text_.clear();  // keeps its room for the next page
  }
  KeyRule* rule_;
  std::string text_;
  std::vector<std::string> keys_;
};

}  // namespace

// One pass, in which each page either opens a document or extends the last one. The keys "", A,
// "", A, B, A give four documents: page 1 without a key, A on 2 to 4, B on 5 and A again on 6. A
// key that comes back later is not joined to its earlier document.
std::vector<SplitDocument> DocumentsOf(const std::vector<std::string>& pageKeys) {
  std::vector<SplitDocument> documents;
  for (size_t k = 0; k < pageKeys.size(); ++k) {
    const int32_t page = static_cast<int32_t>(k) + 1;
    const std::string& key = pageKeys[k];
    // The first page opens a document even without a key, so back() below has one to return.
    const bool starts = documents.empty() || (!key.empty() && key != documents.back().key);
    if (starts) {
      SplitDocument d;
      d.number = static_cast<int32_t>(documents.size()) + 1;
      d.key = key;
      d.first = page;
      documents.push_back(std::move(d));
    }
    documents.back().last = page;
  }
  return documents;
}

bool NameTemplate::Parse(std::string_view text, NameTemplate* out, std::string* error) {
  // Expand tests for the same names and adds nothing for a field it does not know, so a new field
  // goes into both places.
  static const std::string_view kFields[] = {"key", "n", "first", "last", "file"};
  const auto refuse = [&](const std::string& why) {
    *error = "bad name template '" + std::string(text) + "': " + why;
    return false;
  };
  if (text.empty()) return refuse("it is empty");
  if (text.find('/') != std::string_view::npos)
    return refuse("a name within the folder has no '/'");
  for (size_t at = 0; at < text.size(); ++at) {
    // Doubled braces are looked for first, from the left: "{{{key}}}" reads as "{{", "{key}", "}}"
    // and gives {A} for the key A. At the last character compare sees one character only, so a
    // lone brace does not match.
    if (text.compare(at, 2, "{{") == 0 || text.compare(at, 2, "}}") == 0) {
      ++at;
      continue;
    }
    if (text[at] == '}') return refuse("a '}' without its '{' (a brace is written '}}')");
    if (text[at] != '{') continue;
    const size_t end = text.find('}', at);
    if (end == std::string_view::npos) return refuse("a '{' without its '}' (a brace is written '{{')");
    const std::string_view field = text.substr(at + 1, end - at - 1);
    if (std::find(std::begin(kFields), std::end(kFields), field) == std::end(kFields))
      return refuse("unknown field {" + std::string(field) + "} ({key}, {n}, {first}, {last}, {file})");
    at = end;
  }
  *out = NameTemplate(std::string(text));
  return true;
}

std::string NameTemplate::Expand(const SplitDocument& d, std::string_view file) const {
  std::string name;
  const std::string_view t = text_;
  // Only the template is scanned, not what is filled in: a key that holds "{n}" comes out as it
  // is.
  for (size_t at = 0; at < t.size(); ++at) {
    if (t.compare(at, 2, "{{") == 0 || t.compare(at, 2, "}}") == 0) {
      // Adds one brace of the pair; at++ and the loop's own step pass both.
      name += t[at++];
      continue;
    }
    if (t[at] != '{') {
      name += t[at];
      continue;
    }
    const size_t end = t.find('}', at);  // Parse made sure there is one
    const std::string_view field = t.substr(at + 1, end - at - 1);
    if (field == "key") name += d.key.empty() ? kNoKey : d.key;
    else if (field == "n") name += std::to_string(d.number);
    else if (field == "first") name += std::to_string(d.first);
    else if (field == "last") name += std::to_string(d.last);
    else if (field == "file") name += file;
    at = end;
  }
  return name;
}

// Works a character at a time, so that a multi-byte character is kept whole or replaced whole by
// one '_'.
std::string SafeName(std::string_view name) {
  std::string safe;
  safe.reserve(name.size());
  for (size_t at = 0; at < name.size();) {
    char32_t c = 0;
    const size_t n = scsutil::StrictUtf8At(name, at, &c);
    // C1 controls and the marks that reorder text show a name as another.
    if (n == 0 || (n > 1 && scsutil::DisguisesText(c)) || (n == 1 && Unsafe(name[at]))) {
      safe += '_';
      // At a byte that starts no valid character only that byte is passed, so reading picks up
      // again at the next one.
      at += n == 0 ? 1 : n;
      continue;
    }
    // With 179 bytes kept and a three-byte character next, 182 is over 180 and the name ends at
    // 179.
    if (safe.size() + n > kMaxStem) break;  // cut at a character's end
    safe.append(name, at, n);
    at += n;
  }
  // Done last, since the replacements decide what the first character is: ".." becomes "_..", an
  // empty name "_".
  if (safe.empty() || safe[0] == '.') safe.insert(0, 1, '_');  // also "." and ".."
  return safe;
}

// lstat looks at a link itself instead of what it points to, so a link to a regular file is not
// free. When lstat fails, only ENOENT means that the name is free.
bool NameChooser::Free(const std::string& name) const {
  if (taken_.count(name) != 0) return false;
  struct stat st;
  if (lstat(Joined(folder_, name).c_str(), &st) != 0) return errno == ENOENT;
  // A file of an earlier run is replaced; anything else is left alone.
  return S_ISREG(st.st_mode);
}

std::string NameChooser::Choose(
    const std::string& stem,
    const std::function<std::vector<std::string>(const std::string& name)>& pageFiles) {
  const std::string ext = extension_.empty() ? "" : "." + extension_;
  std::vector<std::string> files;
  // On success, files is left holding the page files of the accepted name, which are marked as
  // taken below.
  const auto free = [&](const std::string& name) {
    if (!Free(name)) return false;
    files.clear();
    if (pageFiles) files = pageFiles(name);
    return std::all_of(files.begin(), files.end(), [this](const std::string& f) { return Free(f); });
  };
  std::string name = stem + ext;
  // The number goes before the extension and starts at 2: A.pdf, then A-2.pdf, then A-3.pdf. For
  // page files the whole set is made anew from each name tried.
  for (int n = 2; !free(name); ++n) name = stem + "-" + std::to_string(n) + ext;
  taken_.insert(name);
  // Page files are taken as well, so a later document cannot be given one of them as its name.
  taken_.insert(files.begin(), files.end());
  return name;
}

// The field a "b", c becomes "a ""b"", c", outer quotes included.
std::string CsvField(std::string_view field) {
  const bool quote = field.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!field.empty() && (field.front() == ' ' || field.back() == ' '));
  if (!quote) return std::string(field);
  std::string q = "\"";
  for (char c : field) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

std::string CsvOf(const std::vector<SplitDocument>& documents) {
  std::string csv = "n,key,first,last,pages,file\n";
  for (const SplitDocument& d : documents) {
    if (!d.error.empty()) continue;
    // Numbers are not closed up when a document is left out: with the second one failed, the list
    // goes from 1 to 3. Both ends of the range count, so pages 3 to 4 are 2 pages.
    csv += std::to_string(d.number) + "," + CsvField(d.key) + "," + std::to_string(d.first) + "," +
           std::to_string(d.last) + "," + std::to_string(d.last - d.first + 1) + "," +
           CsvField(d.file) + "\n";
  }
  return csv;
}

SplitResult Split(const SplitRequest& r, scsjob::WorkerPool* pool) {
  SplitResult result;
  // One scan of the input, which every conversion below follows.
  scsjob::Session scanned;
  std::string reason;
  if (!scanned.Start(r.input, r.settings, &reason)) {
    result.error = r.input->name() + ": " + reason;
    return result;
  }
  result.pages = scanned.Scan();
  if (result.pages <= 0) {
    result.error = r.input->name() + ": has no page to split";
    return result;
  }
  // The key pass and the documents all use this copy, which the scanned session has filled in;
  // r.settings stays as given.
  scsjob::SessionSettings following = r.settings;
  scanned.LetFollow(&following);
  const scsjob::PageSelection everyPage = scsjob::PageSelection::Between(1, result.pages);

  // The keys, from the pages' text, made on the pool.
  KeyRule rule = r.key;
  // Holds the address of rule, a copy of the request's, so rule has to outlive it.
  KeyCollector collector(&rule);
  {
    scsjob::ConvertRequest text;
    text.input = r.input;
    text.settings = following;
    text.format = scsjob::Format::kText;
    text.pages = everyPage;
    text.output = r.input->name();
    text.sink = [&collector](const char* data, size_t n) { return collector.Take(data, n); };
    text.jobs = r.jobs;
    if (r.progress)
      text.progress = [&r](int64_t done, int64_t total) { r.progress("reading keys", done, total); };
    const scsjob::ConvertResult read = scsjob::Convert(text, pool);
    if (!read.ok) {
      result.error = read.error;
      return result;
    }
  }
  const std::vector<std::string> keys = collector.Finish(result.pages);
  result.anyKey = std::any_of(keys.begin(), keys.end(), [](const std::string& k) { return !k.empty(); });
  // Here ok is false while error is empty: the caller tells this case by anyKey.
  if (!result.anyKey) return result;
  result.documents = DocumentsOf(keys);

  const scsjob::FormatRow& format = scsjob::FormatOf(r.format);
  NameChooser names(r.folder, format.extension);
  // Reserved before any document is named, so that a document whose name would be the same gets a
  // suffix instead.
  for (const std::string& name : r.reserved) names.Reserve(name);
  // Named in page order before any conversion runs, so the suffixes do not depend on which one
  // finishes first.
  for (SplitDocument& d : result.documents) {
    std::function<std::vector<std::string>(const std::string&)> pageFiles;
    if (format.filePerPage)
      pageFiles = [&](const std::string& name) {
        std::vector<std::string> files;
        for (int32_t p = d.first; p <= d.last; ++p)
          files.push_back(scsjob::PagePath(name, p, result.pages, r.format));
        return files;
      };
    d.file = names.Choose(SafeName(r.name.Expand(d, r.fileStem)), pageFiles);
  }

  // Each document a conversion of its own on one thread, several at once
  // on the pool: documents are mostly a page or two, too short to share.
  // The conversions wait for nothing, so tasks never wait for tasks.
  const auto request = [&](const SplitDocument& d) {
    scsjob::ConvertRequest c;
    c.input = r.input;
    c.settings = following;
    c.format = r.format;
    c.engine = r.engine;
    c.dpi = r.dpi;
    c.pdf = r.pdf;
    c.pdf.title = scsjob::WithoutExtension(d.file);
    c.pages = scsjob::PageSelection::Between(d.first, d.last);
    c.output = Joined(r.folder, d.file);
    c.jobs = 1;
    return c;
  };
  // The warnings go first because they carry the document's plain name, which the page list may
  // replace below. A failed document keeps its plain name, and the others are still converted.
  const auto settle = [&](SplitDocument& d, const scsjob::ConvertResult& c) {
    if (!c.ok) d.error = c.error.empty() ? d.file + ": not written" : c.error;
    for (const std::string& w : c.warnings) result.warnings.push_back(d.file + ": " + w);
    if (format.filePerPage && c.ok) {
      // The page files, numbered by the input's pages: "A-003.png|A-004.png".
      std::string files;
      // SafeName turns '|' into '_', so a separator cannot be mistaken for part of a stem.
      for (int32_t p = d.first; p <= d.last; ++p)
        files += (p == d.first ? "" : "|") +
                 scsjob::PagePath(d.file, p, result.pages, r.format);
      d.file = files;
    }
  };
  const int64_t total = static_cast<int64_t>(result.documents.size());
  int64_t done = 0;
  if (pool == nullptr || pool->threads() == 0) {
    for (SplitDocument& d : result.documents) {
      settle(d, scsjob::Convert(request(d), nullptr));
      if (r.progress) r.progress("writing documents", ++done, total);
    }
  } else {
    // Bounds the requests and results held at once: 4 threads have at most 8 documents pending.
    const size_t ahead = static_cast<size_t>(2 * pool->threads());
    std::deque<std::pair<size_t, std::future<scsjob::ConvertResult>>> pending;
    scsjob::TaskGroup tasks(pool);  // last: its tasks end before what they use goes
    size_t next = 0;
    while (next < result.documents.size() || !pending.empty()) {
      while (next < result.documents.size() && pending.size() < ahead) {
        // The request is built on this thread and moved into the task as its own copy, so the task
        // does not read the documents that settle changes.
        pending.emplace_back(next, tasks.Submit([c = request(result.documents[next])] {
                               return scsjob::Convert(c, nullptr);
                             }));
        ++next;
      }
      // Waits for the oldest document even if later ones are done, which keeps warnings and
      // progress in page order. Taking it off the queue makes room for one more.
      settle(result.documents[pending.front().first], pending.front().second.get());
      pending.pop_front();
      if (r.progress) r.progress("writing documents", ++done, total);
    }
  }
  result.ok = std::none_of(result.documents.begin(), result.documents.end(),
                           [](const SplitDocument& d) { return !d.error.empty(); });
  return result;
}

}  // namespace scsarchive
