// scsview: views IBM SCS print files as pages. A thin shell over the viewer
// core (viewer/job): the command line in, messages and exit codes out.
#include <csignal>
#include <cstdio>
#include <exception>
#include <new>

#include "viewer/app/commands.h"
#include "viewer/job/output_file.h"

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps its configuration for the life of the process; what it
// holds at exit is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// And its statistics of what the suppression hid would end up among our
// messages on standard error.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

int main(int argc, char** argv) {
  using namespace scsview;
  // A file size limit (ulimit -f) makes the write fail with EFBIG, which is
  // said and cleaned up as any failed write, instead of killing the process
  // with its temporary file left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  // Everything, the arguments too, within the handler: an exception is one
  // line and exit 2, never std::terminate.
  try {
    Invocation inv;
    std::string error;
    if (!ParseArguments(argc, argv, &inv, &error)) return UsageError(error);
    // Before any thread starts: an interrupt removes what is half written.
    // serve and index stop their way: the server ends, the index run
    // finishes the file it writes.
    if (inv.command != Command::kServe && inv.command != Command::kIndex)
      scsjob::HandleInterrupts();
    switch (inv.command) {
      case Command::kHelp:
        std::fputs((inv.helpTopic == "--man"               ? ManPage()
                    : inv.helpTopic == "--bash-completion" ? BashCompletion()
                                                           : UsageText(inv.helpTopic))
                       .c_str(),
                   stdout);
        return kExitOk;
      case Command::kVersion:
        std::puts(Creator().c_str());
        return kExitOk;
      case Command::kConvert:
        return RunConvert(inv);
      case Command::kInfo:
        return RunInfo(inv);
      case Command::kFind:
        return RunFind(inv);
      case Command::kServe:
        return RunServe(inv);
      case Command::kIndex:
        return RunIndex(inv);
      case Command::kSearch:
        return RunSearch(inv);
      case Command::kCodepages:
        return RunCodepages();
      case Command::kSplit:
        return RunSplit(inv);
    }
  } catch (const std::bad_alloc&) {
    // Straight out: a message built in a string could need memory too.
    std::fputs("scsview: out of memory\n", stderr);
    return kExitError;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scsview: %s\n", e.what());
    return kExitError;
  }
  return kExitError;
}
