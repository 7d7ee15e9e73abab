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

namespace scsserve {

namespace fs = std::filesystem;

namespace {

std::string VersionOf(const struct stat& st) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (uint64_t v : {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                     static_cast<uint64_t>(st.st_size), static_cast<uint64_t>(st.st_mtim.tv_sec),
                     static_cast<uint64_t>(st.st_mtim.tv_nsec)})
    for (int k = 0; k < 8; ++k) h = (h ^ ((v >> (8 * k)) & 0xFF)) * 1099511628211ull;
  static const char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int k = 15; k >= 0; --k, h >>= 4) text[k] = kDigits[h & 0xF];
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

void CollectUnder(const std::string& dir, std::vector<ServedFileEntry>* out,
                  std::vector<std::string>* problems) {
  std::vector<ServedFileEntry> found;
  std::error_code ec;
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

bool LooksLikeScsFile(const std::string& name) {
  if (name.size() < 5 || name[0] == '.') return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".scs";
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
    files.push_back({path, BaseName(path), static_cast<uint64_t>(st.st_size), {}});
  }
  // A file named twice (itself and under its directory) is shown once.
  std::set<std::pair<dev_t, ino_t>> seen;
  std::erase_if(files, [&](const ServedFileEntry& e) {
    struct stat st;
    return stat(e.path.c_str(), &st) == 0 && !seen.insert({st.st_dev, st.st_ino}).second;
  });
  for (ServedFileEntry& e : files) {
    struct stat st;
    if (stat(e.path.c_str(), &st) == 0) e.version = VersionOf(st);
  }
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
    if (clash[k]) files[k].name = files[k].path;
  return files;
}

}  // namespace scsserve
