/*
 * Connects an input file, a document and a mapper to one filter and drives it. Start must succeed
 * before Scan or ConvertCall, which use the filter unchecked.
 */
#include "viewer/app/session.h"

namespace scsview {

// Runs before the members are destroyed, so the filter goes while what it was given still exists.
Session::~Session() { delete filter; }

bool Session::Start(const std::string& input, const SessionSettings& settings,
                    std::string* error) {
  if (!file.Open(input, error)) return false;
  doc.SetCountry(settings.country);
  doc.SetPageEndResult(settings.wholeFile ? 1 : 0);
  if (std::FILE* trace = settings.trace)
    doc.SetJournal([trace](std::string_view line) { std::fwrite(line.data(), 1, line.size(), trace); });
  if (std::FILE* log = settings.log)
    mapper.SetLogSink([log](std::string_view text) { std::fwrite(text.data(), 1, text.size(), log); });
  filter = GetSCSFlt(file.handle(), doc.handle(), mapper.handle(), InputFile::Stream());
  if (filter == nullptr) {
    *error = "not enough memory for the filter";
    return false;
  }
  filter->SetCodePage(settings.codePage);
  if (filter->Open(0) == 0) {
    *error = "the filter could not open it";
    return false;
  }
  // Ends counted while opening become the baseline, so Ended reports only later changes.
  MarkEnds();
  return true;
}

int32_t Session::Scan() {
  filter->SCSScnFile();
  int32_t flag = 0;
  return static_cast<int32_t>(filter->SCSGetPos(0, &flag));
}

void Session::ConvertCall() { filter->SCSCvtFile(); }

}  // namespace scsview
