// Differential target for the address scan: for both patterns the JIT and the
// interpreter, the list scan (on the text and on the text read as a list), and
// for the strict one AddressMatcher (whole, and in pieces of sizes drawn from
// the input), must give the same matches. Any difference aborts.
//
// Input: one byte of mode, four bytes that seed the piece sizes, then the text.
// Mode bit 0 set: the text is raw UTF-16LE. Clear: each byte is one code unit,
// bytes from 0x80 up drawn from a table of characters that stand near
// addresses (line breaks, non-ASCII digits and letters, surrogate halves).
#include "core/scan/AddressScanner.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using core::AddressPattern;
using core::Engine;
using Results = std::vector<std::u16string>;

constexpr char16_t kSpecial[] = {
    0x000A, 0x000B, 0x000C, 0x000D, 0x0085, 0x2028, 0x2029, 0x0000, 0x0009, 0x00E9,
    0x0430, 0x0661, 0xFF11, 0xD83D, 0xDE00, 0xDBFF, 0xDC00, 0xFFFD, 0x005F, 0x002E,
};

std::u16string DecodeText(std::uint8_t mode, const std::uint8_t* data, std::size_t size)
{
    std::u16string text;
    if (mode & 1) {
        for (std::size_t i = 0; i + 1 < size; i += 2)
            text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        return text;
    }
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t byte = data[i];
        text += byte < 0x80 ? char16_t{byte} : kSpecial[byte % std::size(kSpecial)];
    }
    return text;
}

[[noreturn]] void Fail(const char* what, AddressPattern pattern)
{
    std::fprintf(stderr, "%s differs (%s pattern)\n", what,
                 pattern == AddressPattern::Strict ? "strict" : "loose");
    std::abort();
}

std::u16string Repaired(std::u16string_view text)
{
    std::u16string copy(text);
    for (std::size_t i = 0; i < copy.size(); ++i) {
        const char16_t unit = copy[i];
        const bool paired = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < copy.size() &&
                            copy[i + 1] >= 0xDC00 && copy[i + 1] <= 0xDFFF;
        if (paired)
            ++i;
        else if (unit >= 0xD800 && unit <= 0xDFFF)
            copy[i] = u'\uFFFD';
    }
    return copy;
}

class PieceSizes {
public:
    explicit PieceSizes(std::uint32_t seed) : m_state(seed | 1)
    {
        static constexpr std::size_t kLimits[] = {1, 2, 3, 8, 15, 16, 17, 40, 300, 5000};
        m_limit = kLimits[seed % std::size(kLimits)];
    }
    std::size_t Next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return 1 + m_state % m_limit;
    }

private:
    std::uint32_t m_state;
    std::size_t m_limit;
};

// The list scan, where it takes the text, against the engine; it must take
// every text of digits, full stops, CR and LF and no other.
void CheckListScan(const std::u16string& text, AddressPattern pattern, const Results& want)
{
    Results found;
    const bool taken = core::ForEachAddressInList(
        text, pattern, [&found](std::u16string_view match) { found.emplace_back(match); });
    const bool listText = text.find_first_not_of(u"0123456789.\r\n") == std::u16string::npos;
    if (taken != listText)
        Fail("list scan taking the text", pattern);
    if (taken ? found != want : !found.empty())
        Fail("list scan", pattern);
}

// The same input as an address list: each code unit picks a digit, a full
// stop or a line break.
std::u16string AsList(std::u16string_view text)
{
    static constexpr char16_t kList[] = u"0123456789.\r\n..";
    std::u16string list;
    for (const char16_t unit : text)
        list += kList[unit % (std::size(kList) - 1)];
    return list;
}

void Check(const std::u16string& text, AddressPattern pattern, std::uint32_t seed)
{
    const Results want = core::FindAddresses(text, pattern, Engine::Interpreter);
    if (core::FindAddresses(text, pattern, Engine::Jit) != want)
        Fail("JIT against interpreter", pattern);
    CheckListScan(text, pattern, want);
    const std::u16string list = AsList(text);
    CheckListScan(list, pattern, core::FindAddresses(list, pattern, Engine::Interpreter));
    // The streaming matcher is the strict pattern's only.
    if (pattern != AddressPattern::Strict)
        return;

    // Whole text: offsets and texts must agree with the repaired text.
    const std::u16string repaired = Repaired(text);
    Results found;
    core::AddressMatcher whole;
    const std::size_t end = whole.Scan(text, 0, false, [&](const core::AddressMatch& match) {
        if (match.end > text.size() ||
            repaired.compare(match.begin, match.end - match.begin, match.text) != 0)
            Fail("matcher offsets", pattern);
        found.emplace_back(match.text);
    });
    if (end != text.size() || found != want)
        Fail("matcher over the whole text", pattern);

    for (const Engine engine : {Engine::Jit, Engine::Interpreter}) {
        core::AddressMatcher matcher(engine);
        core::AddressStream stream(matcher);
        PieceSizes sizes(seed);
        found.clear();
        const auto collect = [&](const core::AddressMatch& match) {
            if (repaired.compare(match.begin, match.end - match.begin, match.text) != 0)
                Fail("stream offsets", pattern);
            found.emplace_back(match.text);
        };
        std::size_t offset = 0;
        do {
            const std::u16string_view piece =
                std::u16string_view(text).substr(offset, sizes.Next());
            offset += piece.size();
            stream.Feed(piece, offset == text.size(), collect);
        } while (offset < text.size());
        if (found != want)
            Fail("matcher in pieces", pattern);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
        return 0;
    const std::uint32_t seed =
        static_cast<std::uint32_t>(data[1] | (data[2] << 8) | (data[3] << 16)) |
        (static_cast<std::uint32_t>(data[4]) << 24);
    const std::u16string text = DecodeText(data[0], data + 5, size - 5);
    Check(text, AddressPattern::Strict, seed);
    Check(text, AddressPattern::Loose, seed);
    return 0;
}
