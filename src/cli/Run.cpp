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

// With --verbose: one line a rule, "--exclude office.txt: 3 addresses left out".
void ReportRuleCounts(const Options& options, const core::LoadedListRules& rules,
                      const core::ListRuleCounts& counts)
{
    if (!options.verbose) {
        return;
    }
    std::string text;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        text += std::string(kProgramName) + ": ";
        switch (rules[i].kind) {
        case core::ListRuleKind::ExclusionList:
            text += "--exclude " + core::ToUtf8(core::PathText(rules[i].path));
            break;
        case core::ListRuleKind::SpecialRanges:
            text += "--exclude-special";
            break;
        case core::ListRuleKind::ExportedDocument:
            text += "--skip-exported " + core::ToUtf8(core::PathText(rules[i].path));
            break;
        }
        text += ": " + std::to_string(counts[i]) + (counts[i] == 1 ? " address" : " addresses") +
                " left out\n";
    }
    Report(text);
}

// What the command produces, in its format: to standard output, or through
// the safe replacement of the --output file, sized beforehand.
void WriteFormat(const Options& options, const core::OutputFormat& format)
{
    WriteOutput(options.output, options.output ? format.Size() : 0,
                [&format](core::ByteSink& out) { format.Write(out); });
}

void Execute(const Options& options)
{
    // The rules' files are read while the input loads; a bad one fails the
    // command before anything is written, and its message wins over the
    // load's.
    core::LoadRequest request;
    request.sources = InputSources(options);
    request.rules = options.rules;
    if (options.asList) {
        core::TakenList list = core::TakeListAsItStands(request);
        ReportRuleCounts(options, list.rules, list.leftOut);
        if (options.kind) {
            WriteFormat(options, *core::TakenListDocumentFormat(*options.kind,
                                                                core::FromUtf8(options.reason),
                                                                std::move(list.lines)));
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
    if (options.kind) {
        WriteFormat(options,
                    core::BanListDocumentFormat(*options.kind, core::FromUtf8(options.reason),
                                                std::move(list.addresses)));
    } else {
        WriteFormat(options, core::ListFormat(list.addresses));
    }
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
        Report(std::string(kProgramName) + ": " + core::kOutOfMemoryMessage + "\n");
        return kExitError;
    }
    return kExitOk;
}

} // namespace cli
