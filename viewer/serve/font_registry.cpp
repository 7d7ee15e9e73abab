/*
 * Rendering a page calls UrlOf through the settings' callback, which records the face under its
 * family; a later request for that URL has Find look the family up and load the file once for
 * reuse.
 */
#include "viewer/serve/font_registry.h"

#include "viewer/render/font_subset.h"
#include "viewer/render/svg_fonts.h"

namespace scsserve {

scsrender::SvgSettings FontRegistry::SvgSettings() {
  scsrender::SvgSettings settings;
  settings.fonts = scsrender::SvgSettings::Fonts::kLinked;
  // The callback holds this registry's address, so the registry must outlive the settings and
  // their copies.
  settings.fontUrl = [this](const scsrender::Face& face) { return UrlOf(face); };
  return settings;
}

std::string FontRegistry::UrlOf(const scsrender::Face& face) {
  std::string family = scsrender::SvgFontFamily(face);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A family seen before keeps its entry, and with it any bytes already read.
    byFamily_.try_emplace(family).first->second.face = &face;
  }
  return kFontPath + family;
}

bool FontRegistry::Find(const std::string& family, Font* font) {
  const scsrender::Face* face = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = byFamily_.find(family);
    if (it == byFamily_.end()) return false;
    face = it->second.face;
    font->bytes = it->second.bytes;
  }
  font->mimeType = scsrender::FontMimeType(*face);
  if (font->bytes) return true;
  // Read outside the lock (a CJK face is megabytes); two first requests at
  // once read it twice, and the first kept stays.
  auto bytes = std::make_shared<const std::string>(scsrender::FaceFontFile(*face));
  // An empty result is not stored, so the next request reads again.
  if (bytes->empty()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  Entry& entry = byFamily_[family];
  if (!entry.bytes) entry.bytes = std::move(bytes);
  font->bytes = entry.bytes;
  return true;
}

}  // namespace scsserve
