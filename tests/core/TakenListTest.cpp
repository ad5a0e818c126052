// A list taken as it stands (--as-list), held as TakenLines holds it, against
// the lines as strings: the lines, the two documents and the rules' counts
// must come out byte for byte as they do from the strings.
#include "core/output/TakenListFormats.h"

#include "OutputBytes.h"
#include "TempFiles.h"
#include "core/documents/BanList.h"
#include "core/pipeline/LoadList.h"
#include "core/rules/ListRules.h"
#include "core/text/TextFile.h"
#include "core/text/TextLines.h"
#include "core/text/Utf.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using testing_support::TempDir;
using testing_support::WriteSample;
using testing_support::Written;

std::string Utf16Le(std::u16string_view text)
{
    std::string bytes = "\xFF\xFE";
    for (const char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// Lines of every kind, past a block of entries and a run of scanned text.
std::string LongMixedList()
{
    std::string text;
    for (int i = 0; i < 40000; ++i) {
        const std::string n = std::to_string(i % 250);
        text += i % 3 == 0   ? "seen 10." + n + ".0.1 at " + std::to_string(i) + "\r\n"
                : i % 7 == 0 ? "\n"
                             : "192.168." + n + "." + std::to_string(i % 200) + "\n";
    }
    return text;
}

struct TakenCase {
    const char* name;
    std::string bytes;
};

const std::vector<TakenCase>& Cases()
{
    static const std::vector<TakenCase> cases = {
        {"addresses", "1.2.3.4\n5.6.7.8\n1.2.3.4\n"},
        {"mixed", "1.2.3.4\r\n# note 9.9.9.9 and 10.0.0.1\r\n\r\n001.002.003.004\r\n1.2.3.256\r\n"
                  " 1.2.3.4\r\n1.2.3.4.5\r\nx999.999.999.999y\r\n5.6.7.8"},
        {"breaks", "1.2.3.4\r5.6.7.8\r\r\n\n9.9.9.9\r"},
        {"utf-8 mark", "\xEF\xBB\xBF"
                       "1.2.3.4\n\xC3\xBC 5.6.7.8\n"},
        {"ansi", "1.2.3.4\n\xFC 5.6.7.8\n"},
        {"utf-16", Utf16Le(u"1.2.3.4\r\nnote \u00FC 5.6.7.8\r\n\r\n9.9.9.9\r\n" +
                           std::u16string(1, char16_t{0xD800}) + u" 7.7.7.7\n")},
        {"markup in a loose match", "1.2.3.4\n1<2&3>4\n5.6.7.8\n"},
        {"text end", std::string("1.2.3.4\n5.6\0.7.8\n9.9.9.9\n", 24)},
        {"ipv6", "2001:db8::1\n::1\n2001:DB8:0::5\r\nfe80::1%eth0\n[::1]\n1.2.3.4\n"
                 "::ffff:192.168.1.1\n2a00:1450::1\n2001:db8::1 x\n::ffff:1.2.3.4\n"},
        {"empty", ""},
        {"long", LongMixedList()},
    };
    return cases;
}

// Each case through the strings and through TakeListAsItStands, without
// rules and with two (one covering addresses of every kind of line).
TEST(TakenList, GivesWhatTheLinesAsStringsGive)
{
    const TempDir dir;
    const auto office = WriteSample(dir, "office.txt", "1.2.3.4\n192.168.0.0/16\n2001:db8::/32\n");
    const std::u16string reason = u"brute force";
    for (const TakenCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const auto path = WriteSample(dir, "list", c.bytes);
        for (const bool withRules : {false, true}) {
            core::LoadRequest request;
            request.sources = {core::LoadSource::File(path)};
            if (withRules) {
                request.rules.exclusionFiles = {office};
                request.rules.excludeSpecial = true;
            }
            std::vector<std::u16string> lines = core::LoadTextLines(path);
            const core::ListRuleCounts leftOut =
                core::ApplyListRules(core::LoadListRules(request.rules), lines);
            const core::TakenList taken = core::TakeListAsItStands(request);
            EXPECT_EQ(taken.leftOut, leftOut);

            std::string wantList;
            for (const std::u16string& line : lines) {
                wantList += core::ToUtf8(line) + "\n";
            }
            EXPECT_EQ(Written(core::TakenLineListFormat(taken.lines)), wantList);
            for (const core::BanListKind kind :
                 {core::BanListKind::Discouraged, core::BanListKind::Banned}) {
                const std::string want = core::EncodeBanListDocument(
                    core::BuildBanListDocument(core::JoinLines(lines), reason, kind));
                EXPECT_EQ(Written(*core::TakenListDocumentFormat(kind, reason, taken.lines)), want)
                    << (kind == core::BanListKind::Banned ? "banned" : "discouraged");
            }
        }
    }
}

// With IPv6 chosen, the documents of the lines as they stand are those of
// their text with the same families: IPv6 lines as keys, then (from a match
// no key holds, the banned document's 1<2&3>4) as text.
TEST(TakenList, Ipv6DocumentsAreThoseOfTheLinesText)
{
    const TempDir dir;
    std::string bytes = "2001:DB8::1\n::ffff:1.2.3.4\n1.2.3.4\nseen [2001:db8::2]:443\n1<2&3>4\n";
    for (int i = 0; i < 30000; ++i) {
        bytes += i % 2 == 0 ? "2001:db8::" + std::to_string(i) + "\n" : "::ffff:10.0.0.1\n";
    }
    bytes += "1.2.3.4.5\n64:ff9b::1.2.3.4\n5.6.7.8\n";
    const auto path = WriteSample(dir, "list", bytes);
    core::LoadRequest request;
    request.sources = {core::LoadSource::File(path)};
    const std::u16string text = core::JoinLines(core::LoadTextLines(path));
    for (const core::AddressFamilies families :
         {core::AddressFamilies::Ipv6, core::AddressFamilies::Both}) {
        for (const core::BanListKind kind :
             {core::BanListKind::Discouraged, core::BanListKind::Banned}) {
            SCOPED_TRACE(testing::Message()
                         << static_cast<int>(families) << " " << static_cast<int>(kind));
            const std::string want =
                core::EncodeBanListDocument(core::BuildBanListDocument(text, u"x", kind, families));
            EXPECT_EQ(Written(*core::TakenListDocumentFormat(
                          kind, u"x", core::TakeListAsItStands(request).lines, families)),
                      want);
        }
    }
}

} // namespace
