// The output formats, in one table: what the command line, its help, the
// server's routes and the conversion know of a format all comes from its
// row, so that a new writer is one row more.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "viewer/render/render.h"

namespace scsjob {

enum class Format { kPdf, kText, kPng, kSvg };
enum class PdfEngine { kOwn, kCairo };
// What convert writes when neither --format nor OUTPUT's extension says.
inline constexpr Format kDefaultFormat = Format::kPdf;

// What a writer is made with; each format takes what it needs of it.
struct WriterSetup {
  scsrender::ByteSink sink;             // formats of one file
  scsrender::PageSinkFactory pageSink;  // formats of a file a page
  PdfEngine engine = PdfEngine::kOwn;
  scsrender::PdfSettings pdf;
  int dpi = 96;
  scsrender::SvgSettings svg;
};

using WriterFactory = std::unique_ptr<scsrender::PageWriter> (*)(const WriterSetup& setup);

// The server's routes that make output: a page, and pages exported.
enum class Route { kPage, kExport };
inline constexpr int kRoutes = 2;

struct FormatRow {
  Format format;
  const char* name;       // --format's word, and the server's format parameter
  const char* extension;  // of its files, without the dot; also a word for --format
  const char* title;      // in messages: "PDF"
  const char* mimeType;
  bool filePerPage;  // one file a page, numbered from the output's name
  bool binary;       // not for a terminal
  // Its place among the formats a route offers, by Route: 0 not offered,
  // 1 the route's default, then the order its messages name them in.
  uint8_t served[kRoutes];
  WriterFactory makeWriter;
};

// Every format, in the order the help names them.
std::span<const FormatRow> Formats();
const FormatRow& FormatOf(Format format);
// The format a word names for the command line, by its name or its
// extension, in any case ("PDF", "txt"); null when none.
const FormatRow* FindFormat(std::string_view word);
// The format a route offers by that name, exactly; null when it offers none.
const FormatRow* ServedFormat(Route route, std::string_view name);
// The format a route makes when none is asked for.
const FormatRow& DefaultFormat(Route route);

// A field of the formats, as a list: "pdf, text, png or svg" with last
// " or "; every format, or those a route offers in its order.
std::string ListOfFormats(const char* FormatRow::*field, std::string_view last,
                          std::string_view between = ", ");
std::string ListOfFormats(Route route, const char* FormatRow::*field, std::string_view last);
// The same of the formats written one file a page ("PNG and SVG").
std::string ListOfFilePerPageFormats(const char* FormatRow::*field, std::string_view last);

inline const char* ExtensionOf(Format format) { return FormatOf(format).extension; }
inline bool OneFilePerPage(Format format) { return FormatOf(format).filePerPage; }

}  // namespace scsjob
