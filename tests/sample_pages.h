// The pages of the sample documents through the real filter, each script
// with the code page and country scsview converts it with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "viewer/docbuilder/page_model.h"

namespace scstest {

struct SampleScript {
  const char* name;  // samples/scripts/NAME.scs
  int32_t country;
  int32_t codePage;
};

inline constexpr SampleScript kSampleScripts[] = {
    {"japanese", 81, 930}, {"korean", 82, 833}, {"chinese", 86, 836}, {"taiwanese", 88, 37},
    {"greek", 1, 875},     {"hebrew", 1, 424},  {"arabic", 1, 420},
};

// Every page of samples/FILE. With search text (in the code page's output
// encoding: plain ASCII is itself) the runs that hold it are highlighted.
// The pages read right-to-left text in the order given.
std::vector<rdx::Page> SamplePages(const std::string& file, int32_t country = 1,
                                   int32_t codePage = 37, const char* search = nullptr,
                                   rdx::TextOrder order = rdx::TextOrder::kVisual);

}  // namespace scstest
