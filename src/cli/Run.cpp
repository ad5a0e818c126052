#include "cli/Run.h"

#include "cli/CommandLine.h"
#include "cli/Output.h"

#include "core/AddressLoader.h"
#include "core/BanList.h"
#include "core/Error.h"
#include "core/Messages.h"
#include "core/TextFile.h"
#include "core/TextLines.h"
#include "core/Utf.h"

#include <cstdint>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace cli {

namespace {

// Standard input in messages: what the user typed, or would have.
constexpr char16_t kStandardInputName[] = u"-";

using core::AddressKey;

// The one input, as given: a path's bytes go to the system unchanged.
core::LoadSource InputSource(const Options& options)
{
    if (options.input) {
        return core::LoadSource::File(std::filesystem::path(*options.input));
    }
    return core::LoadSource::Descriptor(STDIN_FILENO, kStandardInputName);
}

// The list as "Open IP Liste" leaves it: the addresses that occur exactly once.
std::vector<AddressKey> ExtractList(const Options& options)
{
    return core::LoadAddressList({InputSource(options)});
}

std::vector<std::u16string> LoadListLines(const Options& options)
{
    if (options.input) {
        return core::LoadTextLines(std::filesystem::path(*options.input));
    }
    return core::LoadTextLinesFromDescriptor(STDIN_FILENO, kStandardInputName);
}

// The list, one address per line.
void PrintList(const Options& options, const std::vector<AddressKey>& list)
{
    std::uint64_t size = 0;
    std::string address;
    for (const AddressKey key : list) {
        address.clear();
        core::AppendAddress(key, address);
        size += address.size() + 1;
    }
    WriteOutput(options.output, size, [&list](core::ByteSink& out) {
        std::string line;
        for (const AddressKey key : list) {
            line.clear();
            core::AppendAddress(key, line);
            line.push_back('\n');
            out.Write(line);
        }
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

void WriteDocument(const Options& options, std::u16string_view listText)
{
    const core::BanListDocument document =
        core::BuildBanListDocument(listText, core::FromUtf8(options.reason), *options.kind);
    WriteOutput(options.output, document.EncodedSize(),
                [&document](core::ByteSink& out) { document.WriteTo(out); });
}

void Execute(const Options& options)
{
    if (options.asList) {
        const std::vector<std::u16string> lines = LoadListLines(options);
        if (options.kind) {
            WriteDocument(options, core::JoinLines(lines));
        } else {
            PrintLines(options, lines);
        }
        return;
    }
    const std::vector<AddressKey> list = ExtractList(options);
    if (options.kind) {
        WriteDocument(options, core::AddressListText(list));
    } else {
        PrintList(options, list);
    }
}

void Report(std::string_view text)
{
    try {
        WriteAll(STDERR_FILENO, text);
    } catch (const core::Error&) {
        // Nowhere left to report to; the exit code still tells.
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
