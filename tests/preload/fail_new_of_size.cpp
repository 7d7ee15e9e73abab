// Preloaded into scsview by the CLI tests: operator new throws
// std::bad_alloc for every request of exactly SCS_FAIL_NEW_OF bytes, as if
// memory ran out just there (the copy of an argument of a length chosen to
// match). Without the variable it allocates as usual.
#include <cstdlib>
#include <new>

namespace {

std::size_t FailingSize() {
  static const std::size_t size = [] {
    const char* v = std::getenv("SCS_FAIL_NEW_OF");
    return v != nullptr ? static_cast<std::size_t>(std::strtoull(v, nullptr, 10)) : 0;
  }();
  return size;
}

}  // namespace

void* operator new(std::size_t size) {
  if (size != 0 && size == FailingSize()) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
