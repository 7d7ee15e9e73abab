// The sequence in which the fuzz target, its replay test and the trace tool
// drive one filter over bytes held in memory, as a viewer drives it: open,
// scan, convert every page with a search text set, jump to pages (backwards,
// past the end, to pages never indexed), search, ask the size. It drives
// the filter's entry points itself, not through a session: it tests the
// filter, calls no viewer makes among them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "viewer/docbuilder/document.h"
#include "viewer/job/reading.h"
#include "viewer/services/mapper.h"

namespace scsdrive {

struct Settings {
  scsjob::Reading reading;  // the caller sets the document's country from it
  uint16_t pageEndResult = 0;
  const char* needle = "A";  // in the line encoding
  int32_t flags = 0;         // 1: without regard to case
};

// The settings the fuzz target reads from an input's first two bytes, and
// whether it switches the log and the journal on; false for an input too
// short to hold them.
struct Prefix {
  Settings settings;
  bool log = false;
  bool journal = false;
};
bool ReadPrefix(const uint8_t* data, size_t size, Prefix* out);

// Runs the sequence over the n bytes with a document and services the
// caller has set up (country, page-end answer, journal and log sinks).
// After every conversion call `drain` gets the document to take its pages.
void Drive(const uint8_t* bytes, size_t n, const Settings& settings, rdx::Document& doc,
           svc::Mapper& mapper, const std::function<void(rdx::Document&)>& drain);

}  // namespace scsdrive
