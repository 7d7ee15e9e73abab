/*
 * Runs one sample document through the test harness and returns the laid-out pages, with search
 * text and text order set before the conversion that uses them.
 */
#include "tests/sample_pages.h"

#include <fstream>
#include <sstream>

#include "tests/harness.h"

namespace scstest {

std::vector<rdx::Page> SamplePages(const std::string& file, int32_t country, int32_t codePage,
                                   const char* search, rdx::TextOrder order) {
  std::ifstream in(std::string(SAMPLES_DIR) + "/" + file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  Harness h(bytes.str(),
            Options{.country = country, .codePage = codePage, .journal = false, .log = false});
  if (search != nullptr) h.base().SetSearchText(search, 0);
  h.doc().SetTextOrder(order);
  h.ConvertAll();
  // The vector is returned by value, so the pages outlive the harness.
  return h.doc().model().pages;
}

}  // namespace scstest
