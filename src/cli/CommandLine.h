// The command line of velmora-banned-ip-list, parsed with CLI11. Parsing never
// throws: help, version and usage errors come back as a finished outcome with
// the text to print and the exit code.
//
// The options' table is the one source of what the program takes: --help,
// the usage line, and at build time the manual page's SYNOPSIS and OPTIONS and
// the bash completion (packaging/OptionDocs.cpp) are all written from it.
#pragma once

#include "core/count/KeepRule.h"
#include "core/documents/BanList.h"
#include "core/output/OutputFormat.h"
#include "core/rules/ListRules.h"
#include "core/scan/AddressFamily.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitError = 1;
inline constexpr int kExitUsage = 2;

inline constexpr char kProgramName[] = "velmora-banned-ip-list";

// What the command writes (--format).
enum class Format { List, Discouraged, Banned, Counts, Csv, Json, Nft, Ipset };

struct Options {
    Format format = Format::List;
    std::optional<core::BanListKind> kind; // the document's, for Discouraged and Banned
    std::string reason = "Spam";           // as given, UTF-8
    bool asList = false;
    std::optional<std::filesystem::path> output; // none: standard output; the argument's bytes
    // In the order given, the arguments' bytes; none for standard input ("-"),
    // which may stand once. No FILE at all reads standard input, unless the
    // names come from a list.
    std::vector<std::optional<std::filesystem::path>> inputs;
    // --files0-from: the list's name as given, "-" for standard input; the
    // names it holds are the inputs.
    std::optional<std::string> filesFrom;
    bool progress = true; // a progress line where standard error is a terminal
    core::ListRules rules;
    bool verbose = false; // what each rule left out, on standard error
    core::KeepRule keep = core::KeepRule::ExactlyOnce();
    core::AddressFamilies families = core::AddressFamilies::Ipv4;
    bool merge = false; // the inputs are summaries, not logs
    bool stats = false; // the run's figures on standard error
    core::NftSet nftSet;
    std::string ipsetSet = "velmora_banned";
};

struct ParseOutcome {
    std::optional<Options> options; // set when the program should run
    int exitCode = kExitOk;         // otherwise: print and leave with this code
    std::string standardOutput;
    std::string standardError;
};

ParseOutcome ParseCommandLine(int argc, const char* const* argv);

// What an option takes after it.
enum class OptionValue {
    None, // a switch
    Text, // any text, shown as TEXT
    File, // a file name, shown as FILE (the completion offers file names)
};

// One option as every text about the program describes it.
struct OptionInfo {
    std::string_view shortName = {}; // "-h", or empty
    std::string_view longName = {};  // "--help"
    OptionValue value = OptionValue::None;
    bool repeatable = false;             // each occurrence takes one value
    bool informational = false;          // prints something and exits instead of running
    std::string_view alternativeTo = {}; // the long name of the option it excludes, if any
    std::string_view defaultValue = {};  // the value without the option, if it has one
    std::string_view valueName = {};     // shown in place of TEXT ("N", "NAME"), if set
    // For --help: one short phrase, no full stop.
    std::string_view summary = {};
    // For the manual page: sentences, one a line, with `bold` and *italic*
    // as the only markup; "May be given several times." and "Cannot be
    // combined with ..." follow from the fields above.
    std::string_view manual = {};
};

// Every option, in the order --help and the manual page list them.
std::span<const OptionInfo> OptionTable();

// "TEXT" or "FILE" for an option that takes a value, else empty.
std::string_view ValueName(OptionValue value);
// The option's own value name where it has one, else the above.
std::string_view ValueName(const OptionInfo& info);

// The operands after the options, as the usage line shows them.
inline constexpr char kOperands[] = "[FILE]...";

// What the program does, as --help says it after the usage line.
inline constexpr char kProgramSummary[] =
    "Lists the IPv4 addresses (with --family, IPv6 ones too) that occur exactly once in text "
    "files (plain or compressed), or "
    "that --min-count or --top choose, or writes them as a discouraged or banned XML import "
    "document or in another --format. Several FILEs are read as one log; without FILE, or with "
    "-, standard input is read.";

// The usage line's pieces after the program's name, one an option (or a pair
// of options that exclude each other), then kOperands:
// "[--discouraged | --banned]", "[--reason TEXT]", "[--exclude FILE]...".
std::vector<std::string> UsagePieces();

// "Usage: velmora-banned-ip-list ..." wrapped to 80 columns, as --help and
// usage errors begin.
std::string UsageText();

// --help's text and --version's text, each ending in a line feed.
std::string HelpText();
std::string VersionText();

} // namespace cli
