#include "core/rules/ListRules.h"

#include "OutputBytes.h"
#include "ReferenceList.h"
#include "TempFiles.h"
#include "core/output/TakenListFormats.h"
#include "core/pipeline/LoadList.h"
#include "core/scan/Ipv6Keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

using testing_support::ErrorText;
using testing_support::Ipv6KeyOf;
using testing_support::TempDir;
using testing_support::WriteSample;
using Lines = std::vector<std::u16string>;
using Counts = core::ListRuleCounts;

class ListRulesTest : public testing::Test {
protected:
    TempDir m_dir;
    const std::filesystem::path m_office =
        WriteSample(m_dir, "office.txt", "10.0.0.0/8 # also special\n203.0.113.7\n");
    const std::filesystem::path m_crawler = WriteSample(m_dir, "crawler.txt", "66.249.64.0/19\n");
    const std::filesystem::path m_lastWeek =
        WriteSample(m_dir, "banned_ips.xml",
                    "<banned_ips><entry ip=\"1.2.3.4\"/><entry ip=\"66.249.64.1\"/></banned_ips>");
};

TEST_F(ListRulesTest, EachRuleLeavesOutItsAddressesAndTheFirstRuleCountsThem)
{
    const Lines list = {u"010.000.000.001",
                        u"8.8.8.8",
                        u"203.0.113.7",
                        u"203.0.113.8",
                        u"66.249.70.1",
                        u"66.249.64.1",
                        u"001.2.3.4",
                        u"127.0.0.1",
                        u"not an address",
                        u"1.2.3.4:80",
                        u"",
                        u"9.9.9.9"};
    const struct {
        const char* name;
        core::ListRules rules;
        Lines want;
        Counts counts;
    } cases[] = {
        {"no_rules", {}, list, {}},
        {"exclusion_lists_in_order",
         {{m_office, m_crawler}, false, {}},
         {u"8.8.8.8", u"203.0.113.8", u"001.2.3.4", u"127.0.0.1", u"not an address", u"1.2.3.4:80",
          u"", u"9.9.9.9"},
         {2, 2}},
        {"special_after_the_lists",
         {{m_office}, true, {}},
         {u"8.8.8.8", u"66.249.70.1", u"66.249.64.1", u"001.2.3.4", u"not an address",
          u"1.2.3.4:80", u"", u"9.9.9.9"},
         {2, 2}}, // 203.0.113.8 and 127.0.0.1 by the special ranges
        {"exported_by_value",
         {{}, false, {m_lastWeek}},
         {u"010.000.000.001", u"8.8.8.8", u"203.0.113.7", u"203.0.113.8", u"66.249.70.1",
          u"127.0.0.1", u"not an address", u"1.2.3.4:80", u"", u"9.9.9.9"},
         {2}},
        {"all_three",
         {{m_crawler}, true, {m_lastWeek}},
         {u"8.8.8.8", u"not an address", u"1.2.3.4:80", u"", u"9.9.9.9"},
         {2, 4, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const core::LoadedListRules loaded = core::LoadListRules(c.rules);
        Lines lines = list;
        EXPECT_EQ(core::ApplyListRules(loaded, lines), c.counts);
        EXPECT_EQ(lines, c.want);
        // The loaded list's packed keys go by the same values.
        std::vector<core::AddressKey> keys;
        for (const auto& line : list) {
            if (core::ParseDottedAddress(line)) {
                keys.push_back(core::PackAddress(line));
            }
        }
        EXPECT_EQ(core::ApplyListRules(loaded, keys), c.counts);
        std::vector<core::AddressKey> wantKeys;
        for (const auto& line : c.want) {
            if (core::ParseDottedAddress(line)) {
                wantKeys.push_back(core::PackAddress(line));
            }
        }
        EXPECT_EQ(keys, wantKeys);
    }
}

// IPv6 keys and lines meet IPv6 ranges, IPv4 ones IPv4 ranges and the mapped
// part of IPv6 ranges; each address of the table as a key of its family (a
// mapped one as the IPv6 key that a scan for IPv6 alone gives), as a line of
// a list, and as a line taken as it stands.
TEST_F(ListRulesTest, EachFamilyMeetsItsRangesAndMappedRangesCoverIpv4Keys)
{
    const auto office = WriteSample(m_dir, "office6.txt",
                                    "2001:db8::/32\n::ffff:10.0.0.0/104\n66.249.64.0/19\n"
                                    "2001:DB8:1::5 # inside the /32\n");
    const auto lastWeek = WriteSample(
        m_dir, "banned6.xml",
        "<banned_ips><entry ip=\"2A00:1450:4001:0:0:0:0:5\"/><entry ip=\"::ffff:8.8.4.4\"/>"
        "<entry ip=\"[2a00:1450:4001::6]\"/></banned_ips>");
    constexpr std::size_t kKept = 3;
    const struct {
        const char16_t* address;
        std::size_t rule; // 0 office, 1 special, 2 last week, kKept
    } cases[] = {
        {u"2001:db8::", 0},
        {u"2001:db8:ffff:ffff:ffff:ffff:ffff:ffff", 0},
        {u"2001:db8:1::5", 0},
        {u"2001:db9::", kKept},
        {u"2001:db7:ffff:ffff:ffff:ffff:ffff:ffff", kKept},
        {u"10.1.2.3", 0},        // by the mapped range
        {u"::ffff:10.1.2.3", 0}, // the same
        {u"66.249.64.1", 0},
        {u"::ffff:66.249.64.1", kKept}, // an IPv4 range covers no IPv6 key
        {u"::ffff:9.255.255.255", kKept},
        {u"::1", 1},
        {u"fe80::1", 1},
        {u"::ffff:127.0.0.1", 1},
        {u"127.0.0.1", 1},
        {u"2001:1::1", kKept},
        {u"2001:2::5", 1},
        {u"2a00:1450:4001::5", 2},
        {u"8.8.4.4", 2}, // by the export's mapped address
        {u"::ffff:8.8.4.4", 2},
        {u"2a00:1450:4001::6", kKept},
        {u"8.8.8.8", kKept},
    };
    const core::LoadedListRules rules = core::LoadListRules({{office}, true, {lastWeek}});
    std::vector<core::AddressKey> keys;
    Lines lines;
    std::string listed;
    std::vector<core::AddressKey> wantKeys;
    Lines wantLines;
    std::string wantListed;
    Counts wantCounts(rules.size(), 0);
    for (const auto& c : cases) {
        const std::u16string text = c.address;
        const core::AddressKey key =
            core::ParseDottedAddress(text) ? core::PackAddress(text) : Ipv6KeyOf(text);
        keys.push_back(key);
        lines.push_back(text);
        // Lines taken as they stand keep their own form.
        std::string line(text.begin(), text.end());
        std::transform(line.begin(), line.end(), line.begin(),
                       [](char ch) { return static_cast<char>(std::toupper(ch)); });
        listed += line + "\n";
        if (c.rule == kKept) {
            wantKeys.push_back(key);
            wantLines.push_back(text);
            wantListed += line + "\n";
        } else {
            ++wantCounts[c.rule];
        }
    }
    std::vector<std::uint64_t> counts(keys.size(), 1);
    EXPECT_EQ(core::ApplyListRules(rules, keys, counts), wantCounts);
    EXPECT_EQ(testing_support::Texts(keys), testing_support::Texts(wantKeys));
    EXPECT_EQ(counts.size(), wantKeys.size());
    EXPECT_EQ(core::ApplyListRules(rules, lines), wantCounts);
    EXPECT_EQ(lines, wantLines);

    core::LoadRequest request;
    request.sources = {core::LoadSource::File(WriteSample(m_dir, "edited6.list", listed))};
    request.rules = {{office}, true, {lastWeek}};
    const core::TakenList taken = core::TakeListAsItStands(request);
    EXPECT_EQ(taken.leftOut, wantCounts);
    EXPECT_EQ(taken.lines.size(), wantKeys.size());
    struct Collected : core::ByteSink {
        std::string bytes;
        void Write(std::string_view piece) override { bytes += piece; }
    } written;
    core::TakenLineListFormat(taken.lines).Write(written);
    EXPECT_EQ(written.bytes, wantListed);
}

// Long enough to be looked up on several threads: the same as one rule after
// another, address by address, and the order of the rest kept. Besides the
// small lists, a large one of single addresses of the list and their
// neighbours' and of small networks, each number of an address written with
// up to three digits.
TEST_F(ListRulesTest, ALongListGivesWhatALookAtEveryAddressGives)
{
    std::mt19937 random(3);
    const auto digits = [&](std::uint32_t number) {
        std::string text = std::to_string(number);
        return std::string(random() % (4 - text.size()), '0') + text;
    };
    const auto dotted = [&](std::uint32_t value) {
        return digits(value >> 24) + '.' + digits((value >> 16) & 0xFF) + '.' +
               digits((value >> 8) & 0xFF) + '.' + digits(value & 0xFF);
    };
    std::vector<std::uint32_t> values;
    std::string many;
    for (int i = 0; i < 200000; ++i) {
        values.push_back(i % 3 == 0 ? 0x0A000000 | (random() & 0xFFFFFF)
                                    : static_cast<std::uint32_t>(random()));
        if (i % 40 == 0) {
            const std::uint32_t value =
                values.back() + static_cast<std::uint32_t>(random() % 3) - 1;
            many += dotted(value) + "\n";
        } else if (i % 40 == 20) {
            const auto length = static_cast<unsigned>(20 + random() % 13);
            many += dotted(core::CidrRange(values.back(), length).first) + '/' +
                    std::to_string(length) + "\n";
        }
    }
    const auto manyFile = WriteSample(m_dir, "many.txt", many);
    const core::LoadedListRules rules =
        core::LoadListRules({{m_office, m_crawler, manyFile}, true, {}});
    std::vector<core::AddressKey> list;
    for (int i = 0; i < 200000; ++i) {
        if (i % 4 == 1) {
            // IPv6 keys, every other one link-local and so special.
            const std::uint64_t high =
                i % 8 == 1 ? 0xFE80000000000000u : 0x2A00000000000000u | random();
            list.push_back(core::Ipv6Key({high, random()}));
            continue;
        }
        const std::string text = dotted(values[static_cast<std::size_t>(i)]);
        list.push_back(core::PackAddress(std::u16string(text.begin(), text.end())));
    }
    Counts want(rules.size(), 0);
    std::vector<core::AddressKey> kept;
    for (const core::AddressKey key : list) {
        const auto rule = std::find_if(rules.begin(), rules.end(), [&](const auto& r) {
            return core::IsIpv6Key(key) ? r.ipv6Ranges.Contains(core::Ipv6OfKey(key))
                                        : r.ranges.Contains(core::AddressValue(key));
        });
        if (rule == rules.end()) {
            kept.push_back(key);
        } else {
            ++want[static_cast<std::size_t>(rule - rules.begin())];
        }
    }
    EXPECT_EQ(core::ApplyListRules(rules, list), want);
    EXPECT_EQ(list, kept);
    EXPECT_GT(want[0], 45000u);
    EXPECT_GT(want[2], 2000u);
    EXPECT_GT(want[3], 25000u);
}

TEST_F(ListRulesTest, AFileThatCannotBeReadFailsTheWholeLoad)
{
    const auto bad = WriteSample(m_dir, "bad.txt", "1.2.3.4\n1.2.3.4/x\n");
    EXPECT_EQ(ErrorText([&] {
                  core::LoadListRules({{m_office, bad}, true, {m_lastWeek}});
              }),
              "Datei \"" + bad.string() +
                  "\", Zeile 2: \"1.2.3.4/x\" ist weder eine IPv4-Adresse noch ein CIDR-Bereich");
    const auto missing = m_dir / "missing.xml";
    EXPECT_EQ(ErrorText([&] {
                  core::LoadListRules({{}, false, {m_lastWeek, missing}});
              }),
              "Datei " + missing.string() +
                  " kann nicht geöffnet werden. Datei oder Verzeichnis nicht gefunden");
}

// The pipeline applies the rules after the exactly-once rule and counts what
// each left out, with the rules' files read beside the load, on a thread of
// the pool or, where the system grants none, on the calling one; a bad rule
// file's error wins over the load's.
TEST_F(ListRulesTest, ThePipelineAppliesTheRulesAfterTheCountAndTheirErrorWins)
{
    const auto log = WriteSample(
        m_dir, "access.log", "10.1.1.1 8.8.8.8 203.0.113.7 5.5.5.5 5.5.5.5 66.249.64.1 9.9.9.9\n");
    for (const bool threadRefused : {false, true}) {
        SCOPED_TRACE(threadRefused);
        core::LoadRequest request;
        request.sources = {core::LoadSource::File(log)};
        request.rules = {{m_office}, true, {m_lastWeek}};
        if (threadRefused) {
            request.settings.beforeThreadStart = [] {
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
            };
        }
        const core::LoadedList list = core::LoadList(request);
        EXPECT_FALSE(list.Stopped());
        EXPECT_EQ(testing_support::Texts(list.addresses), (Lines{u"8.8.8.8", u"9.9.9.9"}));
        EXPECT_EQ(list.counts[0], 1u);
        EXPECT_EQ(list.leftOut, (Counts{2, 0, 1}));
        EXPECT_EQ(list.LeftOutInAll(), 3u);
        ASSERT_EQ(list.rules.size(), 3u);
        EXPECT_EQ(list.rules[0].path, m_office);

        const auto bad = WriteSample(m_dir, "bad.txt", "1.2.3.4/x\n");
        request.sources.push_back(core::LoadSource::File(m_dir / "missing.log"));
        request.rules.exclusionFiles.push_back(bad);
        EXPECT_EQ(ErrorText([&] { core::LoadList(request); }), ErrorText([&] {
                      core::LoadListRules({{bad}, false, {}});
                  }));
    }
}

// A list taken as it stands: the lines of every source in order (a stream's
// too), the rules applied to the plain addresses, every other line kept, and
// a bad rule file's error first.
TEST_F(ListRulesTest, AListTakenAsItStandsKeepsItsOtherLines)
{
    const auto edited = WriteSample(m_dir, "edited.list", "203.0.113.7\r\n# note\r\n8.8.8.8\r\n");
    const std::string more = "66.249.64.1\n9.9.9.9 x\n";
    core::LoadRequest request;
    request.sources = {core::LoadSource::File(edited),
                       core::LoadSource::Stream(
                           [&, at = std::size_t{0}](char* buffer, std::size_t capacity) mutable {
                               const std::size_t n = std::min(capacity, more.size() - at);
                               more.copy(buffer, n, at);
                               at += n;
                               return n;
                           },
                           u"-")};
    request.rules = {{m_office}, false, {m_lastWeek}};
    const core::TakenList list = core::TakeListAsItStands(request);
    struct Collected : core::ByteSink {
        std::string bytes;
        void Write(std::string_view piece) override { bytes += piece; }
    } written;
    core::TakenLineListFormat(list.lines).Write(written);
    EXPECT_EQ(written.bytes, "# note\n8.8.8.8\n9.9.9.9 x\n");
    EXPECT_EQ(list.leftOut, (Counts{1, 1}));

    request.rules.exclusionFiles.push_back(WriteSample(m_dir, "bad.txt", "x\n"));
    request.sources.push_back(core::LoadSource::File(m_dir / "missing.list"));
    EXPECT_NE(ErrorText([&] { core::TakeListAsItStands(request); }).find("bad.txt"),
              std::string::npos);
}

} // namespace
