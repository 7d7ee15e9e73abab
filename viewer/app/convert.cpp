// scsview convert: pages streamed from the conversion calls into a writer.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "viewer/app/commands.h"
#include "viewer/app/output_file.h"
#include "viewer/app/session.h"
#include "viewer/render/render.h"

namespace scsview {

namespace {

// Cuts at the last dot only when it lies inside the file name and is not its first character:
// dir.d/job.scs becomes dir.d/job, while dir.d/job and dir/.job stay whole.
std::string WithoutExtension(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == 0 ||
      (slash != std::string::npos && dot == slash + 1))
    return path;
  return path.substr(0, dot);
}

// "out.png" page 2 -> "out-2.png".
std::string PagePath(const std::string& output, int page, const char* ext) {
  return WithoutExtension(output) + "-" + std::to_string(page) + "." + ext;
}

bool PerPage(Format f) { return f == Format::Png || f == Format::Svg; }

class Progress {
 public:
  explicit Progress(int32_t total) : on_(total > 0 && isatty(STDERR_FILENO)), total_(total) {}
  void Page(int32_t done) {
    if (on_) std::fprintf(stderr, "\rconverting: page %d of %d", done, total_);
  }
  ~Progress() {
    if (on_) std::fprintf(stderr, "\r\033[K");
  }

 private:
  bool on_;
  int32_t total_;
};

// Every output of one run: committed together at the end, or not at all.
struct Outputs {
  // Held by pointer so that an OutputFile keeps its address while the vector grows; the sinks keep
  // raw pointers to them.
  std::vector<std::unique_ptr<OutputFile>> files;
  std::string failure;  // first open failure, with the path
  OutputFile* Open(const std::string& path, bool holdOutput = false) {
    auto file = std::make_unique<OutputFile>();
    std::string reason;
    if (!file->Open(path, &reason, holdOutput)) {
      if (failure.empty()) failure = path + ": " + reason;
      return nullptr;
    }
    files.push_back(std::move(file));
    return files.back().get();
  }
  // A null file gives a sink that refuses each write, so an Open that fails inside the page
  // factory reaches the writer as a write error, with the reason kept in failure.
  scsrender::ByteSink SinkTo(OutputFile* file) {
    return [file](const char* data, size_t n) { return file != nullptr && file->Write(data, n); };
  }
};

// Single-file formats open their output here, so a bad path gives null at once. Per-page formats
// open a file when the writer calls the factory, so their errors show up only then. The sinks and
// the factory point into *outputs, which must outlive the writer.
std::unique_ptr<scsrender::PageWriter> MakeWriter(const Invocation& inv, const std::string& output,
                                                  Outputs* outputs) {
  if (!PerPage(inv.format)) {
    OutputFile* file = outputs->Open(output);
    if (file == nullptr) return nullptr;
    auto sink = outputs->SinkTo(file);
    return inv.format == Format::Text ? scsrender::MakeTextWriter(sink)
                                      : scsrender::MakeCairoPdfWriter(sink);
  }
  const char* ext = FormatExtension(inv.format);
  auto factory = [outputs, output, ext](int page) -> scsrender::ByteSink {
    if (output == "-") {
      if (page > 1) {
        if (outputs->failure.empty())
          outputs->failure =
              "standard output takes a single page of this format; choose one with --pages";
        return [](const char*, size_t) { return false; };
      }
      // Held until the end: only then is it known to be the only page.
      return outputs->SinkTo(outputs->Open("-", /*holdOutput=*/true));
    }
    return outputs->SinkTo(outputs->Open(PagePath(output, page, ext)));
  };
  return inv.format == Format::Png ? scsrender::MakePngWriter(factory, inv.dpi)
                                   : scsrender::MakeSvgWriter(factory);
}

// Null means either no path or a failed open; callers tell them apart by whether the path is
// empty.
std::FILE* OpenDiagnostic(const std::string& path, std::string* reason) {
  if (path.empty()) return nullptr;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) *reason = path + ": cannot be written";
  return f;
}

struct Closer {
  std::FILE* f;
  ~Closer() {
    if (f != nullptr) std::fclose(f);
  }
};

// Uses a session of its own so that the converting one keeps its place, at the price of another
// pass over the input. A failed start gives 0, which switches Progress off.
int32_t CountPages(const Invocation& inv) {
  Session counter;
  SessionSettings settings{inv.codePage, inv.country};
  std::string error;
  return counter.Start(inv.input, settings, &error) ? counter.Scan() : 0;
}

}  // namespace

