// The command line of velmora-banned-ip-list, parsed with CLI11. Parsing never
// throws: help, version and usage errors come back as a finished outcome with
// the text to print and the exit code.
#pragma once

#include "core/documents/BanList.h"
#include "core/rules/ListRules.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitError = 1;
inline constexpr int kExitUsage = 2;

inline constexpr char kProgramName[] = "velmora-banned-ip-list";
inline constexpr char kVersion[] = "1.0.0.0";

struct Options {
    std::optional<core::BanListKind> kind; // none: print the list
    std::string reason = "Spam";           // as given, UTF-8
    bool asList = false;
    std::optional<std::filesystem::path> output; // none: standard output; the argument's bytes
    // In the order given, the arguments' bytes; none for standard input ("-"),
    // which may stand once. No FILE at all reads standard input.
    std::vector<std::optional<std::filesystem::path>> inputs;
    core::ListRules rules;
    bool verbose = false; // what each rule left out, on standard error
};

struct ParseOutcome {
    std::optional<Options> options; // set when the program should run
    int exitCode = kExitOk;         // otherwise: print and leave with this code
    std::string standardOutput;
    std::string standardError;
};

ParseOutcome ParseCommandLine(int argc, const char* const* argv);

} // namespace cli
