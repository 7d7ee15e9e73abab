// How a file is read: the code page its text is in, the country that picks
// a code page's reading (double-byte text, right-to-left text) and how
// right-to-left text is stored. The command line, the server, the sessions
// and the fuzz driver all hold one of these; what is not given takes its
// default here, and only here.
#pragma once

#include <cstdint>
#include <optional>

#include "host/countries.h"
#include "viewer/docbuilder/codepages.h"
#include "viewer/docbuilder/page_model.h"

namespace scsjob {

// The code page a file is read in when none is given or detected: US English.
constexpr int32_t kDefaultCodePage = 37;

struct Reading {
  int32_t codePage = kDefaultCodePage;  // as the filter's SetCodePage takes it
  // Unset: the country the code page implies (930: 81), else the default.
  std::optional<int32_t> country;
  rdx::TextOrder textOrder = rdx::TextOrder::kVisual;

  // The country the file is read in.
  int32_t Country() const {
    if (country) return *country;
    const int32_t implied = rdx::CountryOfCodePage(static_cast<uint16_t>(codePage));
    return implied != 0 ? implied : kCountryDefault;
  }
  // The same reading, its country resolved: two readings that read a file
  // alike are then equal.
  Reading Resolved() const {
    Reading r = *this;
    r.country = Country();
    return r;
  }
  bool operator==(const Reading&) const = default;
};

}  // namespace scsjob
