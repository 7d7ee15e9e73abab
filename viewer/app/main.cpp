// scsview: views IBM SCS print files as pages.
#include <cstdio>
#include <exception>

#include "host/countries.h"
#include "viewer/app/cli.h"
#include "viewer/app/commands.h"
#include "viewer/app/session.h"

namespace scsview {

void Complain(const std::string& what, const std::string& reason) {
  std::fprintf(stderr, "scsview: %s: %s\n", what.c_str(), reason.c_str());
}

bool StartSession(const Invocation& inv, Session* s, bool wholeFile, std::FILE* log,
                  std::FILE* trace) {
  const SessionSettings settings{inv.codePage, inv.country, wholeFile, log, trace};
  std::string reason;
  if (s->Start(inv.input, settings, &reason)) return true;
  Complain(inv.input, reason);
  return false;
}

bool EncodeSearchText(const Invocation& inv, std::string* out) {
  const uint16_t codePage = EffectiveCodePage(static_cast<uint16_t>(inv.codePage), inv.country);
  auto encoded = rdx::EncodeUtf8(inv.findText, codePage, inv.country);
  if (!encoded) {
    Complain("'" + inv.findText + "'", "cannot be written in code page " + std::to_string(codePage));
    return false;
  }
  *out = std::move(*encoded);
  return true;
}

}  // namespace scsview

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps its configuration for the life of the process; what it
// holds at exit is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

int main(int argc, char** argv) {
  using namespace scsview;
  Invocation inv;
  std::string error;
  if (!ParseArguments(argc, argv, &inv, &error)) {
    std::fprintf(stderr, "scsview: %s\n%s", error.c_str(), UsageText("").c_str());
    return kExitUsage;
  }
  try {
    switch (inv.command) {
      case Command::Help:
        std::fputs(UsageText(inv.helpTopic).c_str(), stdout);
        return kExitOk;
      case Command::Version:
        std::puts("scsview 0.1.0");
        return kExitOk;
      case Command::Convert:
        return RunConvert(inv);
      case Command::Info:
        return RunInfo(inv);
      case Command::Find:
        return RunFind(inv);
    }
  } catch (const std::exception& e) {
    Complain(inv.input, e.what());
    return kExitError;
  }
  return kExitError;
}
