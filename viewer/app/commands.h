// The commands of scsview and what they share: messages and exit codes.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "viewer/app/options.h"
#include "viewer/job/detect_codepage.h"
#include "viewer/job/input.h"

namespace scsview {

constexpr int kExitOk = 0;
constexpr int kExitNotFound = 1;
constexpr int kExitError = 2;
constexpr int kExitUsage = 64;

int RunConvert(const Invocation& inv);
int RunInfo(const Invocation& inv);
int RunFind(const Invocation& inv);
// Loads the server plugin (libscsview-serve.so, which links cpp-httplib and
// with it TLS) and serves there: the other commands never load them.
int RunServe(const Invocation& inv);
int RunIndex(const Invocation& inv);
int RunSearch(const Invocation& inv);
int RunSplit(const Invocation& inv);
// The server itself, in the plugin.
int Serve(const Invocation& inv);
inline constexpr char kServePluginFile[] = "libscsview-serve.so";
inline constexpr char kServePluginSymbol[] = "ScsviewServe";
int RunCodepages();

// "scsview: TEXT" on standard error.
void Complain(const std::string& text);
// A usage error: the line and a hint at --help; kExitUsage.
int UsageError(const std::string& text);
// "scsview: warning: TEXT" on standard error, unless quiet.
void Warn(const Invocation& inv, const std::string& text);

// While one lives, Complain and Warn on its thread add their lines to
// *held instead of writing them: a file converted beside others tells its
// messages once those before it have told theirs.
class HeldMessages {
 public:
  explicit HeldMessages(std::string* held);
  ~HeldMessages();
  HeldMessages(const HeldMessages&) = delete;
  HeldMessages& operator=(const HeldMessages&) = delete;

 private:
  std::string* previous_;
};

// The input named, or null when it cannot be read (and that was said).
std::shared_ptr<scsjob::FileSource> OpenInput(const std::string& path);
// The reading the options ask for: code page and country.
scsjob::SessionSettings SettingsOf(const Invocation& inv);
// The invocation as it reads this input: the code page given, else the one
// detected (and with it the country it implies); *guess says which and why.
Invocation ReadingOf(const Invocation& inv, scsjob::InputSource& source,
                     scsjob::CodePageGuess* guess);

// "scsview VERSION".
std::string Creator();

// A line of progress on standard error: rewritten in place on a terminal,
// one every two seconds elsewhere when asked for (--progress); none when
// quiet. The owner keeps it to one thread at a time.
class ProgressLine {
 public:
  explicit ProgressLine(const Invocation& inv);
  ~ProgressLine() { Clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  bool on() const { return on_; }
  // Whether a line stands on the terminal, for Clear to take off.
  bool standing() const { return on_ && terminal_ && shown_; }
  // Whether a line is due now: the last always, else at most one every
  // 100 ms on a terminal, every 2 s elsewhere.
  bool Due(bool last);
  void Show(const std::string& text);
  // Takes the line off a terminal, before other messages.
  void Clear();

 private:
  bool terminal_;
  bool on_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point when_{};
};
// SOURCE_DATE_EPOCH, when it is set to a whole number of seconds since 1970
// that a PDF date can say; any other value is ignored with a warning.
std::optional<int64_t> SourceDateEpoch(const Invocation& inv);

// The warnings an input's look deserves: what its start shows (not SCS at
// all, empty) at once; shifted-out text the country cannot show, counted
// meanwhile through the whole input, once the command is done with it
// (Finish, or the end of the check's life).
class InputCheck {
 public:
  InputCheck(const Invocation& inv, const std::string& name,
             std::shared_ptr<scsjob::InputSource> source);
  ~InputCheck() { Finish(); }
  InputCheck(const InputCheck&) = delete;
  InputCheck& operator=(const InputCheck&) = delete;
  void Finish();
  // The runs of shifted-out text that the country leaves out (0 under a
  // country that shows them); counted now when the check did not count
  // them meanwhile (quiet).
  int64_t RunsLeftOut();
  int32_t country() const { return country_; }

 private:
  const Invocation& inv_;
  std::string name_;
  int32_t country_;
  std::shared_ptr<scsjob::InputSource> source_;
  std::future<int64_t> counting_;
  int64_t runs_ = -1;  // -1: not known yet
  bool warned_ = false;
};

}  // namespace scsview
