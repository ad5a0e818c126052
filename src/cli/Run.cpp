#include "cli/Run.h"

#include "cli/CommandLine.h"
#include "cli/Output.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "core/documents/BanList.h"
#include "core/documents/BlockWriter.h"
#include "core/pipeline/LoadList.h"
#include "core/rules/ListRules.h"
#include "core/text/TextFile.h"
#include "core/text/TextLines.h"
#include "core/text/Utf.h"
#include "parallel/Workers.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace cli {

namespace {

// Standard input in messages: what the user typed, or would have.
constexpr char16_t kStandardInputName[] = u"-";

using core::AddressKey;

// The inputs as given: a path's bytes go to the system unchanged.
std::vector<core::LoadSource> InputSources(const Options& options)
{
    std::vector<core::LoadSource> sources;
    for (const auto& input : options.inputs) {
        sources.push_back(input ? core::LoadSource::File(*input)
                                : core::LoadSource::Descriptor(STDIN_FILENO, kStandardInputName));
    }
    return sources;
}

// Every input's lines, one input after another, each decoded on its own.
std::vector<std::u16string> LoadListLines(const Options& options)
{
    std::vector<std::u16string> lines;
    for (const auto& input : options.inputs) {
        std::vector<std::u16string> more =
            input ? core::LoadTextLines(*input)
                  : core::LoadTextLinesFromDescriptor(STDIN_FILENO, kStandardInputName);
        lines.insert(lines.end(), std::make_move_iterator(more.begin()),
                     std::make_move_iterator(more.end()));
    }
    return lines;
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

// The list, one address per line, formatted straight into blocks, on one
// thread for every 64 Ki addresses: waking a thread costs more than formatting
// fewer. One thread reuses a block that stays in the cache; several take
// large blocks, so that they seldom wait for their turn to write.
void PrintList(const Options& options, const std::vector<AddressKey>& list)
{
    std::uint64_t size = 0;
    if (options.output) { // only a file is sized beforehand
        for (const AddressKey key : list) {
            size += core::AddressLength(key) + 1;
        }
    }
    WriteOutput(options.output, size, [&list](core::ByteSink& out) {
        constexpr std::size_t kKeysPerThread = std::size_t{1} << 16;
        const auto threads = static_cast<unsigned>(
            std::clamp<std::size_t>(list.size() / kKeysPerThread, 1, parallel::UsableCpuCount()));
        const std::size_t blockKeys = threads > 1 ? kKeysPerThread : std::size_t{1} << 12;
        const std::size_t blocks = (list.size() + blockKeys - 1) / blockKeys;
        core::WriteBlocksInOrder(
            out, blocks, threads, [&list, blockKeys](std::size_t block, std::string& buffer) {
                const std::size_t begin = block * blockKeys;
                const std::size_t end = std::min(begin + blockKeys, list.size());
                buffer.resize((end - begin) * (core::kMaxAddressLength + 1) + core::kAddressRoom);
                char* const start = buffer.data();
                char* at = start;
                for (std::size_t i = begin; i < end; ++i) {
                    at = core::WriteAddress(list[i], at);
                    *at++ = '\n';
                }
                return std::string_view(start, static_cast<std::size_t>(at - start));
            });
    });
}

// The lines as they stand, each followed by LF.
void PrintLines(const Options& options, const std::vector<std::u16string>& lines)
{
    std::uint64_t size = 0;
    for (const auto& line : lines) {
        size += core::ToUtf8(line).size() + 1;
    }
    WriteOutput(options.output, size, [&lines](core::ByteSink& out) {
        for (const auto& line : lines) {
            std::string bytes = core::ToUtf8(line);
            bytes.push_back('\n');
            out.Write(bytes);
        }
    });
}

void WriteDocument(const Options& options, const core::BanListDocument& document)
{
    WriteOutput(options.output, document.EncodedSize(),
                [&document](core::ByteSink& out) { document.WriteTo(out); });
}

void Execute(const Options& options)
{
    // The rules' files are read while the input loads; a bad one fails the
    // command before anything is written, and its message wins over the
    // load's.
    if (options.asList) {
        std::vector<std::u16string> lines;
        const core::LoadedListRules rules =
            core::ReadRulesBeside(options.rules, [&] { lines = LoadListLines(options); });
        ReportRuleCounts(options, rules, core::ApplyListRules(rules, lines));
        if (options.kind) {
            WriteDocument(options, core::BuildBanListDocument(core::JoinLines(lines),
                                                              core::FromUtf8(options.reason),
                                                              *options.kind));
        } else {
            PrintLines(options, lines);
        }
        return;
    }
    core::LoadRequest request;
    request.sources = InputSources(options);
    request.rules = options.rules;
    core::LoadedList list = core::LoadList(request);
    // Nothing more is loaded: the load's threads end while the output is
    // written, instead of being woken to end with the process. Writing a
    // long list starts the few it needs anew.
    parallel::ReleaseThreads();
    ReportRuleCounts(options, list.rules, list.leftOut);
    if (options.kind) {
        WriteDocument(options,
                      core::BuildBanListDocument(std::move(list.addresses),
                                                 core::FromUtf8(options.reason), *options.kind));
    } else {
        PrintList(options, list.addresses);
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
