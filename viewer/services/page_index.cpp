/*
 * Reports the index's totals, each a snapshot under the lock that the owner's next store may
 * outdate.
 */
#include "viewer/services/page_index.h"

namespace svc {

size_t PageIndex::records() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return store_.records();
}

std::optional<int32_t> PageIndex::highest() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return store_.highest();
}

size_t PageIndex::memoryBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Both sizeof(*this) and store_.memoryBytes() include the store object itself, so one is taken
  // off.
  return sizeof(*this) + store_.memoryBytes() - sizeof(store_);
}

}  // namespace svc
