// Writes the texts that list the command line's options from its option table
// (src/cli/CommandLine.cpp), so that they cannot drift from --help: the build
// runs it on the manual page's and the completion's templates.
//   option_docs TEMPLATE OUTPUT
// A line of the template that is only "@SYNOPSIS@" or "@OPTIONS@" becomes the
// manual page's synopsis or its option paragraphs (roff); "@VERSION@",
// "@OPTION_NAMES@", "@FILE_OPTIONS@" and "@VALUE_OPTIONS@" anywhere become the
// version and the option names, separated by blanks. Any other "@NAME@" is an
// error, as is a missing or unwritable file.
#include "cli/CommandLine.h"

#include "generated/Version.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

// Text for roff: a backslash and a hyphen as roff writes them.
std::string RoffText(std::string_view text)
{
    std::string roff;
    for (const char c : text) {
        if (c == '\\') {
            roff += "\\e";
        } else if (c == '-') {
            roff += "\\-";
        } else {
            roff += c;
        }
    }
    return roff;
}

std::string Bold(std::string_view text)
{
    return "\\fB" + RoffText(text) + "\\fR";
}

std::string Italic(std::string_view text)
{
    return "\\fI" + RoffText(text) + "\\fR";
}

// One line of the table's manual text: `bold` and *italic*, the rest as it
// is, and a line that would begin with a control character made plain.
std::string RoffLine(std::string_view line)
{
    std::string roff;
    while (!line.empty()) {
        const std::size_t mark = line.find_first_of("`*");
        roff += RoffText(line.substr(0, mark));
        if (mark == line.npos) {
            break;
        }
        const std::size_t end = line.find(line[mark], mark + 1);
        if (end == line.npos) {
            throw std::runtime_error("unpaired " + std::string(1, line[mark]) +
                                     " in: " + std::string(line));
        }
        const std::string_view inner = line.substr(mark + 1, end - mark - 1);
        roff += line[mark] == '`' ? Bold(inner) : Italic(inner);
        line.remove_prefix(end + 1);
    }
    if (roff.starts_with('.') || roff.starts_with('\'')) {
        roff.insert(0, "\\&");
    }
    return roff;
}

// A piece of the usage line in roff: option names bold, value names and
// operands italic, the brackets plain, blanks that do not break a line.
std::string RoffUsagePiece(const std::string& piece)
{
    static const std::regex kWord("(-{1,2}[A-Za-z][A-Za-z0-9-]*)|([A-Z]+)|( )|([^A-Za-z -]+)");
    std::string roff = "\\%";
    for (auto m = std::sregex_iterator(piece.begin(), piece.end(), kWord);
         m != std::sregex_iterator(); ++m) {
        if ((*m)[1].matched) {
            roff += Bold((*m)[1].str());
        } else if ((*m)[2].matched) {
            roff += Italic((*m)[2].str());
        } else if ((*m)[3].matched) {
            roff += "\\ ";
        } else {
            roff += RoffText((*m)[4].str());
        }
    }
    return roff;
}

std::string Synopsis()
{
    const std::string program = ".B " + RoffText(cli::kProgramName) + "\n";
    std::string roff = program;
    for (const std::string& piece : cli::UsagePieces()) {
        roff += RoffUsagePiece(piece) + "\n";
    }
    std::string informational;
    for (const cli::OptionInfo& option : cli::OptionTable()) {
        if (option.informational) {
            informational += (informational.empty() ? "" : " | ") + Bold(option.longName);
        }
    }
    return roff + ".br\n" + program + informational + "\n";
}

std::string OptionParagraphs()
{
    std::string roff;
    for (const cli::OptionInfo& option : cli::OptionTable()) {
        roff += ".TP\n";
        if (!option.shortName.empty()) {
            roff += Bold(option.shortName) + ", ";
        }
        roff += Bold(option.longName);
        const std::string_view value = cli::ValueName(option);
        if (!value.empty()) {
            roff += " " + Italic(value);
        }
        roff += "\n";
        std::string_view manual = option.manual;
        while (!manual.empty()) {
            const std::size_t end = manual.find('\n');
            roff += RoffLine(manual.substr(0, end)) + "\n";
            manual = end == manual.npos ? std::string_view() : manual.substr(end + 1);
        }
        if (!option.alternativeTo.empty()) {
            roff += "Cannot be combined with " + Bold(option.alternativeTo) + ".\n";
        }
        if (option.repeatable) {
            roff += "May be given several times.\n";
        }
    }
    return roff;
}

// The names, blank-separated, of the options `wanted` picks.
template <class Pick> std::string Names(Pick wanted)
{
    std::string names;
    for (const cli::OptionInfo& option : cli::OptionTable()) {
        if (!wanted(option)) {
            continue;
        }
        for (const std::string_view name : {option.shortName, option.longName}) {
            if (!name.empty()) {
                names += (names.empty() ? "" : " ") + std::string(name);
            }
        }
    }
    return names;
}

std::string Fill(const std::string& text)
{
    const std::pair<std::string, std::string> words[] = {
        {"@VERSION@", VELMORA_VERSION},
        {"@OPTION_NAMES@", Names([](const cli::OptionInfo&) { return true; })},
        {"@FILE_OPTIONS@",
         Names([](const cli::OptionInfo& o) { return o.value == cli::OptionValue::File; })},
        {"@VALUE_OPTIONS@",
         Names([](const cli::OptionInfo& o) { return o.value == cli::OptionValue::Text; })},
    };
    std::istringstream lines(text);
    std::string filled;
    for (std::string line; std::getline(lines, line);) {
        if (line == "@SYNOPSIS@") {
            filled += Synopsis();
            continue;
        }
        if (line == "@OPTIONS@") {
            filled += OptionParagraphs();
            continue;
        }
        for (const auto& [word, replacement] : words) {
            for (std::size_t at; (at = line.find(word)) != line.npos;) {
                line.replace(at, word.size(), replacement);
            }
        }
        std::smatch left;
        if (std::regex_search(line, left, std::regex("@[A-Z_]+@"))) {
            throw std::runtime_error("unknown placeholder " + left.str());
        }
        filled += line + "\n";
    }
    return filled;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: option_docs TEMPLATE OUTPUT\n";
        return 2;
    }
    try {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) {
            throw std::runtime_error("cannot read the template");
        }
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        const std::string filled = Fill(text);
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out << filled;
        out.close();
        if (!out) {
            throw std::runtime_error(std::string("cannot write ") + argv[2]);
        }
    } catch (const std::exception& e) {
        std::cerr << "option_docs: " << argv[1] << ": " << e.what() << "\n";
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
