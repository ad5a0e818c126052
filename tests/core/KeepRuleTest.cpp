// The keep rules over a whole load, checked against a count done here the
// plain way, in chunks small enough to arrive out of order on several
// threads; and summaries read in place of logs.
#include "core/count/KeepRule.h"

#include "GzipSample.h"
#include "ReferenceList.h"
#include "TempFiles.h"
#include "core/Messages.h"
#include "core/pipeline/LoadList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using core::KeepRule;
using testing_support::ErrorText;
using testing_support::TempDir;
using testing_support::WriteSample;
using Kept = std::vector<std::pair<std::u16string, std::uint64_t>>;

// Every address of a log of words separated by blanks, with its count, in
// order of first appearance.
Kept ReferenceCounts(const std::string& log)
{
    Kept all;
    std::map<std::string, std::size_t> at;
    std::istringstream words(log);
    for (std::string word; words >> word;) {
        if (auto [it, inserted] = at.emplace(word, all.size()); inserted) {
            all.emplace_back(std::u16string(word.begin(), word.end()), 1);
        } else {
            ++all[it->second].second;
        }
    }
    return all;
}

Kept ReferenceKept(const std::string& log, KeepRule rule)
{
    Kept all = ReferenceCounts(log);
    Kept kept;
    for (const auto& entry : all) {
        const bool keeps = rule.kind() == KeepRule::Kind::ExactlyOnce ? entry.second == 1
                           : rule.kind() == KeepRule::Kind::AtLeast   ? entry.second >= rule.n()
                                                                      : true;
        if (keeps) {
            kept.push_back(entry);
        }
    }
    if (rule.kind() == KeepRule::Kind::MostFrequent) {
        std::stable_sort(kept.begin(), kept.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        kept.resize(std::min<std::size_t>(kept.size(), rule.n()));
    }
    return kept;
}

Kept KeptOf(const core::LoadedList& list)
{
    Kept kept;
    const auto texts = testing_support::Texts(list.addresses);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        kept.emplace_back(texts[i], list.counts[i]);
    }
    return kept;
}

// A log with a few frequent visitors, many rare ones, and ties.
std::string SampleLog()
{
    std::mt19937 random(7);
    std::string log;
    for (int line = 0; line < 3000; ++line) {
        const unsigned pick = static_cast<unsigned>(random() % 100);
        const auto host = static_cast<unsigned>(pick < 40   ? random() % 5
                                                : pick < 70 ? random() % 60
                                                            : random() % 900);
        log += "10.0." + std::to_string(host / 250) + "." + std::to_string(host % 250) +
               (line % 7 == 0 ? "\n" : " ");
    }
    return log;
}

class KeepRuleTest : public testing::Test {
protected:
    TempDir m_dir;
};

