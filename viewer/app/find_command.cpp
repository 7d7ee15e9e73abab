// scsview find: the lines that hold a text, page by page.
#include <cstdio>

#include "viewer/app/commands.h"
#include "viewer/job/find.h"

namespace scsview {

int RunFind(const Invocation& given) {
  auto source = OpenInput(given.inputs.front());
  if (!source) return kExitError;
  scsjob::CodePageGuess guess;
  const Invocation inv = ReadingOf(given, *source, &guess);
  if (inv.verbose) Complain(source->name() + ": code page " + guess.Describe());
  InputCheck check(inv, source->name(), source);
  const scsjob::SessionSettings settings = SettingsOf(inv);
  // The text must live as long as the filter may use it: as typed, and as
  // printed where the file stores right-to-left text so.
  std::vector<std::string> needles;
  const scsjob::Reading& reading = settings.reading;
  for (const std::string& form : scsjob::SearchForms(inv.text, reading.textOrder)) {
    const std::optional<std::string> needle =
        scsjob::EncodeSearchText(form, reading.codePage, reading.Country());
    if (!needle) {
      Complain("'" + inv.text + "' cannot be written in code page " +
               std::to_string(reading.codePage));
      return kExitError;
    }
    needles.push_back(*needle);
  }
  // Every form is the same characters in another order: as long as the first.
  if (needles.front().size() > scsjob::LongestLineText()) {
    Warn(inv, "the text takes " + std::to_string(needles.front().size()) + " bytes in code page " +
                  std::to_string(reading.codePage) + ", more than a line can hold (" +
                  std::to_string(scsjob::LongestLineText()) + "): no line holds it");
    return kExitNotFound;
  }
  scsjob::Session session;
  std::string reason;
  if (!session.Start(source, settings, &reason)) {
    Complain(source->name() + ": " + reason);
    return kExitError;
  }
  const int32_t pages = session.Scan();
  std::vector<std::string> warnings;
  const std::vector<scsjob::PageRange> ranges = inv.pages.Within(pages, &warnings);
  for (const std::string& w : warnings) Warn(inv, source->name() + ": " + w);
  // As convert: pages asked for of which the file has none are no search.
  if (ranges.empty()) {
    Complain(source->name() + ": no page to search (it has " + std::to_string(pages) + ")");
    return kExitError;
  }
  bool found = false;
  scsjob::FindPages(session, pages, ranges, needles, inv.ignoreCase,
                    [&](int32_t page, const std::vector<std::string>& lines) {
                      found = true;
                      if (inv.quiet) return false;  // the exit status says it
                      if (inv.count) {
                        std::printf("page %d: %zu\n", page, lines.size());
                      } else {
                        for (const std::string& line : lines)
                          std::printf("page %d: %s\n", page, line.c_str());
                      }
                      return true;
                    });
  std::fflush(stdout);
  return found ? kExitOk : kExitNotFound;
}

}  // namespace scsview
