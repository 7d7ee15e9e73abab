#pragma once

#include <cstdio>
#include <string>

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

class Session;
// Starts a session on the invocation's input with its code page and country;
// false (after complaining) when the input cannot be opened.
bool StartSession(const Invocation& inv, Session* s, bool wholeFile = false,
                  std::FILE* log = nullptr, std::FILE* trace = nullptr);

// The invocation's UTF-8 search text in the line encoding of its code page;
// false (after complaining) when the code page cannot express it.
bool EncodeSearchText(const Invocation& inv, std::string* out);

}  // namespace scsview
