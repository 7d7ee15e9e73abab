// What the commands of scsview share: messages, the input and how it reads,
// the checks an input deserves (commands.h).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "host/countries.h"
#include "viewer/app/commands.h"
#include "viewer/job/inspect.h"

#ifndef SCSVIEW_VERSION
#define SCSVIEW_VERSION "0"
#endif

namespace scsview {

namespace {
thread_local std::string* held_messages = nullptr;

// Inputs up to this size have their shift-out runs counted at once: a
// thread to count them meanwhile costs more than the count.
constexpr uint64_t kCountHere = uint64_t{1} << 20;

void Tell(const char* prefix, const std::string& text) {
  if (held_messages != nullptr)
    *held_messages += prefix + text + "\n";
  else
    std::fprintf(stderr, "%s%s\n", prefix, text.c_str());
}
}  // namespace

HeldMessages::HeldMessages(std::string* held) : previous_(held_messages) { held_messages = held; }
HeldMessages::~HeldMessages() { held_messages = previous_; }

void Complain(const std::string& text) { Tell("scsview: ", text); }

int UsageError(const std::string& text) {
  Complain(text);
  std::fputs("try 'scsview --help'\n", stderr);
  return kExitUsage;
}

void Warn(const Invocation& inv, const std::string& text) {
  if (!inv.quiet) Tell("scsview: warning: ", text);
}

std::string Creator() { return std::string("scsview ") + SCSVIEW_VERSION; }

namespace {
// 9999-12-31 23:59:59 UTC: the last second a PDF date (four digits of year)
// can say.
constexpr int64_t kLastEpochSecond = 253402300799;
}  // namespace

// Any value that is no such count is ignored with a warning rather than
// refused: it is set for a whole build, and the PDF is right but for its date.
std::optional<int64_t> SourceDateEpoch(const Invocation& inv) {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (epoch == nullptr || *epoch == '\0') return std::nullopt;
  int64_t v = 0;
  for (const char* c = epoch; v <= kLastEpochSecond; ++c) {
    if (*c == '\0') return v;
    if (*c < '0' || *c > '9') break;
    v = v * 10 + (*c - '0');
  }
  Warn(inv, std::string("SOURCE_DATE_EPOCH '") + epoch +
                "' is no count of seconds since 1970 up to the year 9999: ignored");
  return std::nullopt;
}

std::shared_ptr<scsjob::FileSource> OpenInput(const std::string& path) {
  std::string reason;
  std::shared_ptr<scsjob::FileSource> source = scsjob::FileSource::Open(path, &reason);
  if (!source) Complain(path + ": " + reason);
  return source;
}

scsjob::SessionSettings SettingsOf(const Invocation& inv) {
  scsjob::SessionSettings settings;
  settings.reading = inv.reading;
  return settings;
}

Invocation ReadingOf(const Invocation& inv, scsjob::InputSource& source,
                     scsjob::CodePageGuess* guess) {
  Invocation read = inv;
  if (inv.codePageGiven) {
    *guess = scsjob::CodePageGuess{};
    guess->codePage = inv.reading.codePage;
    guess->reason = scsjob::CodePageReason::kGiven;
    return read;
  }
  *guess = scsjob::DetectCodePage(source);
  read.reading.codePage = guess->codePage;
  return read;
}

InputCheck::InputCheck(const Invocation& inv, const std::string& name,
                       std::shared_ptr<scsjob::InputSource> source)
    : inv_(inv), name_(name), country_(inv.reading.Country()), source_(source) {
  const scsjob::InputLook look = scsjob::Inspect(*source);
  if (const std::string doubt = look.Doubt(); !doubt.empty()) Warn(inv, name + ": " + doubt);
  // Read through on a thread of its own: the conversion need not wait.
  if (IsDoubleByteCountry(country_)) {
    runs_ = 0;
  } else if (!inv.quiet && source->size() <= kCountHere) {
    runs_ = scsjob::CountShiftOutRuns(*source);
  } else if (!inv.quiet) {
    auto count = [source] { return scsjob::CountShiftOutRuns(*source); };
    try {
      counting_ = std::async(std::launch::async, count);
    } catch (const std::system_error&) {
      counting_ = std::async(std::launch::deferred, count);  // no thread to spare: counted when asked
    }
  }
}

int64_t InputCheck::RunsLeftOut() {
  if (runs_ < 0) runs_ = counting_.valid() ? counting_.get() : scsjob::CountShiftOutRuns(*source_);
  return runs_;
}

void InputCheck::Finish() {
  if (warned_ || inv_.quiet || IsDoubleByteCountry(country_)) return;
  warned_ = true;
  const int64_t runs = RunsLeftOut();
  if (runs > 0)
    Warn(inv_, name_ + ": " + std::to_string(runs) + (runs == 1 ? " run" : " runs") +
                   " of double-byte text left out: country " + std::to_string(country_) +
                   " has none; --country 81, 82, 86 or 88 (or a code page such as 930) shows "
                   "them");
}

ProgressLine::ProgressLine(const Invocation& inv)
    : terminal_(isatty(STDERR_FILENO) != 0), on_(!inv.quiet && (terminal_ || inv.progress)) {}

bool ProgressLine::Due(bool last) {
  if (!on_) return false;
  const auto now = std::chrono::steady_clock::now();
  if (shown_ && !last &&
      now - when_ < (terminal_ ? std::chrono::milliseconds(100) : std::chrono::milliseconds(2000)))
    return false;
  when_ = now;
  return true;
}

void ProgressLine::Show(const std::string& text) {
  if (!on_) return;
  shown_ = true;
  if (terminal_)
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
  else
    std::fprintf(stderr, "%s\n", text.c_str());
}

void ProgressLine::Clear() {
  if (on_ && terminal_ && shown_) std::fputs("\r\033[K", stderr);
  shown_ = false;
}

}  // namespace scsview
