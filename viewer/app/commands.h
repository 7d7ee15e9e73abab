// The commands of scsview and what they share: messages and exit codes.
#pragma once

#include <string>

#include "viewer/app/options.h"

namespace scsview {

constexpr int kExitOk = 0;
constexpr int kExitNotFound = 1;
constexpr int kExitError = 2;
constexpr int kExitUsage = 64;

int RunConvert(const Invocation& inv);
int RunInfo(const Invocation& inv);
int RunFind(const Invocation& inv);
int RunServe(const Invocation& inv);  // viewer/serve
int RunCodepages();

// "scsview: TEXT" on standard error.
void Complain(const std::string& text);
// "scsview: warning: TEXT" on standard error, unless quiet.
void Warn(const Invocation& inv, const std::string& text);

// "scsview VERSION".
std::string Creator();

// The warnings an input's look deserves (not SCS at all, shifted-out text
// the country cannot show), before it is read.
void WarnAboutInput(const Invocation& inv, const std::string& name, scsjob::InputSource& source);

}  // namespace scsview
