// scsview serve: not built yet.
#include "viewer/app/commands.h"

namespace scsview {

int RunServe(const Invocation&) {
  Complain("serve: not built yet");
  return kExitError;
}

}  // namespace scsview
