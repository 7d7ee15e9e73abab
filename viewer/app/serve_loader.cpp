// scsview serve, as the command runs it: the server and what it links
// (cpp-httplib, OpenSSL, brotli, zlib) are a plugin loaded here, so that
// every other command starts without them.
#include "viewer/app/commands.h"
#include "viewer/render/plugin.h"

namespace scsview {

int RunServe(const Invocation& inv) {
  std::string error;
  using Entry = int (*)(const Invocation*);
  const auto serve =
      reinterpret_cast<Entry>(scsrender::LoadPlugin(kServePluginFile, kServePluginSymbol, &error));
  if (serve == nullptr) {
    Complain("serve: " + error);
    return kExitError;
  }
  return serve(&inv);
}

}  // namespace scsview
