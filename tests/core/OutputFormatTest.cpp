// The output formats of a loaded list with IPv6 addresses among its IPv4
// ones: each format byte for byte, the nft and ipset sets of each family, and
// the scripts read by the tools themselves where the machine has them.
#include "core/output/OutputFormat.h"

#include "FakeWindow.h"
#include "OutputBytes.h"
#include "TempFiles.h"
#include "core/output/ListExport.h"
#include "core/scan/Ipv6Keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using testing_support::FakeWindow;
using testing_support::Ipv6KeyOf;
using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteSample;
using testing_support::Written;

// IPv4 with leading zeros, IPv6 in other forms than RFC 5952's, a mapped
// address kept as IPv6 (as --family 6 keeps it), the longest IPv6 text.
const std::vector<core::AddressKey> kMixed = {
    core::PackAddress(u"1.2.3.4"),
    Ipv6KeyOf(u"2001:DB8:0:0:0:0:0:1"),
    core::PackAddress(u"010.001.002.003"),
    Ipv6KeyOf(u"::ffff:5.6.7.8"),
    Ipv6KeyOf(u"1234:5678:9abc:def0:1234:5678:9abc:def0"),
};
const std::vector<std::uint64_t> kCounts = {3, 1, 2, 1, 18'446'744'073'709'551'615u};

