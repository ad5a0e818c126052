#include "cli/CommandLine.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <sstream>
#include <string_view>
#include <vector>

namespace cli {

namespace {

constexpr char kUsage[] =
    "Usage: velmora-banned-ip-list [--discouraged | --banned] [--reason TEXT] "
    "[--as-list] [--output FILE] [FILE]\n";

// CLI11 reads "--reason=" as a missing value and takes the next argument
// instead, so "--reason= access.log" would read standard input. An empty
// value given with "=" is passed on as an argument of its own, where CLI11
// takes it as the empty text it is.
std::vector<std::string> SplitEmptyValues(int argc, const char* const* argv)
{
    std::vector<std::string> arguments;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!optionsEnded && (argument == "--reason=" || argument == "--output=")) {
            arguments.emplace_back(argument.substr(0, argument.size() - 1));
            arguments.emplace_back();
            continue;
        }
        optionsEnded = optionsEnded || argument == "--";
        arguments.emplace_back(argument);
    }
    return arguments;
}

} // namespace

ParseOutcome ParseCommandLine(int argc, const char* const* argv)
{
    Options options;
    bool discouraged = false;
    bool banned = false;

    CLI::App app{"Lists the IPv4 addresses that occur exactly once in a text file, or writes them "
                 "as a discouraged or banned XML import document.",
                 kProgramName};
    app.footer("Exit status: 0 on success, 1 on an error (its message on standard error), 2 for "
               "a usage error.");
    app.set_version_flag("--version", kVersion, "Print the version and exit");
    auto* discouragedFlag =
        app.add_flag("--discouraged", discouraged,
                     "Write the discouraged document (strict pattern) instead of the list");
    auto* bannedFlag = app.add_flag(
        "--banned", banned, "Write the banned document (loose pattern) instead of the list");
    discouragedFlag->excludes(bannedFlag);
    app.add_option("--reason", options.reason, "Reason written into every entry")
        ->capture_default_str();
    app.add_flag("--as-list", options.asList,
                 "Take the input as the list itself: no extraction, no removal of repeats");
    std::string output;
    std::string input;
    auto* outputOption =
        app.add_option(
               "--output", output,
               "Write the list or document to FILE (replaced safely) instead of standard output")
            ->type_name("FILE");
    auto* inputOption =
        app.add_option("FILE", input, "Input text file; none or - reads standard input");

    ParseOutcome outcome;
    try {
        std::vector<std::string> arguments = SplitEmptyValues(argc, argv);
        std::reverse(arguments.begin(), arguments.end()); // CLI11 takes them last first
        app.parse(arguments);
    } catch (const CLI::Success& e) {
        std::ostringstream out;
        std::ostringstream err;
        outcome.exitCode = app.exit(e, out, err);
        outcome.standardOutput = out.str();
        outcome.standardError = err.str();
        return outcome;
    } catch (const CLI::ParseError& e) {
        outcome.exitCode = kExitUsage;
        outcome.standardError = std::string(kProgramName) + ": " + e.what() + "\n" + kUsage +
                                "Try 'velmora-banned-ip-list --help' for more information.\n";
        return outcome;
    }
    if (discouraged) {
        options.kind = core::BanListKind::Discouraged;
    } else if (banned) {
        options.kind = core::BanListKind::Banned;
    }
    if (outputOption->count() > 0) {
        options.output = std::filesystem::path(std::move(output));
    }
    if (inputOption->count() > 0 && input != "-") {
        options.input = std::move(input);
    }
    outcome.options = std::move(options);
    return outcome;
}

} // namespace cli
