#include "cli/Run.h"

#include "cli/CommandLine.h"
#include "cli/FileList.h"
#include "cli/Output.h"
#include "cli/ProgressLine.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "core/output/OutputFormat.h"
#include "core/output/TakenListFormats.h"
#include "core/pipeline/LoadList.h"
#include "core/rules/ListRules.h"
#include "core/text/TextFile.h"
#include "core/text/TextLines.h"
#include "core/text/Utf.h"
#include "parallel/Workers.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace cli {

namespace {

// Standard input in messages: what the user typed, or would have.
constexpr char16_t kStandardInputName[] = u"-";

using core::AddressKey;

// The inputs as given, or as --files0-from lists them: a path's bytes go to
// the system unchanged, and a name may stand for a stream.
std::vector<core::LoadSource> InputSources(const Options& options)
{
    const std::vector<std::optional<std::filesystem::path>> inputs =
        options.filesFrom ? ReadFileList(*options.filesFrom) : options.inputs;
    std::vector<core::LoadSource> sources;
    sources.reserve(inputs.size());
    for (const auto& input : inputs) {
        sources.push_back(input ? core::LoadSource::Input(*input)
                                : core::LoadSource::Descriptor(STDIN_FILENO, kStandardInputName));
    }
    return sources;
}

void Report(std::string_view text)
{
    try {
        WriteAll(STDERR_FILENO, text);
    } catch (const core::Error&) {
        // Nowhere left to report to; the exit code still tells.
    }
}

// A rule as the command line gave it: "--exclude office.txt".
std::string RuleName(const core::LoadedListRule& rule)
{
    switch (rule.kind) {
    case core::ListRuleKind::ExclusionList:
        return "--exclude " + core::ToUtf8(core::PathText(rule.path));
    case core::ListRuleKind::SpecialRanges:
        return "--exclude-special";
    case core::ListRuleKind::ExportedDocument:
        return "--skip-exported " + core::ToUtf8(core::PathText(rule.path));
    }
    return {};
}

// With --verbose: one line a rule, "--exclude office.txt: 3 addresses left out".
void ReportRuleCounts(const Options& options, const core::LoadedListRules& rules,
                      const core::ListRuleCounts& counts)
{
    if (!options.verbose) {
        return;
    }
    std::string text;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        text += std::string(kProgramName) + ": " + RuleName(rules[i]);
        text += ": " + std::to_string(counts[i]) + (counts[i] == 1 ? " address" : " addresses") +
                " left out\n";
    }
    Report(text);
}

// What the command produces, in its format: to standard output, or through
// the safe replacement of the --output file, sized beforehand (only then).
void WriteFormat(const Options& options, const core::OutputFormat& format)
{
    WriteOutput(
        options.output, [&format] { return format.Size(); },
        [&format](core::ByteSink& out) { format.Write(out); });
}

// The figures of --stats, one a line, after the run.
void ReportStats(const Options& options, const core::LoadedList& list, std::size_t kept,
                 std::chrono::steady_clock::time_point started)
{
    if (!options.stats) {
        return;
    }
    const std::string head = std::string(kProgramName) + ": ";
    std::string text = head + "bytes read: " + std::to_string(list.bytesRead) + "\n" + head +
                       "addresses found: " + std::to_string(list.found) + "\n" + head +
                       "distinct addresses: " + std::to_string(list.distinct) + "\n" + head +
                       "kept: " + std::to_string(kept) + "\n";
    for (std::size_t i = 0; i < list.rules.size(); ++i) {
        text += head + "left out by " + RuleName(list.rules[i]) + ": " +
                std::to_string(list.leftOut[i]) + "\n";
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
    char figure[32];
    std::snprintf(figure, sizeof figure, "%.3f", seconds.count());
    text += head + "seconds: " + figure + "\n";
    Report(text);
}

// The loaded list in the chosen format.
void WriteList(const Options& options, core::LoadedList& list)
{
    switch (options.format) {
    case Format::List:
        WriteFormat(options, core::ListFormat(list.addresses));
        return;
    case Format::Discouraged:
    case Format::Banned:
        WriteFormat(options,
                    core::BanListDocumentFormat(*options.kind, core::FromUtf8(options.reason),
                                                std::move(list.addresses)));
        return;
    case Format::Counts:
        WriteFormat(options, core::CountsFormat(list.addresses, list.counts));
        return;
    case Format::Csv:
        WriteFormat(options, core::CsvFormat(list.addresses, list.counts));
        return;
    case Format::Json:
        WriteFormat(options, core::JsonFormat(list.addresses, list.counts));
        return;
    case Format::Nft:
        WriteFormat(options, core::NftFormat(list.addresses, list.counts, options.nftSet));
        return;
    case Format::Ipset:
        WriteFormat(options, core::IpsetFormat(list.addresses, list.counts, options.ipsetSet));
        return;
    }
}

void Execute(const Options& options)
{
    const auto started = std::chrono::steady_clock::now();
    // The rules' files are read while the input loads; a bad one fails the
    // command before anything is written, and its message wins over the
    // load's.
    core::LoadRequest request;
    request.sources = InputSources(options);
    request.rules = options.rules;
    request.keep = options.keep;
    request.settings.families = options.families;
    request.summaries = options.merge;
    if (options.asList) {
        core::TakenList list = core::TakeListAsItStands(request);
        ReportRuleCounts(options, list.rules, list.leftOut);
        if (options.kind) {
            WriteFormat(options, *core::TakenListDocumentFormat(
                                     *options.kind, core::FromUtf8(options.reason),
                                     std::move(list.lines), options.families));
        } else {
            WriteFormat(options, core::TakenLineListFormat(list.lines));
        }
        return;
    }
    // The progress line ends, cleared, before anything else is written; on
    // an error, before its message.
    std::optional<ProgressLine> progress;
    if (options.progress && ProgressLine::Wanted(STDERR_FILENO)) {
        progress.emplace(STDERR_FILENO);
        request.control = &*progress;
    }
    core::LoadedList list = core::LoadList(request);
    progress.reset();
    // Nothing more is loaded: the load's threads end while the output is
    // written, instead of being woken to end with the process. Writing a
    // long list starts the few it needs anew.
    parallel::ReleaseThreads();
    ReportRuleCounts(options, list.rules, list.leftOut);
    const std::size_t kept = list.addresses.size();
    WriteList(options, list); // a document takes the addresses
    ReportStats(options, list, kept, started);
}

} // namespace

int Run(int argc, const char* const* argv)
{
    ParseOutcome parsed = ParseCommandLine(argc, argv);
    if (!parsed.options) {
        try {
            WriteAll(STDOUT_FILENO, parsed.standardOutput);
        } catch (const core::Error&) {
            return kExitError;
        }
        Report(parsed.standardError);
        return parsed.exitCode;
    }
    try {
        Execute(*parsed.options);
    } catch (const BrokenPipe&) {
        // The reader has gone (`| head`): not worth a message, but no success.
        return kExitError;
    } catch (const core::Error& e) {
        Report(std::string(kProgramName) + ": " + e.what() + "\n");
        return kExitError;
    } catch (const std::bad_alloc&) {
        Report(std::string(kProgramName) + ": " + core::Translated(core::kOutOfMemoryMessage) +
               "\n");
        return kExitError;
    }
    return kExitOk;
}

} // namespace cli
