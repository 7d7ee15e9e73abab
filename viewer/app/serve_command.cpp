// scsview serve: the command's shell over the server library (viewer_server.h):
// the files from the command line, the address, messages and the exit code.
// Built into the server plugin, which scsview loads for serve alone.
#include <cstdio>
#include <mutex>

#include "viewer/app/commands.h"
#include "viewer/archive/index_store.h"
#include "viewer/docbuilder/codepages.h"
#include "viewer/job/output_file.h"
#include "viewer/serve/background_index.h"
#include "viewer/serve/served_files.h"
#include "viewer/serve/viewer_server.h"

namespace scsview {

namespace {

// The server a signal stops, while it exists. A signal that comes before is
// remembered and stops it as soon as it does; the lock keeps a signal from
// stopping a server as it is destroyed.
std::mutex mutex;
scsserve::ViewerServer* running = nullptr;
bool interrupted = false;

void SetRunning(scsserve::ViewerServer* server) {
  std::lock_guard<std::mutex> lock(mutex);
  running = server;
  if (server != nullptr && interrupted) server->Stop();
}

}  // namespace

int Serve(const Invocation& inv) {
  std::vector<std::string> problems;
  std::vector<scsserve::ServedFileEntry> files = scsserve::CollectFiles(inv.inputs, &problems);
  for (const std::string& p : problems) Warn(inv, p);
  if (files.empty()) {
    Complain("serve: no file to show");
    return kExitError;
  }
  if (!scsserve::IsLoopback(inv.bind))
    Warn(inv, "serving on " + inv.bind +
                  ", which other machines may reach: whoever can connect reads the files served");

  // Before any thread starts, as HandleInterrupts asks.
  scsjob::HandleInterrupts([](int) {
    std::lock_guard<std::mutex> lock(mutex);
    interrupted = true;
    if (running != nullptr) running->Stop();
  });

  scsserve::ServerOptions options;
  options.bind = inv.bind;
  options.port = inv.port;
  options.hosts = inv.hosts;
  options.compress = !scsserve::IsLoopback(inv.bind);
  options.reading = inv.reading;
  options.detectCodePage = !inv.codePageGiven;
  options.rescan = inv.inputs;
  options.jobs = inv.jobs;
  options.creator = Creator();
  if (!inv.db.empty()) {
    // Said now rather than at the first search: the index must be there.
    std::string error;
    if (!scsarchive::OpenIndexStore(inv.db, /*writable=*/false, &error)) {
      Complain("serve: " + error + " ('scsview index DIR --db INDEX' makes it)");
      return kExitError;
    }
    options.index = inv.db;
  } else if (!inv.noIndex) {
    options.backgroundIndex = true;
    if (inv.verbose) {
      std::string error;
      const std::string folder = scsserve::IndexCacheFolder(&error);
      Complain(folder.empty() ? "serve: no index: " + error
                          : "serve: the index of the files served: " +
                                scsserve::CachedIndexPath(folder, inv.inputs));
    }
  }
  if (inv.verbose)
    options.log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };

  scsserve::ViewerServer server(std::move(files), std::move(options));
  std::string error;
  if (!server.Bind(&error)) {
    Complain("serve: " + error);
    return kExitError;
  }
  std::printf("serving %s\n", scsserve::ServingUrl(inv.bind, server.port()).c_str());
  std::fflush(stdout);
  SetRunning(&server);
  const bool ok = server.Run();
  SetRunning(nullptr);
  if (!ok) {
    Complain("serve: the server stopped: it could not accept connections");
    return kExitError;
  }
  return kExitOk;
}

}  // namespace scsview

// The plugin's one export, which RunServe calls.
extern "C" [[gnu::visibility("default")]] int ScsviewServe(const scsview::Invocation* inv) {
  return scsview::Serve(*inv);
}
