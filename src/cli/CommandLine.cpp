#include "cli/CommandLine.h"

#include "core/load/Decompressors.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <sstream>
#include <string_view>
#include <vector>

namespace cli {

namespace {

constexpr char kUsage[] =
    "Usage: velmora-banned-ip-list [--discouraged | --banned] [--reason TEXT] "
    "[--as-list] [--output FILE] [--exclude FILE]... [--exclude-special] "
    "[--skip-exported FILE]... [--verbose] [FILE]...\n";

// The options that take a value; an empty one may be given with "=".
constexpr std::string_view kValueOptions[] = {
    "--reason=", "--output=", "--exclude=", "--skip-exported="};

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
        if (!optionsEnded && std::find(std::begin(kValueOptions), std::end(kValueOptions),
                                       argument) != std::end(kValueOptions)) {
            arguments.emplace_back(argument.substr(0, argument.size() - 1));
            arguments.emplace_back();
            continue;
        }
        optionsEnded = optionsEnded || argument == "--";
        arguments.emplace_back(argument);
    }
    return arguments;
}

ParseOutcome UsageError(std::string_view what)
{
    ParseOutcome outcome;
    outcome.exitCode = kExitUsage;
    outcome.standardError = std::string(kProgramName) + ": " + std::string(what) + "\n" + kUsage +
                            "Try 'velmora-banned-ip-list --help' for more information.\n";
    return outcome;
}

} // namespace

ParseOutcome ParseCommandLine(int argc, const char* const* argv)
{
    Options options;
    bool discouraged = false;
    bool banned = false;

    CLI::App app{"Lists the IPv4 addresses that occur exactly once in text files (plain or "
                 "compressed: " +
                     core::FormatNames() +
                     "), or writes them as a discouraged or banned XML import document.",
                 kProgramName};
    app.footer("Exit status: 0 on success, 1 on an error (its message on standard error), 2 for "
               "a usage error.");
    app.set_version_flag("-V,--version", kVersion, "Print the version and exit");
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
    std::vector<std::string> inputs;
    std::vector<std::string> exclusions;
    std::vector<std::string> exported;
    auto* outputOption =
        app.add_option(
               "--output", output,
               "Write the list or document to FILE (replaced safely) instead of standard output")
            ->type_name("FILE");
    // One value per occurrence, so that "--exclude office.txt access.log" keeps the log.
    app.add_option("--exclude", exclusions,
                   "Leave out the addresses and CIDR ranges listed in FILE (repeatable)")
        ->type_name("FILE")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_flag("--exclude-special", options.rules.excludeSpecial,
                 "Leave out the special-purpose ranges (private, loopback, documentation, "
                 "multicast, reserved)");
    app.add_option("--skip-exported", exported,
                   "Leave out the addresses of an earlier export document FILE (repeatable)")
        ->type_name("FILE")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_flag("--verbose", options.verbose,
                 "Say on standard error how many addresses each rule left out");
    app.add_option("FILE", inputs,
                   "Input files, plain or compressed, read as one log; none or - reads standard "
                   "input")
        ->type_name("");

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
        return UsageError(e.what());
    }
    if (discouraged) {
        options.kind = core::BanListKind::Discouraged;
    } else if (banned) {
        options.kind = core::BanListKind::Banned;
    }
    if (outputOption->count() > 0) {
        options.output = std::filesystem::path(std::move(output));
    }
    if (std::count(inputs.begin(), inputs.end(), "-") > 1) {
        return UsageError("standard input (-) can be read only once");
    }
    for (const std::string& input : inputs) {
        options.inputs.push_back(input == "-" ? std::nullopt
                                              : std::optional(std::filesystem::path(input)));
    }
    if (options.inputs.empty()) {
        options.inputs.emplace_back(); // standard input
    }
    for (const std::string& file : exclusions) {
        options.rules.exclusionFiles.emplace_back(file);
    }
    for (const std::string& file : exported) {
        options.rules.exportedDocuments.emplace_back(file);
    }
    outcome.options = std::move(options);
    return outcome;
}

} // namespace cli
