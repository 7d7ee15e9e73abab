// Fuzz target: arbitrary bytes as an SCS file. The first two bytes choose
// the document's settings and the search; the rest is the file, driven as
// fuzz/drive.h says.
#include <cstddef>
#include <cstdint>

#include "fuzz/drive.h"
#include "viewer/render/render.h"

namespace {

void Drain(rdx::Document& doc) {
  for (const rdx::Page& page : doc.TakeModel().pages) (void)scsrender::PageText(page);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  scsdrive::Prefix prefix;
  if (!scsdrive::ReadPrefix(data, size, &prefix)) return 0;
  rdx::Document doc;
  doc.SetCountry(prefix.settings.reading.Country());
  doc.SetPageEndResult(prefix.settings.pageEndResult);
  svc::Mapper mapper;
  // Logging and the journal on for some inputs, so their paths run too.
  if (prefix.log) mapper.SetLogSink([](std::string_view) {});
  if (prefix.journal) doc.SetJournal([](std::string_view) {});
  scsdrive::Drive(data + 2, size - 2, prefix.settings, doc, mapper, Drain);
  return 0;
}