// Each rule as a table: ties in order of first appearance, N = 1, N larger
// than the list, and every count of a kept address right; in one chunk and
// in many on several threads.
TEST_F(KeepRuleTest, EachRuleKeepsWhatAPlainCountKeeps)
{
    const std::string log = SampleLog();
    const auto file = WriteSample(m_dir, "access.log", log);
    // The same log as three sources, the middle one compressed (counted on its own and
    // taken in afterwards).
    const std::size_t third = log.find('\n', log.size() / 3) + 1;
    const std::size_t twoThirds = log.find('\n', 2 * log.size() / 3) + 1;
    const std::vector<core::LoadSource> parts = {
        core::LoadSource::File(WriteSample(m_dir, "a.log", log.substr(0, third))),
        core::LoadSource::File(WriteSample(
            m_dir, "b.log.gz", testing_support::GzipMember(log.substr(third, twoThirds - third)))),
        core::LoadSource::File(WriteSample(m_dir, "c.log", log.substr(twoThirds))),
    };
    const std::size_t distinct = ReferenceCounts(log).size();
    const KeepRule rules[] = {
        KeepRule::ExactlyOnce(),   KeepRule::AtLeast(1),         KeepRule::AtLeast(2),
        KeepRule::AtLeast(40),     KeepRule::AtLeast(1'000'000), KeepRule::MostFrequent(1),
        KeepRule::MostFrequent(7), KeepRule::MostFrequent(100),  KeepRule::MostFrequent(100'000),
    };
    for (const KeepRule rule : rules) {
        for (const std::size_t chunkSize : {std::size_t{64}, std::size_t{1} << 20}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(rule.kind()) << " " << rule.n()
                                            << " chunk " << chunkSize);
            core::LoadRequest request;
            request.sources = {core::LoadSource::File(file)};
            request.keep = rule;
            request.settings.chunkSize = chunkSize;
            request.settings.threads = 4;
            const core::LoadedList list = core::LoadList(request);
            EXPECT_EQ(KeptOf(list), ReferenceKept(log, rule));
            EXPECT_EQ(list.distinct, distinct);
            EXPECT_EQ(list.found, 3000u);
            EXPECT_EQ(list.bytesRead, log.size());
            request.sources = parts;
            EXPECT_EQ(KeptOf(core::LoadList(request)), ReferenceKept(log, rule));
        }
    }
    // The cases above cover what they claim.
    const Kept top = ReferenceKept(log, KeepRule::MostFrequent(100));
    EXPECT_TRUE(std::adjacent_find(top.begin(), top.end(), [](const auto& a, const auto& b) {
                    return a.second == b.second;
                }) != top.end());
    EXPECT_EQ(ReferenceKept(log, KeepRule::MostFrequent(100'000)).size(), distinct);
}

// The list rules apply after the keep rule: the most frequent address left
// out leaves fewer than N, not the next one in its place.
TEST_F(KeepRuleTest, TheListRulesApplyAfterTheKeepRule)
{
    const auto log = WriteSample(m_dir, "access.log",
                                 "10.1.1.1 10.1.1.1 10.1.1.1 8.8.8.8 8.8.8.8 9.9.9.9 9.9.9.9 "
                                 "5.5.5.5\n");
    const auto office = WriteSample(m_dir, "office.txt", "10.0.0.0/8\n");
    core::LoadRequest request;
    request.sources = {core::LoadSource::File(log)};
    request.rules.exclusionFiles = {office};
    request.keep = KeepRule::MostFrequent(2);
    core::LoadedList list = core::LoadList(request);
    EXPECT_EQ(KeptOf(list), (Kept{{u"8.8.8.8", 2}}));
    EXPECT_EQ(list.leftOut, (core::ListRuleCounts{1}));

    request.keep = KeepRule::AtLeast(2);
    list = core::LoadList(request);
    EXPECT_EQ(KeptOf(list), (Kept{{u"8.8.8.8", 2}, {u"9.9.9.9", 2}}));
    EXPECT_EQ(list.leftOut, (core::ListRuleCounts{1}));
}

// Summaries merged: counts add up, first appearance follows the files, then
// the lines; gzip is read as for logs; every rule decides on the sums. A
// line that is not well formed names the file, the line and its text.
TEST_F(KeepRuleTest, SummariesMergeByAddingTheirCounts)
{
    const auto a = WriteSample(m_dir, "a.counts", "1.1.1.1\t3\r\n2.2.2.2\t1\n");
    const auto b = WriteSample(m_dir, "b.counts.gz",
                               testing_support::GzipMember("3.3.3.3\t1\n2.2.2.2\t4\n4.4.4.4\t1"));
    core::LoadRequest request;
    request.sources = {core::LoadSource::File(a), core::LoadSource::File(b)};
    request.summaries = true;
    struct Case {
        KeepRule rule;
        Kept kept;
    };
    const Case cases[] = {
        {KeepRule::ExactlyOnce(), {{u"3.3.3.3", 1}, {u"4.4.4.4", 1}}},
        {KeepRule::AtLeast(1),
         {{u"1.1.1.1", 3}, {u"2.2.2.2", 5}, {u"3.3.3.3", 1}, {u"4.4.4.4", 1}}},
        {KeepRule::MostFrequent(3), {{u"2.2.2.2", 5}, {u"1.1.1.1", 3}, {u"3.3.3.3", 1}}},
    };
    for (const Case& c : cases) {
        request.keep = c.rule;
        const core::LoadedList list = core::LoadList(request);
        EXPECT_EQ(KeptOf(list), c.kept);
        EXPECT_EQ(list.found, 10u);
        EXPECT_EQ(list.distinct, 4u);
    }

    for (const std::string bad :
         {"1.1.1.1 3", "1.1.1.1\t0", "1.1.1.1\t-3", "1.1.1.1\t3x", "1.1.1.256\t3", "\t3",
          "1.1.1.1\t", "1.1.1.1\t99999999999999999999999", "1.1.1.1\t3\t", ""}) {
        SCOPED_TRACE(bad);
        const auto broken =
            WriteSample(m_dir, "broken.counts", "5.5.5.5\t2\n" + bad + "\n6.6.6.6\t1\n");
        request.sources = {core::LoadSource::File(a), core::LoadSource::File(broken)};
        EXPECT_EQ(ErrorText([&] { core::LoadList(request); }),
                  "Datei \"" + broken.string() + "\", Zeile 2: \"" + core::QuotedText(bad) +
                      "\" ist keine Zeile einer Zusammenfassung (Adresse, Tabulator, Anzahl)");
    }

    // Far into a long summary, read in many pieces on several threads: the line counts on.
    std::string lines;
    for (int i = 0; i < 400'000; ++i) {
        lines += (i == 312'345 ? "10.0.0.1 7"
                               : "10.0." + std::to_string(i / 250 % 250) + "." +
                                     std::to_string(i % 250) + "\t2") +
                 std::string("\n");
    }
    const auto longOne = WriteSample(m_dir, "long.counts", lines);
    request.sources = {core::LoadSource::File(longOne)};
    EXPECT_EQ(ErrorText([&] { core::LoadList(request); }),
              "Datei \"" + longOne.string() +
                  "\", Zeile 312346: \"10.0.0.1 7\" ist keine Zeile einer Zusammenfassung "
                  "(Adresse, Tabulator, Anzahl)");
}

// A plain summary is read in pieces of 128 KiB on several threads, each
// taking the lines that begin in it. Lines of 16 bytes put one at each
// piece's start; shorter ones before move the next lines back across it.
// Whatever piece a line lands in, and whichever file of several read
// together, the counts, their order and a bad line's number and text come
// out as read in one pass.
TEST_F(KeepRuleTest, SummariesReadInPiecesKeepLinesWholeAcrossTheirEnds)
{
    constexpr int kLinesPerPiece = 8192; // of 16 bytes
    const auto good = [](int i) {
        return "10.10." + std::to_string(10 + i / 90 % 90) + "." + std::to_string(10 + i % 90) +
               "	123\n";
    };
    struct Case {
        const char* what;
        int shift;            // lines of 15 bytes that come first
        std::string bad;      // the line in place of line kLinesPerPiece + 1
        std::size_t overlong; // characters more of it
    };
    const Case cases[] = {
        {"at a piece's start", 0, "10.0.0.1 7", 0},
        {"across a piece's end", 3, "10.0.0.1\t7x", 0},
        {"a line longer than anything read past a piece", 3, "10.0.0.1\t7", 400'000},
        {"no error, the last line without its line feed", 3, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        Kept expected;
        for (int i = 0; i < 3 * kLinesPerPiece; ++i) {
            std::string line =
                i < c.shift ? "10.10.10." + std::to_string(10 + i) + "\t12\n" : good(i);
            if (i == kLinesPerPiece && !c.bad.empty()) {
                line = c.bad + std::string(c.overlong, 'x') + "\n";
            }
            text += line;
        }
        if (c.bad.empty()) {
            text.pop_back();
        }
        const auto first = WriteSample(m_dir, "first.counts", "10.10.10.10\t1\n");
        const auto summary = WriteSample(m_dir, "many.counts", text);
        core::LoadRequest request;
        request.sources = {core::LoadSource::File(first), core::LoadSource::File(summary)};
        request.summaries = true;
        request.keep = KeepRule::AtLeast(1);
        if (!c.bad.empty()) {
            const std::string line = c.bad + std::string(c.overlong, 'x');
            EXPECT_EQ(ErrorText([&] { core::LoadList(request); }),
                      "Datei \"" + summary.string() + "\", Zeile " +
                          std::to_string(kLinesPerPiece + 1) + ": \"" + core::QuotedText(line) +
                          "\" ist keine Zeile einer Zusammenfassung (Adresse, Tabulator, Anzahl)");
            continue;
        }
        std::map<std::string, std::uint64_t> sums;
        std::vector<std::string> order;
        for (std::size_t at = 0; at <= text.size();) {
            const std::size_t end = std::min(text.find('\n', at), text.size());
            const std::string line = text.substr(at, end - at);
            const std::string address = line.substr(0, line.find('\t'));
            if (sums.emplace(address, 0).second) {
                order.push_back(address);
            }
            sums[address] += std::stoull(line.substr(line.find('\t') + 1));
            at = end + 1;
        }
        sums["10.10.10.10"] += 1; // the first file's, also the first line of the second
        for (const std::string& address : order) {
            expected.emplace_back(std::u16string(address.begin(), address.end()), sums[address]);
        }
        const core::LoadedList list = core::LoadList(request);
        EXPECT_EQ(KeptOf(list), expected);
        EXPECT_EQ(list.found, 123u * (3 * kLinesPerPiece - c.shift) + 12u * c.shift + 1);
    }
}

// IPv6 lines beside IPv4 ones: one address in any of its forms is one value
// (shown in the form of RFC 5952), up to the longest form; an IPv4 line stays
// as it stands, and a mapped address meets its IPv4 address with both
// families. Brackets, a zone, `::` alone and broken forms are no lines.
TEST_F(KeepRuleTest, SummariesTakeIpv6AddressesByValue)
{
    const auto a =
        WriteSample(m_dir, "a.counts", "2001:db8::1\t2\n010.1.1.1\t1\n2001:0DB8:0:0:0:0:0:1\t3\n");
    const auto b = WriteSample(m_dir, "b.counts",
                               "::ffff:1.2.3.4\t1\n2001:db8::1\t1\n1:2:3:4:5:6:7.8.9.10\t1\n"
                               "1.2.3.4\t2\n"
                               "0000:0000:0000:0000:0000:ffff:255.255.255.255\t4\r\n");
    core::LoadRequest request;
    request.sources = {core::LoadSource::File(a), core::LoadSource::File(b)};
    request.summaries = true;
    request.keep = KeepRule::AtLeast(1);
    const core::LoadedList list = core::LoadList(request);
    EXPECT_EQ(KeptOf(list), (Kept{{u"2001:db8::1", 6},
                                  {u"010.1.1.1", 1},
                                  {u"::ffff:1.2.3.4", 1},
                                  {u"1:2:3:4:5:6:708:90a", 1},
                                  {u"1.2.3.4", 2},
                                  {u"::ffff:255.255.255.255", 4}}));
    // With both families, a mapped address is its IPv4 address, by value.
    request.settings.families = core::AddressFamilies::Both;
    EXPECT_EQ(KeptOf(core::LoadList(request)), (Kept{{u"2001:db8::1", 6},
                                                     {u"010.1.1.1", 1},
                                                     {u"1.2.3.4", 3},
                                                     {u"1:2:3:4:5:6:708:90a", 1},
                                                     {u"255.255.255.255", 4}}));
    request.settings.families = core::AddressFamilies::Ipv4;

    for (const std::string bad :
         {"::\t1", "2001:db8::1::2\t1", "[2001:db8::1]\t1", "fe80::1%eth0\t1", "2001:db8:::1\t1",
          "2001:db8::g\t1", "0000:0000:0000:0000:0000:0000:0000:0000:0\t1"}) {
        SCOPED_TRACE(bad);
        const auto broken = WriteSample(m_dir, "broken.counts", "2001:db8::5\t2\n" + bad + "\n");
        request.sources = {core::LoadSource::File(broken)};
        EXPECT_EQ(ErrorText([&] { core::LoadList(request); }),
                  "Datei \"" + broken.string() + "\", Zeile 2: \"" + core::QuotedText(bad) +
                      "\" ist keine Zeile einer Zusammenfassung (Adresse, Tabulator, Anzahl)");
    }
}

} // namespace
