// The files a server shows: those named, and the SCS files found under the
// directories named. Requests address them by their index in this list,
// never by a path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "viewer/job/input.h"

namespace scsserve {

struct ServedFileEntry {
  std::string path;  // as it is opened
  // As it is shown: relative to the directory it was found under, with the
  // characters that would hide or disguise it escaped (DisplayName).
  std::string name;
  uint64_t size = 0;  // when listed
  // The file listed: the one opened must be this one, so that a name that
  // came to lead elsewhere after the listing (a link put in its place) is
  // not followed.
  uint64_t device = 0;
  uint64_t inode = 0;
  bool link = false;  // found under a directory as a symbolic link
  // Tells this file from another listed under the same number by another
  // run of the server (device, inode, size and time of change, hashed):
  // the page puts it into its requests, so that the browser's cache never
  // answers with another file's pages.
  std::string version;
};

using scsjob::LooksLikeScsFile;

// A name as the list and titles show it: the controls that reorder or
// break text (bidirectional controls such as U+202E, C0 and C1 controls,
// line and paragraph separators) written as escapes ("\u202E", "\n"), so
// that "invoice\u202Efdp.scs" cannot pose as "invoicepdf.scs"; a byte that
// is no UTF-8 as "\xFF", a backslash as "\\" so that no two names show
// alike. Other text stays as it is.
std::string DisplayName(const std::string& name);

// The files of the paths given, in their order; a directory's files sorted
// by their path under it, hidden directories and symbolic links to
// directories not entered. Under a directory only regular files whose real
// path lies inside it are taken: a link to a file elsewhere is left out
// (and said so in problems), a
// link to a file inside is listed once, under the target's own name when
// that is listed too. A file named is taken whatever its name, links
// included. What cannot be read goes into problems ("DIR: no such file");
// at most kMaxFiles are taken.
std::vector<ServedFileEntry> CollectFiles(const std::vector<std::string>& paths,
                                          std::vector<std::string>* problems);

}  // namespace scsserve
