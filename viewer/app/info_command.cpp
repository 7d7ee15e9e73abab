// scsview info: what a scan says of a file.
#include <cstdio>
#include <string>

#include "viewer/app/commands.h"
#include "viewer/job/document_info.h"

namespace scsview {

namespace {

// 19008 twips -> "13.2"; 15840 -> "11".
std::string Inches(int32_t twips) {
  // Two decimals are written first and then trimmed: 19008 / 1440.0 gives "13.20", which loses one
  // zero.
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", twips / 1440.0);
  std::string s(text);
  while (!s.empty() && s.back() == '0') s.pop_back();
  // The loop above stops at the point, so zeros of the whole part stay: 14400 twips go from
  // "10.00" to "10." and end as "10".
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::string Size(int32_t width, int32_t depth) {
  return std::to_string(width) + " x " + std::to_string(depth) + " twips (" + Inches(width) +
         " x " + Inches(depth) + " in)";
}

// "0", "90", "0 and 90"; "none" for a page without text.
std::string Orientations(uint8_t bits) {
  std::string text;
  // Bit k stands for k * 90 degrees, so bits 5 (0 and 2 set) give "0 and 180".
  for (int k = 0; k < 4; ++k) {
    if ((bits & (1u << k)) == 0) continue;
    if (!text.empty()) text += " and ";
    text += std::to_string(k * 90);
  }
  return text.empty() ? "none" : text;
}

}  // namespace

int RunInfo(const Invocation& given) {
  auto source = OpenInput(given.inputs.front());
  if (!source) return kExitError;
  scsjob::CodePageGuess guess;
  // The source must be open by now, as ReadingOf takes it along with the options. The guess is
  // kept for the "code page" line printed further down.
  const Invocation inv = ReadingOf(given, *source, &guess);
  InputCheck check(inv, source->name(), source);
  scsjob::Session session;
  std::string reason;
  if (!session.Start(source, SettingsOf(inv), &reason)) {
    Complain(source->name() + ": " + reason);
    return kExitError;
  }
  std::vector<std::string> warnings;
  const scsjob::DocumentInfo info = scsjob::ScanInfo(session, inv.pages, &warnings);
  for (const std::string& w : warnings) Warn(inv, source->name() + ": " + w);
  // A page choice that matches nothing is an error. Without a choice, empty groups pass and the
  // totals are printed, with orientation "none".
  if (!inv.pages.all() && info.groups.empty()) {
    Complain(source->name() + ": no page to describe (it has " + std::to_string(info.pages) + ")");
    return kExitError;
  }

  std::printf("pages: %d\npage size: %s\n", info.pages, Size(info.width, info.depth).c_str());
  // The groups' bits are merged: one group with bit 0 and another with bit 1 print "0 and 90".
  uint8_t orientations = 0;
  for (const scsjob::PageGroup& g : info.groups) orientations |= g.orientations;
  std::printf("orientation: %s\n", Orientations(orientations).c_str());
  // Each page's size and orientation where the pages differ, or for the
  // pages asked for.
  if (info.groups.size() > 1 || inv.pagesGiven || inv.first != 0 || inv.last != 0) {
    // Pages chosen by -f or -l leave pagesGiven false, so the condition asks for first and last
    // too.
    for (const scsjob::PageGroup& g : info.groups) {
      const std::string pages = g.first == g.last ? "page " + std::to_string(g.first)
                                                  : "pages " + std::to_string(g.first) + "-" +
                                                        std::to_string(g.last);
      std::printf("%s: %s, orientation %s\n", pages.c_str(), Size(g.width, g.depth).c_str(),
                  Orientations(g.orientations).c_str());
    }
  }
  std::string codePages;
  for (uint16_t cp : info.codePages) {
    if (!codePages.empty()) codePages += ", ";
    codePages += std::to_string(cp);
  }
  if (info.moreCodePages) codePages += ", ...";
  std::printf("code page: %s\n", guess.Describe().c_str());
  std::printf("code pages: %s\n", codePages.empty() ? "none" : codePages.c_str());
  // What the file holds, also when the country leaves it out.
  std::string doubleByte = info.doubleByte ? "yes" : "no";
  // Only a "no" is looked into further: one run left out under country 1 prints "1 run, not shown
  // under country 1", while a count of 0 keeps the plain "no".
  if (!info.doubleByte) {
    if (const int64_t runs = check.RunsLeftOut(); runs > 0)
      doubleByte = std::to_string(runs) + (runs == 1 ? " run" : " runs") +
                   ", not shown under country " + std::to_string(check.country());
  }
  std::printf("double-byte text: %s\n", doubleByte.c_str());
  return kExitOk;
}

}  // namespace scsview
