// The texts of --help, --version and the usage line, made from the option
// table and wrapped to 80 columns.
#include "cli/CommandLine.h"

#include "generated/Version.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

namespace {

// Texts wrapped at this many characters a line.
constexpr std::size_t kLineWidth = 79;

// `text` as lines of at most kLineWidth characters, broken at blanks: the first
// after `first`, the others after `indent` blanks.
std::string Wrap(std::string_view first, std::string_view text, std::size_t indent)
{
    std::string wrapped(first);
    std::size_t lineStart = 0;
    bool lineEmpty = true;
    while (!text.empty()) {
        const std::size_t blank = text.find(' ');
        const std::string_view word = text.substr(0, blank);
        text = blank == text.npos ? std::string_view() : text.substr(blank + 1);
        if (word.empty()) {
            continue;
        }
        const std::size_t column = wrapped.size() - lineStart;
        if (!lineEmpty && column + 1 + word.size() > kLineWidth) {
            wrapped += '\n';
            lineStart = wrapped.size();
            wrapped.append(indent, ' ');
            lineEmpty = true;
        }
        if (!lineEmpty) {
            wrapped += ' ';
        }
        wrapped += word;
        lineEmpty = false;
    }
    wrapped += '\n';
    return wrapped;
}

// " TEXT" after an option that takes a value.
std::string ValueSuffix(const OptionInfo& info)
{
    const std::string_view name = ValueName(info);
    return name.empty() ? std::string() : " " + std::string(name);
}

// The option's names as --help shows them: "  -h, --help", "      --reason TEXT".
std::string HelpHead(const OptionInfo& info)
{
    const std::string head =
        info.shortName.empty() ? "      " : "  " + std::string(info.shortName) + ", ";
    return head + std::string(info.longName) + ValueSuffix(info);
}

constexpr char kExitStatus[] = "Exit status: 0 on success, 1 on an error (its message on "
                               "standard error), 2 for a usage error.";

} // namespace

std::vector<std::string> UsagePieces()
{
    std::vector<std::string> pieces;
    const std::span<const OptionInfo> table = OptionTable();
    for (auto info = table.begin(); info != table.end(); ++info) {
        if (info->informational) {
            continue;
        }
        std::string piece = "[" + std::string(info->longName) + ValueSuffix(*info);
        // A pair that excludes each other stands together where the first of it stands.
        if (!info->alternativeTo.empty()) {
            const auto other = std::find_if(table.begin(), table.end(), [&](const OptionInfo& o) {
                return o.longName == info->alternativeTo;
            });
            if (other < info) {
                continue;
            }
            piece += " | " + std::string(other->longName) + ValueSuffix(*other);
        }
        piece += info->repeatable ? "]..." : "]";
        pieces.push_back(std::move(piece));
    }
    pieces.emplace_back(kOperands);
    return pieces;
}

std::string UsageText()
{
    // A line breaks only between pieces; the next line starts under the
    // program's name.
    constexpr std::size_t kIndent = 7;
    std::string text = "Usage: " + std::string(kProgramName);
    std::size_t column = text.size();
    for (const std::string& piece : UsagePieces()) {
        if (column + 1 + piece.size() > kLineWidth) {
            text += "\n" + std::string(kIndent, ' ') + piece;
            column = kIndent + piece.size();
        } else {
            text += " " + piece;
            column += 1 + piece.size();
        }
    }
    return text + "\n";
}

std::string HelpText()
{
    std::size_t column = 0;
    for (const OptionInfo& info : OptionTable()) {
        column = std::max(column, HelpHead(info).size() + 2);
    }
    std::string text = UsageText() + Wrap("", kProgramSummary, 0) + "\nOptions:\n";
    for (const OptionInfo& info : OptionTable()) {
        std::string head = HelpHead(info);
        head.resize(column, ' ');
        std::string summary(info.summary);
        if (!info.defaultValue.empty()) {
            summary += " (default: " + std::string(info.defaultValue) + ")";
        }
        if (info.repeatable) {
            summary += " (repeatable)";
        }
        text += Wrap(head, summary, column);
    }
    return text + "\n" + Wrap("", kExitStatus, 0);
}

std::string VersionText()
{
    return std::string(kProgramName) + " " + VELMORA_VERSION + "\n" +
           "Copyright (C) " VELMORA_COPYRIGHT_YEARS " " VELMORA_MAKER_NAME "\n"
           "License MIT: <https://spdx.org/licenses/MIT.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

} // namespace cli
