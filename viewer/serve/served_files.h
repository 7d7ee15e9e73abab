// The files a server shows: those named, and the SCS files found under the
// directories named. Requests address them by their index in this list,
// never by a path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace scsserve {

struct ServedFileEntry {
  std::string path;  // as it is opened
  std::string name;  // as it is shown: relative to the directory it was found under
  uint64_t size = 0;  // when listed
  // Tells this file from another listed under the same number by another
  // run of the server (device, inode, size and time of change, hashed):
  // the page puts it into its requests, so that the browser's cache never
  // answers with another file's pages.
  std::string version;
};

// Whether a file found under a directory is taken: a regular file whose
// name ends in ".scs" (in any case) and is not hidden.
bool LooksLikeScsFile(const std::string& name);

// The files of the paths given, in their order; a directory's files sorted
// by their path under it, hidden directories and symbolic links to
// directories not entered. A file named is taken whatever its name. What
// cannot be read goes into problems ("DIR: no such file"); at most
// kMaxFiles are taken.
std::vector<ServedFileEntry> CollectFiles(const std::vector<std::string>& paths,
                                          std::vector<std::string>* problems);

}  // namespace scsserve
