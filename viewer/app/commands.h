#pragma once

#include "viewer/app/cli.h"

namespace scsview {

// Exit codes.
constexpr int kExitOk = 0;
constexpr int kExitNotFound = 1;
constexpr int kExitError = 2;
constexpr int kExitUsage = 64;

int RunConvert(const Invocation& inv);
int RunInfo(const Invocation& inv);
int RunFind(const Invocation& inv);

// Prints "scsview: <what>: <reason>" on standard error.
void Complain(const std::string& what, const std::string& reason);

}  // namespace scsview
