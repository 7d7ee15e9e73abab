// The fonts the served SVG pages link to: each face a page uses is named by
// its family (SvgFontFamily) in a URL under /font/, and only faces some page
// has used are served there. Faces live for the process, so the registry
// keeps pointers to them. Thread-safe.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "viewer/render/font_cache.h"
#include "viewer/render/render.h"

namespace scsserve {

inline constexpr char kFontPath[] = "/font/";

class FontRegistry {
 public:
  // SVG settings whose pages link their faces here.
  scsrender::SvgSettings SvgSettings();

  // The URL of the face's font file; the face is served from then on.
  std::string UrlOf(const scsrender::Face& face);

  struct Font {
    std::shared_ptr<const std::string> bytes;
    const char* mimeType = "";
  };
  // The font file of a family some page used; false when there is none.
  bool Find(const std::string& family, Font* font);

 private:
  struct Entry {
    const scsrender::Face* face = nullptr;
    std::shared_ptr<const std::string> bytes;  // read on first request
  };
  std::mutex mutex_;
  std::map<std::string, Entry> byFamily_;
};

}  // namespace scsserve
