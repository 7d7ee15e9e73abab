// The pages made lately, kept for the next request of the same page: a
// least-recently-used cache bounded in bytes. Thread-safe.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace scsserve {

class PageCache {
 public:
  // A page larger than maxBytes / kMaxCachedPageFraction is not kept.
  explicit PageCache(size_t maxBytes);

  // The bytes kept under the key, or null.
  std::shared_ptr<const std::string> Get(const std::string& key);
  void Put(const std::string& key, std::shared_ptr<const std::string> bytes);

  size_t bytes() const;
  size_t entries() const;

 private:
  struct Entry {
    std::string key;
    std::shared_ptr<const std::string> bytes;
  };
  const size_t maxBytes_;
  mutable std::mutex mutex_;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> byKey_;
  size_t bytes_ = 0;
};

}  // namespace scsserve
