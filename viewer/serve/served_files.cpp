#include "viewer/serve/served_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "viewer/serve/limits.h"
#include "viewer/util/fnv1a.h"
#include "viewer/util/utf8.h"

namespace scsserve {

namespace fs = std::filesystem;

namespace {

std::string VersionOf(const struct stat& st) {
  uint64_t h = scsutil::kFnv1aStart;
  for (uint64_t v : {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                     static_cast<uint64_t>(st.st_size), static_cast<uint64_t>(st.st_mtim.tv_sec),
                     static_cast<uint64_t>(st.st_mtim.tv_nsec)})
    h = scsutil::Fnv1aWord(h, v);
  static const char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (size_t k = 16; k-- > 0; h >>= 4) text[k] = kDigits[h & 0xF];
  return text;
}

std::string Reason(int error) {
  if (error == ENOENT) return "no such file";
  return std::strerror(error);
}

std::string BaseName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool Hidden(const fs::path& part) {
  const std::string s = part.filename().string();
  return !s.empty() && s[0] == '.';
}

// Whether a real (canonical) path lies inside the real path of a directory.
bool Inside(const std::string& real, const std::string& root) {
  if (root == "/") return true;
  return real.size() > root.size() && real.compare(0, root.size(), root) == 0 &&
         real[root.size()] == '/';
}

void CollectUnder(const std::string& dir, std::vector<ServedFileEntry>* out,
                  std::vector<std::string>* problems) {
  std::vector<ServedFileEntry> found;
  std::error_code ec;
  // The directory named may itself be a link: what lies inside its target
  // is inside.
  const std::string root = fs::canonical(dir, ec).string();
  if (ec) {
    problems->push_back(dir + ": " + ec.message());
    return;
  }
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  if (ec) {
    problems->push_back(dir + ": " + ec.message());
    return;
  }
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) {
      problems->push_back(dir + ": " + ec.message());
      break;
    }
    const fs::directory_entry& entry = *it;
    if (Hidden(entry.path())) {
      if (entry.is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    // A link to a directory is not followed: it could lead back up.
    if (entry.is_symlink(ec) && entry.is_directory(ec)) {
      it.disable_recursion_pending();
      continue;
    }
    if (!entry.is_regular_file(ec) || !LooksLikeScsFile(entry.path().filename().string())) continue;
    ServedFileEntry e;
    e.link = entry.is_symlink(ec);
    // A link to a file elsewhere (passwd.scs -> /etc/passwd) would serve
    // what the directory does not hold.
    if (e.link) {
      const std::string real = fs::canonical(entry.path(), ec).string();
      if (ec) continue;
      if (!Inside(real, root)) {
        problems->push_back(DisplayName(entry.path().string()) +
                            ": left out: a link to a file outside " + dir);
        continue;
      }
    }
    e.path = entry.path().string();
    e.name = entry.path().lexically_relative(dir).string();
    e.size = entry.file_size(ec);
    found.push_back(std::move(e));
    if (found.size() + out->size() >= kMaxFiles) break;
  }
  std::sort(found.begin(), found.end(),
            [](const ServedFileEntry& a, const ServedFileEntry& b) { return a.name < b.name; });
  for (ServedFileEntry& e : found) out->push_back(std::move(e));
}

}  // namespace

std::string DisplayName(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(name.size());
  for (size_t at = 0; at < name.size();) {
    char32_t c = 0;
    const size_t n = scsutil::StrictUtf8At(name, at, &c);
    if (n == 0) {
      // Not UTF-8: as JSON would make any such byte U+FFFD, two names
      // would show alike.
      const auto byte = static_cast<unsigned char>(name[at++]);
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xF];
      continue;
    }
    if (c == '\\') {
      shown += "\\\\";  // the escape itself, so that no name shows as another's escape
    } else if (!scsutil::DisguisesText(c)) {
      shown.append(name, at, n);
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else {
      shown += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) shown += kHex[(c >> shift) & 0xF];
    }
    at += n;
  }
  return shown;
}

std::vector<ServedFileEntry> CollectFiles(const std::vector<std::string>& paths,
                                          std::vector<std::string>* problems) {
  std::vector<ServedFileEntry> files;
  for (const std::string& path : paths) {
    if (files.size() >= kMaxFiles) {
      problems->push_back(path + ": left out; at most " + std::to_string(kMaxFiles) +
                          " files are served");
      break;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      problems->push_back(path + ": " + Reason(errno));
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      const size_t before = files.size();
      CollectUnder(path, &files, problems);
      if (files.size() == before) problems->push_back(path + ": holds no .scs file");
      continue;
    }
    if (!S_ISREG(st.st_mode)) {
      problems->push_back(path + ": not a regular file");
      continue;
    }
    ServedFileEntry e;
    e.path = path;
    e.name = BaseName(path);
    e.size = static_cast<uint64_t>(st.st_size);
    files.push_back(std::move(e));
  }
  // The identity and version of each file; one that went meanwhile has
  // neither and is left out.
  std::erase_if(files, [problems](ServedFileEntry& e) {
    struct stat st;
    if (stat(e.path.c_str(), &st) != 0) {
      problems->push_back(e.path + ": " + Reason(errno));
      return true;
    }
    e.device = static_cast<uint64_t>(st.st_dev);
    e.inode = static_cast<uint64_t>(st.st_ino);
    e.version = VersionOf(st);
    return false;
  });
  // A file listed twice (named and found under its directory, or found
  // again through a link to it) is shown once: under its own name rather
  // than a link's, else where it came first.
  using Identity = std::pair<uint64_t, uint64_t>;
  std::set<Identity> seen;
  for (const ServedFileEntry& e : files)
    if (!e.link) seen.insert({e.device, e.inode});
  std::set<Identity> linked;
  std::set<Identity> kept;
  std::erase_if(files, [&](const ServedFileEntry& e) {
    const Identity id{e.device, e.inode};
    if (e.link && (seen.count(id) != 0 || !linked.insert(id).second)) return true;
    return !e.link && !kept.insert(id).second;
  });
  for (ServedFileEntry& e : files) e.name = DisplayName(e.name);
  // Names shown must tell files apart: where two clash, both show their path.
  std::vector<size_t> order(files.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return files[a].name < files[b].name; });
  std::vector<bool> clash(files.size(), false);
  for (size_t k = 1; k < order.size(); ++k)
    if (files[order[k]].name == files[order[k - 1]].name)
      clash[order[k]] = clash[order[k - 1]] = true;
  for (size_t k = 0; k < files.size(); ++k)
    if (clash[k]) files[k].name = DisplayName(files[k].path);
  return files;
}

}  // namespace scsserve
