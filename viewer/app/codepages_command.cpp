// scsview codepages: the code pages files can be read in.
#include <cstdio>

#include "viewer/app/commands.h"
#include "viewer/docbuilder/codepages.h"

namespace scsview {

int RunCodepages() {
  std::printf("%-6s %-10s %-22s %s\n", "number", "iconv", "script", "text in");
  for (const rdx::CodePageInfo& cp : rdx::CodePageCatalogue())
    std::printf("%-6u %-10s %-22s %s\n", static_cast<unsigned>(cp.number), cp.iconvName,
                cp.mixed ? (std::string(cp.script) + " (mixed)").c_str() : cp.script, cp.output);
  return kExitOk;
}

}  // namespace scsview
