#include "cli/CommandLine.h"

#include "cli/OptionValues.h"

#include "generated/Version.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <system_error>
#include <tuple>
#include <utility>
#include <variant>

namespace cli {

namespace {

// What the options set while CLI11 parses; turned into Options afterwards.
struct Given {
    bool discouraged = false;
    bool banned = false;
    bool asList = false;
    bool excludeSpecial = false;
    bool verbose = false;
    std::string reason;
    std::optional<std::string> output;
    std::vector<std::string> exclusions;
    std::vector<std::string> exported;
    std::optional<std::string> files0From;
    bool noProgress = false;
    std::optional<std::string> keep;
    std::optional<std::string> minCount;
    std::optional<std::string> top;
    std::optional<std::string> family;
    std::optional<std::string> format;
    std::optional<std::string> nftSet;
    std::optional<std::string> ipsetSet;
    bool merge = false;
    bool stats = false;
};

struct Help {};
struct Version {};
using Target = std::variant<Help, Version, bool Given::*, std::string Given::*,
                            std::optional<std::string> Given::*, std::vector<std::string> Given::*>;

struct Entry {
    OptionInfo info;
    Target target;
};

// The options. A new one is a new entry here and a field in Given, read in
// ParseCommandLine; --help, the manual page and the completion follow.
constexpr Entry kEntries[] = {
    {{.shortName = "-h",
      .longName = "--help",
      .informational = true,
      .summary = "Print this help and exit",
      .manual = "Print a summary of the options and exit."},
     Help{}},
    {{.shortName = "-V",
      .longName = "--version",
      .informational = true,
      .summary = "Print the version and exit",
      .manual = "Print the version, the copyright and the licence, and exit."},
     Version{}},
    {{.longName = "--discouraged",
      .alternativeTo = "--banned",
      .summary = "Write the discouraged document (strict pattern) instead of the list",
      .manual = "Write the discouraged document instead of the list.\n"
                "Its entries are the strict matches: four numbers from 0 to 255 joined by full "
                "stops."},
     &Given::discouraged},
    {{.longName = "--banned",
      .alternativeTo = "--discouraged",
      .summary = "Write the banned document (loose pattern) instead of the list",
      .manual = "Write the banned document instead of the list.\n"
                "Its entries are the loose matches, which also take a prefix length or a port "
                "after the address."},
     &Given::banned},
    {{.longName = "--reason",
      .value = OptionValue::Text,
      .defaultValue = "Spam",
      .summary = "Reason written into every entry",
      .manual = "The reason written unchanged into every entry of the document.\n"
                "The default is `Spam`; `--reason=` gives an empty reason."},
     &Given::reason},
    {{.longName = "--as-list",
      .summary = "Take the input as the list itself: no extraction, no removal of repeats",
      .manual = "Take the input as the list itself, one address a line: no extraction of "
                "addresses and no removal of repeats.\n"
                "For a list that was edited by hand."},
     &Given::asList},
    {{.longName = "--output",
      .value = OptionValue::File,
      .summary = "Write the list or document to FILE (replaced safely) instead of standard "
                 "output",
      .manual = "Write what the command produces, the list or the document, to *FILE* instead "
                "of standard output; the name is taken byte for byte as given.\n"
                "The file is replaced safely: on an error nothing is written and an existing "
                "file stays as it was.\n"
                "A character device or a named pipe, such as `/dev/null` or `/dev/stdout`, is "
                "written to directly."},
     &Given::output},
    {{.longName = "--exclude",
      .value = OptionValue::File,
      .repeatable = true,
      .summary = "Leave out the addresses and CIDR ranges listed in FILE",
      .manual = "Leave out every address that *FILE* lists: IPv4 addresses and CIDR ranges such "
                "as `203.0.113.0/24`, one a line, in UTF-8 or ASCII (a byte-order mark is "
                "allowed).\n"
                "Blanks around an entry and blank lines are ignored; `#` starts a comment that "
                "runs to the end of the line.\n"
                "A range with host bits set, such as `10.0.0.5/8`, or any other line that is no "
                "entry, fails the command with the file, the line number and the text."},
     &Given::exclusions},
    {{.longName = "--exclude-special",
      .summary = "Leave out the special-purpose ranges (private, loopback, documentation, "
                 "multicast, reserved)",
      .manual = "Leave out the special-purpose ranges that can never be a forum's visitor: the "
                "entries of the IANA IPv4 special-purpose address registry that are not globally "
                "reachable (private, shared, loopback, link local, documentation, benchmarking, "
                "reserved, limited broadcast) and multicast; the anycast addresses 192.0.0.9 and "
                "192.0.0.10 are globally reachable and stay."},
     &Given::excludeSpecial},
    {{.longName = "--skip-exported",
      .value = OptionValue::File,
      .repeatable = true,
      .summary = "Leave out the addresses of an earlier export document FILE",
      .manual = "Leave out every address of an earlier export document (*discouraged_ips.xml* "
                "or *banned_ips.xml*, as this program or the forum writes it), so that it is "
                "not imported twice.\n"
                "An entry whose `ip` is no plain dotted address is passed over.\n"
                "A document that is not well-formed XML, not of either kind, or that carries a "
                "document type declaration fails the command."},
     &Given::exported},
    {{.longName = "--verbose",
      .summary = "Say on standard error how many addresses each rule left out",
      .manual = "Print one line on standard error for each rule above: how many addresses it "
                "left out."},
     &Given::verbose},
    {{.longName = "--files0-from",
      .value = OptionValue::File,
      .summary = "Read the names of the input files from FILE, each ended by a NUL (- for "
                 "standard input)",
      .manual = "Read the names of the input files from *FILE*, each ended by a NUL byte, as "
                "`find -print0` writes them; with `-`, from standard input.\n"
                "The files are read as one log, in the order listed, and opened as their turn "
                "comes, a few at a time, so that any number of them can be given; names may "
                "hold blanks and line breaks.\n"
                "An empty name fails the command with its place in the list.\n"
                "Cannot be combined with *FILE* operands."},
     &Given::files0From},
    {{.longName = "--no-progress",
      .summary = "Show no progress line on a terminal",
      .manual = "Show no progress line.\n"
                "Without it, when standard error is a terminal and the load takes more than a "
                "second, one line on standard error that rewrites itself shows the bytes read, "
                "the rate and, where the size of the input is known, the time left; it is "
                "cleared before anything else is written."},
     &Given::noProgress},
    {{.longName = "--keep",
      .value = OptionValue::Text,
      .defaultValue = "once",
      .valueName = "RULE",
      .summary = "Keep the addresses that occur exactly once, the only RULE",
      .manual = "Keep the addresses that occur exactly once, in order of first appearance: the "
                "only *RULE* is `once`, the default.\n"
                "Cannot be combined with `--min-count` or `--top`."},
     &Given::keep},
    {{.longName = "--min-count",
      .value = OptionValue::Text,
      .alternativeTo = "--top",
      .valueName = "N",
      .summary = "Keep the addresses seen N or more times, in order of first appearance",
      .manual = "Keep every address that occurs *N* or more times, in order of first "
                "appearance, instead of those that occur exactly once; *N* is at least 1, and "
                "`--min-count 1` keeps every distinct address once.\n"
                "The rules that leave addresses out apply afterwards."},
     &Given::minCount},
    {{.longName = "--top",
      .value = OptionValue::Text,
      .alternativeTo = "--min-count",
      .valueName = "N",
      .summary = "Keep the N most frequent addresses, highest count first",
      .manual = "Keep the *N* addresses with the highest counts, highest first, equal counts in "
                "order of first appearance; *N* is at least 1.\n"
                "The rules that leave addresses out apply afterwards, so fewer than *N* may "
                "stay."},
     &Given::top},
    {{.longName = "--family",
      .value = OptionValue::Text,
      .defaultValue = "4",
      .valueName = "FAMILY",
      .summary = "Look for IPv4 addresses (4), IPv6 addresses (6) or both",
      .manual = "Which addresses the logs are searched for: `4` (IPv4, the default), `6` (IPv6) "
                "or `both`.\n"
                "IPv6 addresses are found in every text form (`::` compression, a dotted IPv4 "
                "tail, either case, in brackets as in `[2001:db8::1]:443`, with a zone as in "
                "`fe80::1%eth0`), counted by their value and written in the form of RFC 5952 "
                "(`2001:DB8:0:0:0:0:0:1` and `2001:db8::1` are one address).\n"
                "With `both`, an IPv4-mapped address counts as its IPv4 address: "
                "`::ffff:203.0.113.5` and `203.0.113.5` are one visitor, written as "
                "`203.0.113.5`."},
     &Given::family},
    {{.longName = "--format",
      .value = OptionValue::Text,
      .defaultValue = "list",
      .valueName = "NAME",
      .summary = "Write list, discouraged, banned, counts, csv, json, nft or ipset",
      .manual = "What the command writes: `list` (one address a line, the default), "
                "`discouraged` or `banned` (the documents, as `--discouraged` and `--banned`), "
                "`counts` (address, a tab and its count a line), `csv` (a header "
                "`address,count`, then a row each, RFC 4180), `json` (one array of objects with "
                "`address` and `count`), `nft` (a script for `nft -f`) or `ipset` (lines for "
                "`ipset restore`).\n"
                "The nft script and the ipset lines give each address by its value, without "
                "leading zeros."},
     &Given::format},
    {{.longName = "--nft-set",
      .value = OptionValue::Text,
      .defaultValue = "inet:filter:velmora_banned",
      .valueName = "FAMILY:TABLE:SET",
      .summary = "The nft family, table and set the nft format adds to",
      .manual = "The family (`ip`, `inet`, `bridge` or `netdev`), table and set that "
                "`--format nft` adds the addresses to; the names are letters, digits and "
                "underscores, not beginning with a digit. IPv6 addresses go into a second set "
                "of the same table, *SET*`_v6`."},
     &Given::nftSet},
    {{.longName = "--ipset-set",
      .value = OptionValue::Text,
      .defaultValue = "velmora_banned",
      .valueName = "NAME",
      .summary = "The set the ipset format creates and adds to",
      .manual = "The set that `--format ipset` creates and adds the addresses to: at most 31 "
                "letters, digits, underscores, full stops and hyphens, not beginning with a "
                "hyphen. IPv6 addresses go into a second set, *NAME*`_v6`, so with `--family 6` "
                "or `both` *NAME* has at most 28."},
     &Given::ipsetSet},
    {{.longName = "--merge",
      .summary = "Read summaries (--format counts) instead of logs and add up their counts",
      .manual = "Read each *FILE* as a summary instead of a log: lines of an address, a tab and "
                "a count, as `--format counts --min-count 1` writes them (gzip allowed).\n"
                "The counts of the same address add up, and the order of first appearance "
                "follows the files, then the lines; the keep rule, the rules that leave "
                "addresses out and the format then apply as for logs.\n"
                "A line that is not well formed fails the command with the file, the line "
                "number and the text, and nothing is written."},
     &Given::merge},
    {{.longName = "--stats",
      .summary = "Say on standard error what the run read, found and kept, and how long it took",
      .manual = "After the run, print on standard error the bytes read, the addresses found, "
                "the distinct addresses, how many were kept, how many each rule left out, and "
                "the seconds taken."},
     &Given::stats},
};

// A switch sets a flag, a value goes into a text, a repeatable option into a
// list; an option that excludes another names one that excludes it back.
constexpr bool EntriesAgree()
{
    for (const Entry& entry : kEntries) {
        const OptionInfo& info = entry.info;
        const bool informational = std::holds_alternative<Help>(entry.target) ||
                                   std::holds_alternative<Version>(entry.target);
        const bool isSwitch = informational || std::holds_alternative<bool Given::*>(entry.target);
        const bool isList = std::holds_alternative<std::vector<std::string> Given::*>(entry.target);
        if (info.informational != informational || (info.value == OptionValue::None) != isSwitch ||
            info.repeatable != isList || !info.longName.starts_with("--") || info.summary.empty() ||
            info.manual.empty()) {
            return false;
        }
        if (!info.alternativeTo.empty()) {
            const auto other =
                std::find_if(std::begin(kEntries), std::end(kEntries),
                             [&](const Entry& e) { return e.info.longName == info.alternativeTo; });
            if (other == std::end(kEntries) || other->info.alternativeTo != info.longName) {
                return false;
            }
        }
    }
    return true;
}
static_assert(EntriesAgree());

constexpr auto kOptionInfos = [] {
    std::array<OptionInfo, std::size(kEntries)> infos{};
    for (std::size_t i = 0; i < infos.size(); ++i) {
        infos[i] = kEntries[i].info;
    }
    return infos;
}();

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
        const bool emptyValue =
            !optionsEnded && argument.ends_with('=') &&
            std::any_of(std::begin(kEntries), std::end(kEntries), [&](const Entry& entry) {
                return entry.info.value != OptionValue::None &&
                       argument.substr(0, argument.size() - 1) == entry.info.longName;
            });
        if (emptyValue) {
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
    outcome.standardError = std::string(kProgramName) + ": " + std::string(what) + "\n" +
                            UsageText() + "Try '" + kProgramName +
                            " --help' for more information.\n";
    return outcome;
}

template <class... Handlers> struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <class... Handlers> Overloaded(Handlers...) -> Overloaded<Handlers...>;

// Every entry of the table as an option of `app`, writing into `given`.
void AddOptions(CLI::App& app, Given& given)
{
    for (const Entry& entry : kEntries) {
        const OptionInfo& info = entry.info;
        const std::string names =
            (info.shortName.empty() ? std::string() : std::string(info.shortName) + ",") +
            std::string(info.longName);
        const std::string summary(info.summary);
        const std::string valueName(ValueName(info));
        std::visit(Overloaded{
                       [&](Help) { app.set_help_flag(names, summary); },
                       [&](Version) { app.set_version_flag(names, VELMORA_VERSION, summary); },
                       [&](bool Given::*flag) { app.add_flag(names, given.*flag, summary); },
                       [&](std::string Given::*text) {
                           given.*text = std::string(info.defaultValue);
                           app.add_option(names, given.*text, summary)->type_name(valueName);
                       },
                       [&](std::optional<std::string> Given::*text) {
                           app.add_option(names, given.*text, summary)->type_name(valueName);
                       },
                       // One value per occurrence, so that "--exclude office.txt
                       // access.log" keeps the log.
                       [&](std::vector<std::string> Given::*list) {
                           app.add_option(names, given.*list, summary)
                               ->type_name(valueName)
                               ->allow_extra_args(false)
                               ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
                       },
                   },
                   entry.target);
    }
    for (const Entry& entry : kEntries) {
        if (!entry.info.alternativeTo.empty()) {
            app.get_option(std::string(entry.info.longName))
                ->excludes(app.get_option(std::string(entry.info.alternativeTo)));
        }
    }
}

} // namespace

std::span<const OptionInfo> OptionTable()
{
    return kOptionInfos;
}

std::string_view ValueName(OptionValue value)
{
    switch (value) {
    case OptionValue::None:
        break;
    case OptionValue::Text:
        return "TEXT";
    case OptionValue::File:
        return "FILE";
    }
    return {};
}

std::string_view ValueName(const OptionInfo& info)
{
    return info.valueName.empty() || info.value == OptionValue::None ? ValueName(info.value)
                                                                     : info.valueName;
}

ParseOutcome ParseCommandLine(int argc, const char* const* argv)
{
    Given given;
    std::vector<std::string> inputs;
    CLI::App app{std::string(kProgramSummary), kProgramName};
    AddOptions(app, given);
    app.add_option("FILE", inputs)->type_name("");

    ParseOutcome outcome;
    try {
        std::vector<std::string> arguments = SplitEmptyValues(argc, argv);
        std::reverse(arguments.begin(), arguments.end()); // CLI11 takes them last first
        app.parse(arguments);
    } catch (const CLI::CallForHelp&) {
        outcome.standardOutput = HelpText();
        return outcome;
    } catch (const CLI::CallForVersion&) {
        outcome.standardOutput = VersionText();
        return outcome;
    } catch (const CLI::ParseError& e) {
        return UsageError(e.what());
    }

    Options options;
    if (given.discouraged) {
        options.format = Format::Discouraged;
    } else if (given.banned) {
        options.format = Format::Banned;
    }
    if (given.format) {
        const std::optional<Format> format = FormatNamed(*given.format);
        if (!format) {
            return UsageError("--format: unknown format \"" + *given.format +
                              "\"; use list, discouraged, banned, counts, csv, json, nft or "
                              "ipset");
        }
        if ((given.discouraged || given.banned) && *format != options.format) {
            return UsageError(std::string(given.discouraged ? "--discouraged" : "--banned") +
                              " and --format " + *given.format + " ask for different outputs");
        }
        options.format = *format;
    }
    if (options.format == Format::Discouraged) {
        options.kind = core::BanListKind::Discouraged;
    } else if (options.format == Format::Banned) {
        options.kind = core::BanListKind::Banned;
    }
    if (given.keep && *given.keep != "once") {
        return UsageError("--keep: unknown rule \"" + *given.keep + "\"; the rule is once");
    }
    if (given.keep && (given.minCount || given.top)) {
        return UsageError(std::string("--keep cannot be combined with ") +
                          (given.minCount ? "--min-count" : "--top"));
    }
    for (const auto& [value, name, make] :
         {std::tuple{&given.minCount, "--min-count", &core::KeepRule::AtLeast},
          std::tuple{&given.top, "--top", &core::KeepRule::MostFrequent}}) {
        if (*value) {
            const std::optional<std::uint64_t> n = CountNamed(**value);
            if (!n) {
                return UsageError(std::string(name) + ": \"" + **value +
                                  "\" is not a whole number of at least 1");
            }
            options.keep = make(*n);
        }
    }
    if (given.family) {
        const std::optional<core::AddressFamilies> families =
            core::AddressFamiliesNamed(*given.family);
        if (!families) {
            return UsageError("--family: unknown family \"" + *given.family +
                              "\"; the families are 4, 6 and both");
        }
        options.families = *families;
    }
    if (given.nftSet) {
        if (options.format != Format::Nft) {
            return UsageError("--nft-set applies to --format nft only");
        }
        const std::optional<core::NftSet> set = NftSetNamed(*given.nftSet);
        if (!set) {
            return UsageError("--nft-set: \"" + *given.nftSet +
                              "\" is not FAMILY:TABLE:SET (family ip, inet, bridge or netdev; "
                              "names of letters, digits and underscores)");
        }
        options.nftSet = *set;
    }
    if (given.ipsetSet) {
        if (options.format != Format::Ipset) {
            return UsageError("--ipset-set applies to --format ipset only");
        }
        if (!IpsetNameValid(*given.ipsetSet)) {
            return UsageError("--ipset-set: \"" + *given.ipsetSet +
                              "\" is no set name (at most 31 letters, digits, _ . -, not "
                              "beginning with -)");
        }
        // The IPv6 addresses go into NAME_v6, which must fit the same limit.
        if (core::ScansIpv6(options.families) && given.ipsetSet->size() > 28) {
            return UsageError("--ipset-set: \"" + *given.ipsetSet +
                              "\" is too long with IPv6 addresses (at most 28 characters, so "
                              "that the IPv6 set's name with _v6 fits)");
        }
        options.ipsetSet = *given.ipsetSet;
    }
    if (given.asList) {
        const bool document = options.format == Format::List || options.kind.has_value();
        const char* other = !document     ? "--format"
                            : given.merge ? "--merge"
                            : (given.minCount || given.top)
                                ? (given.minCount ? "--min-count" : "--top")
                            : given.stats ? "--stats"
                                          : nullptr;
        if (other != nullptr) {
            return UsageError(std::string("--as-list cannot be combined with ") + other +
                              (document ? "" : " " + *given.format));
        }
    }
    options.merge = given.merge;
    options.stats = given.stats;
    options.reason = std::move(given.reason);
    options.asList = given.asList;
    if (given.output) {
        options.output = std::filesystem::path(std::move(*given.output));
    }
    if (given.files0From && !inputs.empty()) {
        return UsageError("extra operand '" + inputs.front() +
                          "'\nfile operands cannot be combined with --files0-from");
    }
    options.filesFrom = std::move(given.files0From);
    options.progress = !given.noProgress;
    if (std::count(inputs.begin(), inputs.end(), "-") > 1) {
        return UsageError("standard input (-) can be read only once");
    }
    for (const std::string& input : inputs) {
        options.inputs.push_back(input == "-" ? std::nullopt
                                              : std::optional(std::filesystem::path(input)));
    }
    if (options.inputs.empty() && !options.filesFrom) {
        options.inputs.emplace_back(); // standard input
    }
    for (const std::string& file : given.exclusions) {
        options.rules.exclusionFiles.emplace_back(file);
    }
    options.rules.excludeSpecial = given.excludeSpecial;
    for (const std::string& file : given.exported) {
        options.rules.exportedDocuments.emplace_back(file);
    }
    options.verbose = given.verbose;
    outcome.options = std::move(options);
    return outcome;
}

} // namespace cli
