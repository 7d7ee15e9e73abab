// The conversion: the pages of one input through a writer into its output,
// on one thread or on a pool of workers, each with a filter of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/job/formats.h"
#include "viewer/job/input.h"
#include "viewer/job/page_ranges.h"
#include "viewer/job/session.h"
#include "viewer/job/worker_pool.h"
#include "viewer/render/render.h"

namespace scsjob {

// "dir/out.png" -> "dir/out"; a leading dot is no extension.
std::string WithoutExtension(const std::string& path);
// The extension of a path's last part, without the dot; empty when none.
std::string ExtensionOfPath(const std::string& path);

struct ConvertRequest {
  std::shared_ptr<InputSource> input;
  // With follows set (Session::LetFollow of a session that has scanned the
  // input), pages asked for are reached through that scan's page index:
  // the input is not scanned again.
  SessionSettings settings;
  Format format = Format::kPdf;
  PdfEngine engine = PdfEngine::kOwn;
  int dpi = 96;
  PageSelection pages;
  std::string highlight;  // in the line encoding; empty: no highlights
  bool ignoreCase = false;
  // The output file, or "-" for standard output. Formats of a file a page
  // number their files from it: "out.png", page 7 of 120 -> "out-007.png".
  std::string output;
  // PDF and text: the bytes go here instead of to a file (output then only
  // names them in messages).
  scsrender::ByteSink sink;
  bool singleFile = false;  // PNG, SVG: the one page asked for, to output as named
  // Outputs made in a folder of the user's (-O): one whose name is taken by
  // anything but a regular file (a link, which could lead out of the
  // folder, a FIFO, a device) is refused rather than written through.
  bool regularOutputs = false;
  int jobs = 1;             // threads making pages; the pool gives them
  scsrender::PdfSettings pdf;
  // Told of progress on the caller's thread: pages done of those asked.
  std::function<void(int64_t done, int64_t total)> progress;
};

struct ConvertResult {
  bool ok = false;
  std::string error;  // what it concerns (a file name), ": ", the reason
  std::vector<std::string> warnings;
  int64_t pages = 0;                // pages written
  std::vector<int32_t> grownPages;  // pages drawn larger than their sheet
  // Wall-clock seconds of the conversion's scan, 0 when it made none: the
  // figure a benchmark compares with a scan alone.
  double scanSeconds = 0;
};

// The path of page n of a document of `pages` pages, pdftoppm's way.
std::string PagePath(const std::string& output, int32_t page, int32_t pages, Format format);

ConvertResult Convert(const ConvertRequest& request, WorkerPool* pool);

}  // namespace scsjob