int RunConvert(const Invocation& inv) {
  std::string reason;
  std::FILE* log = OpenDiagnostic(inv.logPath, &reason);
  // Declared before the session, as is the trace's closer, so that both files are closed only
  // after the session has been destroyed.
  Closer logCloser{log};
  if (!inv.logPath.empty() && log == nullptr) return Complain(reason, "cannot open"), kExitError;
  std::FILE* trace = OpenDiagnostic(inv.tracePath, &reason);
  Closer traceCloser{trace};
  if (!inv.tracePath.empty() && trace == nullptr) return Complain(reason, "cannot open"), kExitError;

  Session s;
  if (!StartSession(inv, &s, inv.wholeFile, log, trace)) return kExitError;

  // The search text lives here for as long as the filter may use it.
  std::string needle;
  if (inv.hasFind) {
    if (!EncodeSearchText(inv, &needle)) return kExitError;
    s.filter->SetSearchText(needle.c_str(), inv.ignoreCase ? 1 : 0);
  }

  const std::string output = inv.output.empty()
                                 ? WithoutExtension(inv.input) + "." + FormatExtension(inv.format)
                                 : inv.output;
  Outputs outputs;
  std::unique_ptr<scsrender::PageWriter> writer = MakeWriter(inv, output, &outputs);
  if (writer == nullptr) return Complain(outputs.failure, "cannot be written"), kExitError;

  auto fail = [&](const std::string& why) {
    for (auto& f : outputs.files) f->Discard();
    Complain(output, why);
    return kExitError;
  };
  auto add = [&](const rdx::Page& page) {
    if (writer->AddPage(page)) return true;
    return false;
  };
  // The reason kept in outputs goes first, as the writer learns from a failed sink only that the
  // write was refused.
  auto failure = [&]() { return outputs.failure.empty() ? writer->error() : outputs.failure; };

  int32_t done = 0;
  if (!inv.pages.empty()) {
    // The whole list is checked before any page is added, so 2,99 on a short document fails
    // without writing page 2.
    const int32_t total = s.Scan();
    for (int32_t p : inv.pages)
      if (p > total) {
        Complain(inv.input, "page " + std::to_string(p) + " is beyond the last page (" +
                                std::to_string(total) + ")");
        for (auto& f : outputs.files) f->Discard();
        return kExitError;
      }
    Progress progress(static_cast<int32_t>(inv.pages.size()));
    for (int32_t p : inv.pages) {
      // Drops whatever the builder still holds from the scan or the call before, so that the front
      // page below is the one asked for.
      s.doc.TakeModel();
      // SCSSetPos counts pages from 0: page 2 of the list is position 1.
      s.filter->SCSSetPos(p - 1, 0);
      s.ConvertCall();
      rdx::PageModel model = s.doc.TakeModel();
      // With --whole-file one call runs on to the end: keep the page asked for.
      if (!model.pages.empty() && !add(model.pages.front())) return fail(failure());
      s.doc.Recycle(std::move(model));
      progress.Page(++done);
    }
  } else {
    // The total serves the progress line alone, so the extra pass is skipped when standard error
    // is no terminal.
    Progress progress(isatty(STDERR_FILENO) ? CountPages(inv) : 0);
    // Each call converts a page (or, with --whole-file, all); finished pages
    // go to the writer at once so memory does not grow with the document.
    while (!s.Ended()) {
      s.ConvertCall();
      rdx::PageModel model = s.doc.TakeModel();
      for (const rdx::Page& page : model.pages) {
        if (!add(page)) return fail(failure());
        progress.Page(++done);
      }
      s.doc.Recycle(std::move(model));
    }
    // Takes the pages still waiting in the builder once the input has ended.
    for (const rdx::Page& page : s.doc.TakeModel().pages)
      if (!add(page)) return fail(failure());
  }
  // Has to come before the commits, as the writer may still send bytes through the sinks here.
  if (!writer->Finish() || !outputs.failure.empty()) return fail(failure());
  for (auto& f : outputs.files)
    if (!f->Commit(&reason)) {
      // The first failed commit ends the run; the message names that file, which for PNG and SVG
      // can differ from output.
      for (auto& other : outputs.files) other->Discard();
      Complain(f->path(), reason);
      return kExitError;
    }
  return kExitOk;
}

}  // namespace scsview
