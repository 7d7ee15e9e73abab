/*
 * Keeps a list in order of use and a map from key to list node, both guarded by one mutex, so a
 * lookup never walks the list. Put evicts from the back until the byte total fits.
 */
#include "viewer/serve/page_cache.h"

#include "viewer/serve/limits.h"

namespace scsserve {

PageCache::PageCache(size_t maxBytes) : maxBytes_(maxBytes) {}

std::shared_ptr<const std::string> PageCache::Get(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = byKey_.find(key);
  if (it == byKey_.end()) return nullptr;
  // Splicing relinks the node in place, so the iterator in byKey_ stays valid.
  order_.splice(order_.begin(), order_, it->second);
  return it->second->bytes;
}

void PageCache::Put(const std::string& key, std::shared_ptr<const std::string> bytes) {
  if (!bytes || bytes->size() > maxBytes_ / kMaxCachedPageFraction) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (byKey_.count(key) != 0) return;  // made twice at once: the first stays
  order_.push_front({key, std::move(bytes)});
  byKey_.emplace(key, order_.begin());
  bytes_ += order_.front().bytes->size();
  while (bytes_ > maxBytes_ && !order_.empty()) {
    bytes_ -= order_.back().bytes->size();
    // Erased before pop_back, which destroys the node holding this key.
    byKey_.erase(order_.back().key);
    order_.pop_back();
  }
}

size_t PageCache::bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

size_t PageCache::entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return order_.size();
}

}  // namespace scsserve