TEST(OutputFormats, WriteIpv6AddressesInTheFormOfRfc5952)
{
    const core::KeptCounts counts = core::KeptCounts::Each(kCounts);
    const core::NftSet nftSet;
    const struct {
        const char* name;
        std::string got;
        std::string want;
    } cases[] = {
        {"list", Written(core::ListFormat(kMixed)),
         "1.2.3.4\n2001:db8::1\n010.001.002.003\n::ffff:5.6.7.8\n"
         "1234:5678:9abc:def0:1234:5678:9abc:def0\n"},
        {"counts", Written(core::CountsFormat(kMixed, counts)),
         "1.2.3.4\t3\n2001:db8::1\t1\n010.001.002.003\t2\n::ffff:5.6.7.8\t1\n"
         "1234:5678:9abc:def0:1234:5678:9abc:def0\t18446744073709551615\n"},
        {"csv", Written(core::CsvFormat(kMixed, counts)),
         "address,count\r\n1.2.3.4,3\r\n2001:db8::1,1\r\n010.001.002.003,2\r\n"
         "::ffff:5.6.7.8,1\r\n1234:5678:9abc:def0:1234:5678:9abc:def0,18446744073709551615\r\n"},
        {"json", Written(core::JsonFormat(kMixed, counts)),
         "[\n  {\"address\": \"1.2.3.4\", \"count\": 3},\n"
         "  {\"address\": \"2001:db8::1\", \"count\": 1},\n"
         "  {\"address\": \"010.001.002.003\", \"count\": 2},\n"
         "  {\"address\": \"::ffff:5.6.7.8\", \"count\": 1},\n"
         "  {\"address\": \"1234:5678:9abc:def0:1234:5678:9abc:def0\", "
         "\"count\": 18446744073709551615}\n]\n"},
        // Each family its set, the IPv4 addresses by their values.
        {"nft", Written(core::NftFormat(kMixed, counts, nftSet)),
         "add table inet filter\n"
         "add set inet filter velmora_banned { type ipv4_addr; }\n"
         "add set inet filter velmora_banned_v6 { type ipv6_addr; }\n"
         "add element inet filter velmora_banned { 1.2.3.4, 10.1.2.3 }\n"
         "add element inet filter velmora_banned_v6 { 2001:db8::1, ::ffff:5.6.7.8, "
         "1234:5678:9abc:def0:1234:5678:9abc:def0 }\n"},
        {"ipset", Written(core::IpsetFormat(kMixed, counts, "bad")),
         "create bad hash:ip -exist\n"
         "create bad_v6 hash:ip family inet6 -exist\n"
         "add bad 1.2.3.4 -exist\n"
         "add bad_v6 2001:db8::1 -exist\n"
         "add bad 10.1.2.3 -exist\n"
         "add bad_v6 ::ffff:5.6.7.8 -exist\n"
         "add bad_v6 1234:5678:9abc:def0:1234:5678:9abc:def0 -exist\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got, c.want) << c.name;
    }
}

// A list of one family gives one element statement: no empty one for the
// other family, and no second set without IPv6 addresses.
TEST(OutputFormats, NftAndIpsetAddTheIpv6SetOnlyForIpv6Addresses)
{
    const std::vector<core::AddressKey> ipv4 = {core::PackAddress(u"1.2.3.4")};
    const std::vector<core::AddressKey> ipv6 = {Ipv6KeyOf(u"2001:db8::1")};
    const core::KeptCounts counts = core::KeptCounts::AllEqual(1);
    const core::NftSet set{"ip", "fw", "bad"};
    EXPECT_EQ(Written(core::NftFormat(ipv4, counts, set)),
              "add table ip fw\nadd set ip fw bad { type ipv4_addr; }\n"
              "add element ip fw bad { 1.2.3.4 }\n");
    EXPECT_EQ(Written(core::NftFormat(ipv6, counts, set)),
              "add table ip fw\nadd set ip fw bad { type ipv4_addr; }\n"
              "add set ip fw bad_v6 { type ipv6_addr; }\n"
              "add element ip fw bad_v6 { 2001:db8::1 }\n");
    EXPECT_EQ(Written(core::IpsetFormat(ipv4, counts, "bad")),
              "create bad hash:ip -exist\nadd bad 1.2.3.4 -exist\n");
    EXPECT_EQ(Written(core::IpsetFormat(ipv6, counts, "bad")),
              "create bad hash:ip -exist\ncreate bad_v6 hash:ip family inet6 -exist\n"
              "add bad_v6 2001:db8::1 -exist\n");
}

// More addresses of each family than a statement takes, interleaved: each
// family's statements hold at most kNftElementsPerStatement, in the list's
// order, and nft reads the script on an empty ruleset.
std::vector<core::AddressKey> LongMixedList()
{
    std::vector<core::AddressKey> list;
    for (unsigned i = 0; i < 2500; ++i) {
        const std::string ipv4 = "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250);
        list.push_back(core::PackAddress(std::u16string(ipv4.begin(), ipv4.end())));
        list.push_back(core::Ipv6Key({0x2001'0db8'0000'0000u, i}));
    }
    return list;
}

TEST(OutputFormats, NftStatementsOfEachFamilyAreBounded)
{
    const std::vector<core::AddressKey> list = LongMixedList();
    const std::string script =
        Written(core::NftFormat(list, core::KeptCounts::AllEqual(1), core::NftSet{}));
    std::vector<std::string> ipv6;
    std::size_t ipv4Statements = 0;
    std::size_t ipv6Statements = 0;
    bool ipv6Started = false;
    for (std::size_t at = 0; at < script.size();) {
        const std::size_t end = script.find('\n', at);
        const std::string line = script.substr(at, end - at);
        at = end + 1;
        if (!line.starts_with("add element")) {
            continue;
        }
        const bool v6 = line.starts_with("add element inet filter velmora_banned_v6 { ");
        EXPECT_TRUE(v6 || line.starts_with("add element inet filter velmora_banned { "));
        EXPECT_TRUE(v6 || !ipv6Started) << "the IPv4 statements come first";
        ipv6Started = ipv6Started || v6;
        ++(v6 ? ipv6Statements : ipv4Statements);
        const std::size_t from = line.find('{') + 2;
        const std::string elements = line.substr(from, line.rfind(" }") - from);
        std::size_t count = 1;
        for (std::size_t comma = elements.find(", "); comma != elements.npos;
             comma = elements.find(", ", comma + 2)) {
            ++count;
        }
        EXPECT_LE(count, core::NftFormat::kNftElementsPerStatement);
    }
    EXPECT_EQ(ipv4Statements, 3u);
    EXPECT_EQ(ipv6Statements, 3u);
    EXPECT_NE(script.find("velmora_banned_v6 { 2001:db8::, 2001:db8::1, "), std::string::npos);
    EXPECT_NE(script.find(", 2001:db8::9c3 }\n"), std::string::npos);
}

// "Export…" keys the memo's plain IPv6 lines by value when the window's user
// looks for IPv6 addresses, a mapped one as IPv4 with both families; with
// IPv4 alone they are lines like any other text.
TEST(OutputFormats, ExportTakesTheMemosIpv6LinesByTheWindowsFamilies)
{
    const struct {
        core::AddressFamilies families;
        const char* counts;
    } cases[] = {
        {core::AddressFamilies::Ipv4, "1.2.3.4\t1\n"},
        {core::AddressFamilies::Ipv6, "1.2.3.4\t1\n2001:db8::1\t4\n::ffff:5.6.7.8\t1\n"},
        {core::AddressFamilies::Both, "1.2.3.4\t1\n2001:db8::1\t4\n5.6.7.8\t1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.families));
        const TempDir dir;
        const auto target = dir / "out.counts";
        FakeWindow window;
        window.memo = u"1.2.3.4\r\n2001:DB8::1\r\n::ffff:5.6.7.8\r\n::\r\nnote\r\n";
        window.families = c.families;
        window.saveDialog.filterIndex = 3; // counts
        window.saveDialog.ConfirmWith(target.u16string());
        core::ExportList(window, [](core::AddressKey key) {
            return key == Ipv6KeyOf(u"2001:db8::1") ? std::uint64_t{4} : 0;
        });
        EXPECT_EQ(ReadBytes(target), c.counts);
    }
}

// The tool itself, in a network namespace of its own (nothing of the
// machine's rules is touched); skipped where there is no tool or namespace.
bool ToolRuns(const char* check)
{
    return std::system(check) == 0;
}

TEST(OutputFormats, NftAndIpsetReadTheScripts)
{
    if (!ToolRuns("command -v unshare >/dev/null 2>&1 && unshare -n true 2>/dev/null")) {
        GTEST_SKIP() << "no private network namespace here";
    }
    const TempDir dir;
    const std::vector<core::AddressKey> list = LongMixedList();
    const core::KeptCounts counts = core::KeptCounts::AllEqual(1);
    bool ran = false;
    if (ToolRuns("unshare -n nft -c -f /dev/null >/dev/null 2>&1")) {
        ran = true;
        for (const auto& set : {core::NftSet{}, core::NftSet{"ip", "fw", "bad"}}) {
            for (const auto& part :
                 {list, std::vector<core::AddressKey>(list.begin() + 1, list.begin() + 2)}) {
                const auto path =
                    WriteSample(dir, "script.nft", Written(core::NftFormat(part, counts, set)));
                EXPECT_EQ(std::system(("unshare -n nft -c -f '" + path.string() + "'").c_str()), 0)
                    << set.family << " " << part.size();
            }
        }
    }
    if (ToolRuns("command -v ipset >/dev/null 2>&1 && unshare -n ipset list >/dev/null 2>&1")) {
        ran = true;
        const auto path =
            WriteSample(dir, "lines.ipset", Written(core::IpsetFormat(list, counts, "bad")));
        // Restored twice: -exist keeps the sets and the addresses there.
        const std::string restore = "ipset restore <'" + path.string() + "'";
        const std::string check = "unshare -n sh -c \"" + restore + " && " + restore +
                                  " && test \\$(ipset list bad_v6 | grep -c '^2001:db8::') = 2500"
                                  " && test \\$(ipset list bad | grep -c '^10\\.0\\.') = 2500\"";
        EXPECT_EQ(std::system(check.c_str()), 0);
    }
    if (!ran) {
        GTEST_SKIP() << "neither nft nor ipset runs here";
    }
}

} // namespace
