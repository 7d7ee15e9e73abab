// The server's hard limits, each named once and used wherever it is meant.
#pragma once

#include <cstddef>
#include <cstdint>

namespace scsserve {

// A request's path and query together; longer ones get 414 before they are
// looked at (httplib's own limit, 8 KiB, is compiled into its library).
inline constexpr size_t kMaxTargetBytes = 2048;
// A request body: the API takes none.
inline constexpr size_t kMaxBodyBytes = 1024;
// Search text as UTF-8: the filter compares it within one line of at most
// 512 characters, so a longer text can never be found.
inline constexpr size_t kMaxSearchBytes = 256;
// A page-number list of an export ("2,5-7").
inline constexpr size_t kMaxPageListBytes = 512;

// Files found under the directories given; the rest are left out.
inline constexpr size_t kMaxFiles = 10000;
// Documents kept open at once (a document is a file read in one code page
// and country, with its page index); the least recently used idle one goes,
// and when none is idle a new one is refused with 503 and Retry-After.
inline constexpr size_t kMaxDocuments = 16;

// Threads that answer requests whose head is complete; conversions run on
// the worker pool, so these mostly wait. A connection waiting for its head
// or idle between requests holds none.
inline constexpr int kConnectionThreads = 64;
// Connections open at once from one address: above what one browser opens
// to a server (6) and a script's 16 clients together, and at most half the
// threads, so that one address cannot keep the others from being answered.
inline constexpr int kMaxConnectionsPerAddress = 32;
// Connections open at once from everywhere; each costs a file descriptor.
inline constexpr int kMaxConnections = 512;
// The whole request head (request line and headers), from its first byte
// or from the connection's start: a client that trickles it is cut off.
inline constexpr int kHeadSeconds = 5;
inline constexpr size_t kMaxHeadBytes = 32u << 10;
// A connection idle between requests is closed after this long.
inline constexpr int kKeepAliveSeconds = 5;
inline constexpr int kRequestsPerConnection = 100;
// A wait for a request's body or for the client to take more of an answer.
inline constexpr int kReadSeconds = 10;
inline constexpr int kWriteSeconds = 30;

// The limits above as a server takes them; tests make some smaller.
struct ConnectionLimits {
  int headSeconds = kHeadSeconds;
  int idleSeconds = kKeepAliveSeconds;
  int readSeconds = kReadSeconds;
  int writeSeconds = kWriteSeconds;
  int perAddress = kMaxConnectionsPerAddress;
  int connections = kMaxConnections;
  int threads = kConnectionThreads;
  int requestsPerConnection = kRequestsPerConnection;
};

// The longest a request waits for the scan to reach its page before it is
// answered 202 with Retry-After: a page far into a large file, or behind
// other files' scans, holds no connection thread meanwhile.
inline constexpr int kScanWaitMilliseconds = 500;
// What Retry-After says, in seconds: to a request waiting for a scan, and
// to one refused because every document is in use.
inline constexpr int kRetryAfterSeconds = 1;
// A document asked for this recently is not dropped to make room: its
// client (told to come back while its scan runs, or paging) is likely to
// ask again; a flood of new readings is refused rather than let it go.
inline constexpr int kDocumentKeptSeconds = 10;
// Scans running at once; a document's scan waits for a free one.
inline constexpr int kScanThreads = 2;
// Rendered pages kept, in bytes, and the largest page kept at all.
inline constexpr size_t kDefaultCacheBytes = 64u << 20;
inline constexpr size_t kMaxCachedPageFraction = 8;  // of the cache

// Pages searched in one task of the worker pool: a search through a large
// file leaves the pool to other requests between stretches.
inline constexpr int32_t kFindStretch = 200;
// Pages one answer of /api/find searches through at most: one with no hit
// among them says where to go on, so that a search through a large file
// comes in parts, none holding a connection thread and the workers for
// long (some 6,000 pages a second a worker: a third of a second on one).
inline constexpr int32_t kFindPages = 2000;
// Pages one answer of /api/hits searches through at most: a count over a
// large file comes in parts, each a short task of the pool.
inline constexpr int32_t kHitsStretch = 400;
// Pages one export task makes after one jump, and tasks an export keeps
// ahead of its writer: memory stays flat however long the export.
inline constexpr int32_t kExportStretch = 16;

// The search across the files served (/api/search): the most hits one
// answer carries, and how many a streamed answer sends first, before it
// asks the index for the rest.
inline constexpr int32_t kMaxSearchHits = 200;
inline constexpr int32_t kSearchFirstHits = 20;
// The index kept in the background (serve without --db): files converted
// at once, and how far below the server's priority its threads run, so
// that pages asked for win the cores.
inline constexpr int kIndexWorkers = 2;
inline constexpr int kIndexNiceness = 10;

// PNG resolution: thumbnails use a low one; the page itself is SVG.
inline constexpr int kDefaultPngDpi = 96;
inline constexpr int kMinPngDpi = 4;
inline constexpr int kMaxPngDpi = 600;

}  // namespace scsserve
